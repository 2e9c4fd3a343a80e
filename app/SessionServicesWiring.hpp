#pragma once
// Fills the session host's services port from this machine: the person's idle
// time, the desktop's reduce-motion and dark appearance, the built-in panel's
// backlight, the desktop's clipboard, the capability record's descriptions of
// both machines for the "[pair]" line, and for each session a sound relay over the sound server's
// outputs (speaker volume and sound on the iMac, run on the sound queue; see
// app/SoundWiring).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/SessionServicesPort.hpp"

namespace tarnwick {

class AudioCaptureDevice;
class CaptureSoundSource;
class ClipboardPort;
class DispatchQueue;
struct DisplaySenderSessionHost;
struct MonitorDisplayProfile;
class SoundOutputs;
class SoundRestoreRecord;

struct SessionServicesSystem {
    std::shared_ptr<SoundOutputs> outputs;
    // Where the sound relays call the outputs; none: at once on the session's queue.
    std::shared_ptr<DispatchQueue> soundQueue;
    // The audio driver's devices the sound relays record; none: no sound is relayed.
    std::shared_ptr<AudioCaptureDevice> captureDevice;
    // Where the relays write down what a crash would leave on the sound server
    // (an earlier run's is put back first); none: nothing is written down.
    std::shared_ptr<SoundRestoreRecord> restoreRecord;
    // Makes each relay's source of what the default output plays, relayed while the
    // driver's device does not start; unset: nothing is relayed then.
    std::function<std::shared_ptr<CaptureSoundSource>()> makeCaptureSound;
    std::function<std::optional<double>()> userIdleSeconds = [] { return std::optional<double>(); };
    // Defaults for a host without a desktop; the app reads the desktop's settings.
    std::function<bool()> reduceMotion = [] { return false; };
    std::function<bool()> darkAppearance = [] { return false; };
    // The general clipboard the receiver's copied text goes to; none: left as the host has it.
    std::shared_ptr<ClipboardPort> clipboard;
    // This machine's and the iMac's one-line descriptions; unset: left as the host has them.
    std::function<std::string()> macDescription;
    std::function<std::string(const MonitorDisplayProfile&)> imacDescription;
    // Where the backlights are listed (normally /sys/class/backlight).
    std::filesystem::path backlightRoot = "/sys/class/backlight";

    // libpulse's default server on a queue of its own, the X screen saver's (else logind's) idle
    // time, the desktop's settings portal (else the Qt palette), the sysfs
    // backlights, the X11 clipboard through Qt and the capability record.
    static SessionServicesSystem onLinux();
};

void wireSessionServices(DisplaySenderSessionHost& host, SessionServicesSystem system);

}  // namespace tarnwick
