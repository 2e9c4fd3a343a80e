#pragma once
// What a session's small services toward the iMac (heartbeat, brightness,
// warmth, speaker volume and sound on the iMac) need of this machine and of
// the sound relay, which sits outside the session's areas. Records of
// closures whose defaults answer "nothing there"; the app fills them (and
// tests do). Every closure runs on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "links/TransportKind.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"
#include "protocol/AudioOutputDevice.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class AudioCaptureMeter;
class SessionWindowLayout;
class UserDefaults;

// What the choice of where a volume lands depends on, at the moment of a change.
struct SessionVolumeFacts {
    bool adoptingAudioVolume = false;
    bool receiverOwnsAudioVolume = false;
    bool usingAudioDevice = false;
    bool playSoundOnIMac = false;
    // The active display profile's `audioVolume` announcement.
    std::optional<int64_t> profileAudioVolume;
};

// What the sound relay's start takes from the session at that moment.
struct SoundRelayStart {
    bool float32 = false;             // the receiver takes 32-bit float samples
    std::string iMacName;             // the receiver's display name
    std::string outputNameTemplate;   // the localised name of the iMac output ("%{name}" in it)
};

// What the sound server says of the iMac output at one moment.
struct IMacOutputReading {
    std::optional<double> level;  // volume scalar 0...1; nothing when unreadable or missing
    std::optional<bool> muted;
    bool isDefault = false;            // it is this machine's default output
    bool remoteVolumeControl = false;  // the driver can hand its volume to the iMac
};

// One session's speaker volume, sound routing and sound capture.
struct SessionSoundRelay {
    using SoundBlockHandler = std::function<void(const Bytes& block, bool isFloat32)>;
    // Names the driver's iMac output, starts recording its capture device and
    // turns the driver's remote volume control off. `started` hears whether
    // the relay runs on the driver's device, or nothing when that device is
    // missing; `onAudio` gets each packed block. Both on the main queue.
    std::function<void(const SoundRelayStart& start, SoundBlockHandler onAudio,
                       std::function<void(std::optional<bool> usingAudioDevice)> started)>
        startRelay = [](const SoundRelayStart&, SoundBlockHandler, std::function<void(std::optional<bool>)>) {};
    // Turns the remote volume control off and stops the recording.
    std::function<void()> stopRelay = [] {};
    // The iMac output's state, answered on the main queue (never without a sound server).
    std::function<void(std::function<void(const IMacOutputReading&)> answer)> readIMacOutput =
        [](std::function<void(const IMacOutputReading&)>) {};
    // Sets the iMac output's volume scalar and mute, each when given and the output exists.
    std::function<void(std::optional<double> level, std::optional<bool> muted)> setIMacOutput =
        [](std::optional<double>, std::optional<bool>) {};
    // The driver hands its volume to the iMac (or takes it back); `done` hears on the main queue whether it did.
    std::function<void(bool on, std::function<void(bool done)> done)> setReceiverVolumeControl =
        [](bool, std::function<void(bool)> done) { done(false); };
    // The person's switch: stored, then the iMac output routed or the previous one restored.
    std::function<void(bool on)> playSoundOnIMacDidChange = [](bool) {};
    std::function<void()> routeDefaultOutputToIMac = [] {};
    std::function<void()> restorePreviousOutput = [] {};
    // The volume's did-set (the iMac output follows, then the message), and the message alone.
    std::function<void(double volume, const SessionVolumeFacts& facts)> applyVolumeToIMacDevice =
        [](double, const SessionVolumeFacts&) {};
    std::function<void(double volume, const SessionVolumeFacts& facts)> sendVolume = [](double,
                                                                                        const SessionVolumeFacts&) {};
    // The last `audioVolume` payload sent.
    std::function<std::optional<Bytes>()> lastAudioVolume = [] { return std::optional<Bytes>(); };
    // Listeners on the iMac output's volume (with the new level) and mute, and
    // on this machine's default output (with the new one, none when it has
    // none). Each replaces the one before and hears on the main queue; the
    // stop calls remove them.
    std::function<void(std::function<void(double level)> changed)> watchIMacVolume = [](std::function<void(double)>) {};
    std::function<void(std::function<void()> changed)> watchIMacMute = [](std::function<void()>) {};
    std::function<void()> stopWatchingIMacVolume = [] {};
    std::function<void()> stopWatchingIMacMute = [] {};
    using OutputHandler = std::function<void(const std::optional<AudioOutputDevice>& output)>;
    std::function<void(OutputHandler changed)> watchDefaultOutput = [](OutputHandler) {};
    std::function<void()> stopWatchingDefaultOutput = [] {};
    // The default output now, answered on the main queue.
    std::function<void(OutputHandler answer)> readDefaultOutput = [](OutputHandler) {};
    // The relay measures every captured cycle into the meter from its next start.
    std::function<void(std::shared_ptr<AudioCaptureMeter> meter)> setCaptureMeter =
        [](std::shared_ptr<AudioCaptureMeter>) {};
};

// What the relay of one session is made with.
struct SessionSoundRelayContext {
    std::shared_ptr<UserDefaults> defaults;  // the session's store
    Clock clock;                             // the session's main queue
    std::function<void(const Bytes& packet)> send;  // a framed control packet on the session's link
    std::function<bool()> usingAudioDevice;  // the session relays sound through the driver's outputs
    // The routing made the iMac output the default output (run on the main queue).
    std::function<void()> iMacOutputBecameDefault;
};

