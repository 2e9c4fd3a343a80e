#include "relays/AudioDriverStatus.hpp"

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

BundleInfo builtBundleInfo(std::string appVersion) {
    return [appVersion = std::move(appVersion)](std::string_view key) -> std::optional<std::string> {
        if (key == "AudioDriverVersion") return std::string(TARNWICK_AUDIO_DRIVER_VERSION);
        if (key == "CFBundleShortVersionString") return appVersion;
        return std::nullopt;
    };
}

AudioDriverStatus::AudioDriverStatus(SoundServerAnswers answers, std::shared_ptr<DispatchQueue> queue,
                                     std::shared_ptr<DispatchQueue> main)
    : answers_(std::move(answers)), queue_(std::move(queue)), main_(std::move(main)) {}

AudioDriverInstallState AudioDriverStatus::refresh() {
    if (!queue_ || !main_) {
        publish(answers_ && answers_());
        return installState.get();
    }
    if (asking_) return installState.get();
    asking_ = true;
    queue_->async([answers = answers_, main = main_, weak = weak_from_this()] {
        const bool answered = answers && answers();
        main->async([weak, answered] {
            if (auto self = weak.lock()) {
                self->asking_ = false;
                self->publish(answered);
                auto waiters = std::move(self->waiters_);
                self->waiters_.clear();
                for (auto& waiter : waiters) waiter(self->installState.get());
            }
        });
    });
    return installState.get();
}

void AudioDriverStatus::refresh(std::function<void(AudioDriverInstallState)> answered) {
    if (!queue_ || !main_) {
        const auto state = refresh();
        if (answered) answered(state);
        return;
    }
    if (answered) waiters_.push_back(std::move(answered));
    refresh();
}

void AudioDriverStatus::publish(bool answered) {
    const auto state = answered ? AudioDriverInstallState::current : AudioDriverInstallState::missing;
    if (installState.get() != state) installState.set(state);
}

}  // namespace tarnwick
