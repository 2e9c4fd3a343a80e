#pragma once
// The iMac's brightness as a session holds it: the level, the mode (automatic,
// match this Mac, manual), the follow step that copies this Mac's built-in
// brightness, the brightness lock that brings a manual level back on each new
// link, and the `brightness` and `displayTweaks` messages that carry it all.
// The session owns one and calls it on the main queue; everything outside
// (sending, this Mac's backlight, the receiver's profile, the follow timer) is
// reached through the closures of SessionBrightnessPorts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class UserDefaults;
struct SessionToneState;

inline constexpr const char* kBrightnessKey = "app.tarnwick.preferences.brightness";
inline constexpr const char* kBrightnessFollowKey = "app.tarnwick.preferences.brightnessFollow";
inline constexpr const char* kBrightnessFollowGainKey = "app.tarnwick.preferences.brightnessFollowGain";
inline constexpr const char* kBrightnessFollowOffsetKey = "app.tarnwick.preferences.brightnessFollowOffset";
inline constexpr const char* kBrightnessLockKey = "app.tarnwick.preferences.brightnessLock";
inline constexpr const char* kBrightnessLockLevelKey = "app.tarnwick.preferences.brightnessLockLevel";

// The brightness lock: on unless the key holds false; its level lies in 0...1
// (a stored level outside it is clamped).
struct BrightnessLock {
    bool on = true;
    std::optional<double> level;
    bool operator==(const BrightnessLock&) const = default;
};
BrightnessLock readBrightnessLock(const UserDefaults& defaults);
// The iMac's last brightness: a finite stored level clamped to 0...1; nothing
// when the key is missing or the value is not a finite number.
std::optional<double> readSavedBrightness(const UserDefaults& defaults);
// The locked level, read the same way.
std::optional<double> readBrightnessLockLevel(const UserDefaults& defaults);
void writeBrightnessLock(UserDefaults& defaults, const BrightnessLock& lock);

// The level the iMac gets for this Mac's level: gain × level + offset within 0.02...1.
double followedBrightness(double thisMacLevel, double gain, double offset);

struct SessionBrightnessPorts {
    // A framed control packet to send.
    std::function<void(const Bytes& packet)> send = [](const Bytes&) {};
    // The built-in brightness kept by iMac-only mode while it holds the
    // built-in display off; nothing otherwise.
    std::function<std::optional<double>()> savedBuiltInBrightness = [] { return std::optional<double>(); };
    // This Mac's built-in brightness now (the backlight); nothing when unreadable.
    std::function<std::optional<double>()> builtInBrightness = [] { return std::optional<double>(); };
    // The active display profile's lightControlVersion; nothing without a profile.
    std::function<std::optional<int64_t>()> lightControlVersion = [] { return std::optional<int64_t>(); };
    std::function<bool()> darkAppearance = [] { return false; };
    // The receiver can switch its automatic brightness.
    std::function<bool()> receiverSupportsAutoBrightness = [] { return false; };
    // The follow timer's interval, nothing while there is no timer; and its (re)start.
    std::function<std::optional<double>()> followTimerInterval = [] { return std::optional<double>(); };
    std::function<void(double interval)> startFollowTimer = [](double) {};
};

class SessionBrightness {
public:
    // Works on the session's tone record `tone` (level, mode, source, follow
    // and lock bookkeeping, the adopting flag), which outlives it. `defaults`
    // is the session's store; gain and offset come from `standard`.
    SessionBrightness(SessionToneState& tone, std::shared_ptr<UserDefaults> defaults,
                      std::shared_ptr<UserDefaults> standard, std::function<double()> now, SessionBrightnessPorts ports);

    double brightness() const;
    LightMode mode() const;
    const std::string& source() const;
    bool receiverSupportsAutoBrightness() const { return ports_.receiverSupportsAutoBrightness(); }
    bool receiverAutoBrightness() const;
    std::optional<double> lastFollowedBrightness() const;

    // The setter: stores the level, logs, saves and sends.
    void setBrightness(double level);
    // A brightness key set the level: the message carries the HUD fields.
    void setBrightnessFromKey(double level);
    // A brightness key over the streamed display: a manual choice of
    // old + step, kept within 0.02...1 (the automatic mode turns manual first).
    void applyBrightnessKeyStep(double step);
    void setBrightnessMode(LightMode mode);
    void setBrightnessFromSlider(double level);

    void sendBrightness();
    void sendReceiverAutoBrightness(bool on);
    void followThisMacBrightness();
    void rememberLockedLevel(double level);
    void applyLightOnProfile();
    // After the screens wake, following this Mac's brightness starts afresh:
    // the iMac gets the level now, even one the follow step had sent before
    // (the iMac may have changed its own since). A known receiver
    // (`receiverKnown`: its profile in and the link up) also gets its light
    // settings again as on a new profile. The level goes out once.
    void refreshBrightnessMode(bool receiverKnown);

    // What a store of the level does next: logs a large step, saves the level
    // and sends it (unless the iMac's own report is being taken over).
    void brightnessDidChange(double oldValue);
    // The session runs brightnessDidChange from the level's own did-set: the
    // setters here then only store.
    void didSetRunsFromProperty() { didSetFromProperty_ = true; }

private:
    void store(double level);
    // Following this Mac's brightness: forgets the level last followed and follows now.
    void followAfresh();
    // A profile's light settings start following this Mac afresh: in match
    // mode, when the receiver offers automatic brightness the person did not choose.
    bool profileFollowsAfresh() const;

    SessionToneState& tone_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<UserDefaults> standard_;
    std::function<double()> now_;
    SessionBrightnessPorts ports_;
    bool didSetFromProperty_ = false;
};

}  // namespace tarnwick
