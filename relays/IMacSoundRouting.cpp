/*
 * Switches the default output to the iMac output and back. Routing waits for that output to appear
 * by scheduling itself again, saves the output in use, switches, then runs the routed callback.
 * Restoring reads the saved identifier and acts only while the iMac output is still the default.
 */
#include "relays/IMacSoundRouting.hpp"

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SoundRestoreRecord.hpp"

namespace tarnwick {

IMacSoundRouting::IMacSoundRouting(std::shared_ptr<SoundOutputs> outputs, std::shared_ptr<UserDefaults> defaults,
                                   Clock clock, std::shared_ptr<SoundRestoreRecord> record)
    : outputs_(std::move(outputs)),
      defaults_(std::move(defaults)),
      clock_(std::move(clock)),
      record_(std::move(record)),
      self_(std::make_shared<IMacSoundRouting*>(this)) {}

// Scheduled retries hold only a weak pointer to `self_`, so after destruction they find nothing to
// call.
IMacSoundRouting::~IMacSoundRouting() { *self_ = nullptr; }

void IMacSoundRouting::playSoundOnIMacDidChange(bool on) {
    defaults_->set(kPlaySoundOnIMacKey, on);
    if (!usingAudioDevice_) return;
    if (on)
        routeDefaultOutputToIMac(0);
    else
        restorePreviousOutput();
}

void IMacSoundRouting::routeDefaultOutputToIMac(int attempt, bool keepPrevious) {
    // Checked again on each retry, so turning the audio device off ends a chain already under way.
    if (!usingAudioDevice_) return;
    if (!outputs_->hasOutput(kIMacOutputUID)) {
        if (attempt >= lastAttempt) return;
        std::weak_ptr<IMacSoundRouting*> weak = self_;
        clock_.schedule(retryDelay, [weak, attempt, keepPrevious] {
            if (auto self = weak.lock(); self && *self) (*self)->routeDefaultOutputToIMac(attempt + 1, keepPrevious);
        });
        return;
    }
    // Saved before the switch, since afterwards the default is the iMac output. That output itself
    // is not saved, or restoring would pick it again.
    if (auto current = outputs_->defaultOutput();
        !keepPrevious && current && !current->empty() && *current != kIMacOutputUID) {
        defaults_->set(kPreviousOutputUIDKey, *current);
        if (record_) record_->defaultOutputChanging(*current);
    }
    if (!outputs_->setDefaultOutput(kIMacOutputUID)) {
        Log("audio").error("sound: the iMac output could not become the default output");
        return;
    }
    onRouted_();
}

void IMacSoundRouting::restorePreviousOutput() {
    if (!outputs_->hasOutput(kIMacOutputUID)) return;
    auto current = outputs_->defaultOutput();
    if (!current || *current != kIMacOutputUID) return;  // the person chose another output meanwhile
    auto previous = defaults_->stringForKey(kPreviousOutputUIDKey);
    // If the earlier output is gone, the iMac output stays the default.
    if (!previous || !outputs_->hasOutput(*previous)) return;
    outputs_->setDefaultOutput(*previous);
}

}  // namespace tarnwick