// What a lid override needs of its session.
struct SessionLidActions {
    std::function<DisplayMode()> currentDisplayMode = [] { return DisplayMode::extend; };
    std::function<InputControlRole()> inputControlRole = [] { return InputControlRole::off; };
    // Applies the role on this machine and tells the iMac.
    std::function<void(InputControlRole)> setInputControlRole = [](InputControlRole) {};
    // The lid closed or opened, with the mode to put back afterwards (none: nothing remembered).
    std::function<void(bool closed, std::optional<DisplayMode> remembered)> applyLidState =
        [](bool, std::optional<DisplayMode>) {};
};

// One session's lid override: while the lid is closed the session reads
// iMac only and the iMac's input drives this machine.
class SessionLidOverride {
public:
    virtual ~SessionLidOverride() = default;
    virtual bool isActive() const = 0;
    virtual bool lidClosed() const = 0;
    virtual void sessionStreamingChanged(bool streaming, bool captureRestarting) = 0;
    // The person chose an input role: while the override is active it is the
    // role the lid's opening puts back.
    virtual void rememberRole(InputControlRole role) = 0;
    // The role the lid's opening puts back (the one from before the lid
    // closed, or a choice made since); none while the override is not active.
    virtual std::optional<InputControlRole> previousRole() const = 0;
    // The session's teardown.
    virtual void end() = 0;
};

// Those that hear of a session's streaming changes and take part in the
// iMac-only hand-off: the lid override, the window-layout keeper, the shared
// iMac-only controller (sessions are named by their identifier), the iMac
// drive, and the list of online displays.
// A session's picture came up or went down, for the iMac drive.
struct SessionDrivePicture {
    std::string pairingRecordID;
    bool streaming = false;
    TransportKind transport = TransportKind::thunderboltBridge;
    std::string receiverIP;
    std::string localInterfaceIP;
    bool restarting = false;  // down only while the capture starts again
};

struct SessionHandOffPort {
    // Makes a session's own lid override when the session is made; none: it has none.
    std::function<std::shared_ptr<SessionLidOverride>(SessionLidActions)> makeLidOverride = [](SessionLidActions) {
        return std::shared_ptr<SessionLidOverride>();
    };
    // Makes the window layout keeper of a receiver display's key at capture
    // start; none while window layouts are off.
    std::function<std::shared_ptr<SessionWindowLayout>(const std::string& key)> makeWindowLayout =
        [](const std::string&) { return std::shared_ptr<SessionWindowLayout>(); };
    // The iMac-only controller.
    std::function<std::optional<std::string>()> iMacOnlySessionID = [] { return std::optional<std::string>(); };
    std::function<std::optional<std::string>()> iMacOnlyPendingFor = [] { return std::optional<std::string>(); };
    std::function<void(std::optional<std::string> sessionID)> setIMacOnlyPendingFor = [](std::optional<std::string>) {};
    std::function<bool()> iMacOnlyIsOn = [] { return false; };
    std::function<void()> suspendIMacOnlyForLid = [] {};
    // True unless it is suspended for the lid and cannot resume yet.
    std::function<bool()> iMacOnlyMayResumeAfterLid = [] { return true; };
    std::function<void(uint32_t displayID, const std::string& sessionID)> turnIMacOnlyOn = [](uint32_t,
                                                                                              const std::string&) {};
    // Calls `changed` after the controller's on state, session or waiting session changed (none: never).
    std::function<Subscription(std::function<void()> changed)> watchIMacOnly = [](std::function<void()>) {
        return Subscription();
    };
    std::function<void(const std::string& reason)> turnIMacOnlyOff = [](const std::string&) {};
    // The online displays include a built-in one; nothing when the list cannot be read.
    std::function<std::optional<bool>()> builtInDisplayOnline = [] { return std::optional<bool>(); };
    // The desktop mirror is set up again for the virtual display.
    std::function<void(uint32_t displayID)> scheduleMirrorRecovery = [](uint32_t) {};
    // The iMac drive hears that the session's streaming changed.
    std::function<void(const SessionDrivePicture&)> driveStreamingChanged = [](const SessionDrivePicture&) {};
};

struct SessionServicesPort {
    // Seconds since the person's last input on this machine; nothing when unknown.
    std::function<std::optional<double>()> userIdleSeconds = [] { return std::optional<double>(); };
    // The desktop's reduce-motion setting.
    std::function<bool()> reduceMotion = [] { return false; };
    // This machine's built-in panel brightness, 0...1; nothing when unreadable.
    std::function<std::optional<double>()> builtInBrightness = [] { return std::optional<double>(); };
    // The built-in brightness iMac-only mode saved while it holds the panel off.
    std::function<std::optional<double>()> savedBuiltInBrightness = [] { return std::optional<double>(); };
    // The desktop's appearance is dark.
    std::function<bool()> darkAppearance = [] { return false; };
    // The step-aside hold's camera reason (set while the iMac's camera is asked for).
    std::function<void(bool on)> stepAsideForCamera = [](bool) {};
    SessionHandOffPort handOff;
    // Makes the sound relay of one session (none: nothing is routed and no volume lands).
    std::function<SessionSoundRelay(const SessionSoundRelayContext&)> makeSoundRelay =
        [](const SessionSoundRelayContext&) { return SessionSoundRelay{}; };
};

}  // namespace tarnwick
