#pragma once
// The app's "iMac" sound device as the sound pages and the set-up see it.
//
// On Linux the device the app plays into is no plug-in of ours that a sound
// server would load: it is the sound server's own null sink
// "TarnwickAudio_iMac" with a capture source over its monitor, which the app
// makes while sound goes to the iMac (makePulseAudioCaptureDevice). So the
// device is there (`current`) exactly when the sound server answers, and
// `missing` when none does; there is no package of ours to install, and no
// installer is offered.
//
// `refresh` asks the sound server again: on `queue` when one is given, its
// answer published on `main`, else at once. It gives the latest answer and is
// called on the main queue; nothing here throws. The set-up walk's sound
// step has nothing to install: it asks the sound server again and waits for
// the answer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "relays/AudioDriverCheck.hpp"

namespace tarnwick {

class DispatchQueue;

// The bundle facts the check reads, as this build gives them: the driver
// version it was built with and `appVersion`; no feed address of its own.
BundleInfo builtBundleInfo(std::string appVersion);

class AudioDriverStatus : public std::enable_shared_from_this<AudioDriverStatus> {
public:
    // Whether the sound server answers; it may wait for it.
    using SoundServerAnswers = std::function<bool()>;

    explicit AudioDriverStatus(SoundServerAnswers answers, std::shared_ptr<DispatchQueue> queue = nullptr,
                               std::shared_ptr<DispatchQueue> main = nullptr);

    // `current` until the sound server has been asked.
    Published<AudioDriverInstallState> installState{AudioDriverInstallState::current};

    // Asks the sound server again; the latest answer. A change is published.
    AudioDriverInstallState refresh();
    // Asks again and tells `answered` the state once the sound server's answer
    // is in (on the main queue; at once without a queue). A question already
    // on its way answers it too.
    void refresh(std::function<void(AudioDriverInstallState)> answered);

private:
    void publish(bool answered);

    SoundServerAnswers answers_;
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<DispatchQueue> main_;
    bool asking_ = false;                                              // main queue only
    std::vector<std::function<void(AudioDriverInstallState)>> waiters_;  // main queue only
};

}  // namespace tarnwick
