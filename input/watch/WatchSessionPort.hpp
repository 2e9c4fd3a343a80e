#pragma once
// What a watch-on-iMac episode needs of one session. The app fills it from a
// live session (app/WatchWiring); tests fill it by hand. Main queue only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "input/watch/WatchViewPhase.hpp"
#include "platform/Bytes.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

struct WatchSessionPort {
    // The session still exists.
    std::function<bool()> exists = [] { return false; };
    std::function<bool()> connected = [] { return false; };
    // Streaming, and a first picture has arrived.
    std::function<bool()> hasPicture = [] { return false; };
    // The receiver profile's watch version; none without a profile or value.
    std::function<std::optional<int>()> watchVersion = [] { return std::optional<int>(); };
    std::function<bool()> receiverAccessibility = [] { return false; };
    // At least one screen of this computer is not the session's virtual display.
    std::function<bool()> hasPhysicalScreen = [] { return false; };
    std::function<InputControlRole()> inputRole = [] { return InputControlRole::off; };
    std::function<std::string()> receiverName = [] { return std::string(); };
    // This computer's keyboard and pointer can be lent now (no other client
    // holds the keyboard, the relay may listen).
    std::function<bool()> shortcutAvailable = [] { return true; };
    // Pause (capture stopped, pipeline drained) and resume the session's capture.
    std::function<void(std::function<void(bool)>)> pauseCapture = [](std::function<void(bool)> done) { done(false); };
    std::function<void(std::function<void(bool)>)> resumeCapture = [](std::function<void(bool)> done) { done(false); };
    // Hands one framed watchControl packet to the session's control send path.
    std::function<bool(const Bytes& packet)> sendPacket = [](const Bytes&) { return false; };
    // Takes the input lease and starts the relay; false when it did not start.
    std::function<bool(uint64_t token, uint32_t generation)> startRelay = [](uint64_t, uint32_t) { return false; };
    std::function<void()> releaseInputLease = [] {};
    std::function<void(InputControlRole)> restoreInputRole = [](InputControlRole) {};
    std::function<void(WatchViewPhase, const std::string& name, bool visible)> presentCard =
        [](WatchViewPhase, const std::string&, bool) {};
    // Tears the session down with the given reason.
    std::function<void(const std::string& reason)> teardown = [](const std::string&) {};
};

}  // namespace tarnwick
