#pragma once
// Fills the session host's services port from this machine: the person's idle
// time, the desktop's reduce-motion and dark appearance, the built-in panel's
// backlight, and for each session a sound relay over the sound server's
// outputs (speaker volume and sound on the iMac).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "session/SessionServicesPort.hpp"

namespace tarnwick {

struct DisplaySenderSessionHost;
class SoundOutputs;

struct SessionServicesSystem {
    std::shared_ptr<SoundOutputs> outputs;
    std::function<std::optional<double>()> userIdleSeconds = [] { return std::optional<double>(); };
    std::function<bool()> reduceMotion = [] { return false; };
    std::function<bool()> darkAppearance = [] { return false; };
    // Where the backlights are listed (normally /sys/class/backlight).
    std::filesystem::path backlightRoot = "/sys/class/backlight";

    // libpulse's default server, the X screen saver's (else logind's) idle
    // time, the desktop's settings portal (else the Qt palette) and the sysfs backlights.
    static SessionServicesSystem onLinux();
};

// One session's relay: the speaker volume and the sound routing on `outputs`.
SessionSoundRelay makeSessionSoundRelay(std::shared_ptr<SoundOutputs> outputs, const SessionSoundRelayContext& context);

void wireSessionServices(DisplaySenderSessionHost& host, SessionServicesSystem system);

}  // namespace tarnwick
