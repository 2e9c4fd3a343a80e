#pragma once
// Plays this machine's sound on the iMac by making the audio driver's iMac
// output the default output, remembering the output in use before, and gives
// that output back afterwards. The output in use before is written down in
// the restore record too, before the change, so that a crash gives it back
// (SoundRestoreRecord). Lives on one queue (the main queue); the clock's
// retries run there and do nothing once the object is gone.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.hpp"

namespace tarnwick {

class SoundOutputs;
class SoundRestoreRecord;
class UserDefaults;

inline constexpr const char* kPlaySoundOnIMacKey = "app.tarnwick.preferences.playSoundOnIMac";
inline constexpr const char* kPreviousOutputUIDKey = "app.tarnwick.preferences.previousOutputUID";

class IMacSoundRouting {
public:
    static constexpr int lastAttempt = 20;       // 21 lookups
    static constexpr double retryDelay = 0.1;    // over about 2 seconds

    IMacSoundRouting(std::shared_ptr<SoundOutputs> outputs, std::shared_ptr<UserDefaults> defaults, Clock clock,
                     std::shared_ptr<SoundRestoreRecord> record = nullptr);
    ~IMacSoundRouting();
    IMacSoundRouting(const IMacSoundRouting&) = delete;
    IMacSoundRouting& operator=(const IMacSoundRouting&) = delete;

    // The sound relay goes through the driver's outputs (else routing does nothing).
    void setUsingAudioDevice(bool using_) { usingAudioDevice_ = using_; }
    // Runs once the iMac output became the default (the relay restores its volume).
    void setOnRouted(std::function<void()> onRouted) { onRouted_ = std::move(onRouted); }

    // The person's switch: stored, then routed or restored.
    void playSoundOnIMacDidChange(bool on);
    // With `keepPrevious` (the iMac output made again after the sound server
    // came back) the output to give back stays the one written down before.
    void routeDefaultOutputToIMac(int attempt = 0, bool keepPrevious = false);
    void restorePreviousOutput();

private:
    std::shared_ptr<SoundOutputs> outputs_;
    std::shared_ptr<UserDefaults> defaults_;
    Clock clock_;
    std::shared_ptr<SoundRestoreRecord> record_;
    std::shared_ptr<IMacSoundRouting*> self_;
    bool usingAudioDevice_ = true;
    std::function<void()> onRouted_ = [] {};
};

}  // namespace tarnwick
