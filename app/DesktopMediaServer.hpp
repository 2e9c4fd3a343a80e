#pragma once
// Whether the desktop's media server (PipeWire) answers for this user: the
// server the camera process publishes "iMac Camera" on, found the way its
// clients find it (PIPEWIRE_REMOTE, else "pipewire-0", in
// PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR). One connect on a local
// socket, never blocking; answers false where there is no such socket or
// nothing accepts on it.

#include <filesystem>
#include <optional>

namespace tarnwick {

// The socket a client connects to; none without a runtime folder.
std::optional<std::filesystem::path> desktopMediaServerSocket();
bool desktopMediaServerAnswers();

}  // namespace tarnwick
