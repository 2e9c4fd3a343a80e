#pragma once
// The privacy permissions the app asks for, by name: the one list the app
// shell, the automatic configuration and the session (the panes the receiver
// opened) share. Reading their states belongs to the app shell.

#include <optional>
#include <string_view>

namespace tarnwick {

enum class TarnPermission { screenRecording, accessibility, inputMonitoring, microphone, automation, localNetwork };

std::string_view toString(TarnPermission permission);
// Exact match of one of the six names.
std::optional<TarnPermission> tarnPermissionFromString(std::string_view name);

}  // namespace tarnwick
