/*
 * Keeps the session's volume, the iMac output device and the iMac's speaker in step. Until
 * receiverOwnsAudioVolume is set, the session's volume leads and is written back to a fresh device
 * that returns silent; afterwards the iMac's speaker takes that role. A merge runs from
 * requestVolumeMerge through a device reading to sendMerge, and ends in mergeAnswered or the
 * timeout. Readings and timers come back through callbacks, so those steps look the session up
 * again and recheck its state before acting.
 */
#include "session/SessionUnifiedVolume.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

constexpr double kTolerance = 1.0 / 512.0;
constexpr double kChange = 0.004;
// Delays in seconds, each shorter than the 3-second freshDeviceWindow, so a reset that shows up
// late can still be treated as one.
constexpr double kRechecks[] = {0.25, 0.75, 1.5, 2.5};

// std::clamp would hand NaN straight through, so non-finite input takes the caller's fallback
// instead.
double clampedOr(double level, double notFinite) { return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : notFinite; }

std::string describe(const AudioVolumeMerge& merge) {
    if (auto s = std::get_if<AudioVolumeMerge::Set>(&merge.value))
        return fmt::format("set level={:.4f} muted={}", s->level, s->muted ? 1 : 0);
    if (auto l = std::get_if<AudioVolumeMerge::Lower>(&merge.value))
        return fmt::format("lower centiDB={} muted={}", l->level, l->muted ? 1 : 0);
    return "adopt";
}

}  // namespace

AudioVolumeMerge chooseVolumeMerge(double macLevel, bool macMuted, const AudioVolume& speaker, std::optional<double> saved) {
    const auto set = [](double level, bool muted) { return AudioVolumeMerge{AudioVolumeMerge::Set{clampedOr(level, 0.0), muted}}; };
    const bool eitherMuted = macMuted || speaker.muted;
    // This machine's level hasn't moved since the save, so a speaker at or below it can be
    // adopted. With 0.5 saved and 0.5 here, a speaker at 0.3 gives Adopt and one at 0.8 gives Set
    // 0.5. A mute on this side alone also forces Set, since adopting would lose it.
    if (saved && std::fabs(macLevel - *saved) <= kTolerance) {
        if (speaker.level <= *saved + kTolerance && !(macMuted && !speaker.muted)) return {AudioVolumeMerge::Adopt{}};
        return set(std::min(*saved, speaker.level), eitherMuted);
    }
    // This machine's level has moved, so the quieter side wins: 0.7 here and 0.6 on the speaker
    // give Set 0.6.
    if (saved) return set(std::min(macLevel, speaker.level), eitherMuted);
    // Nothing saved yet: the level becomes an attenuation on a 48 dB scale, in hundredths, so 0.75
    // gives 1200. Full level without mute gives 0, which leaves nothing to lower.
    const auto attenuation = static_cast<int64_t>(std::round((1.0 - macLevel) * 48.0 * 100.0));
    if (attenuation != 0 || macMuted) return {AudioVolumeMerge::Lower{attenuation, macMuted}};
    return {AudioVolumeMerge::Adopt{}};
}

SessionUnifiedVolume::SessionUnifiedVolume(DisplaySenderSession& session, SessionSoundRelay& relay, Clock clock)
    : session_(session), relay_(relay), clock_(std::move(clock)) {}

void SessionUnifiedVolume::later(double delay, std::function<void(SessionUnifiedVolume&)> step) {
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    clock_.schedule(delay, [weak, step = std::move(step)] {
        if (auto session = weak.lock(); session && session->services) step(session->services->unifiedVolume());
    });
}

void SessionUnifiedVolume::handleAudioVolume(const Bytes& payload) {
    const auto volume = AudioVolume::decodePayload(payload);
    if (!volume) return;
    if (volume->isMerge) {
        mergeAnswered(*volume);
        return;
    }
    // Kept even when neither branch below acts, because mergeMayBeAsked needs a known speaker and
    // reassertReceiverSpeaker writes this value back.
    receiverSpeaker_ = *volume;
    if (session_.sound.receiverOwnsAudioVolume)
        adoptReceiverSpeaker(volume->muted, volume->level);
    else if (!session_.sound.volumeMergePending)
        requestVolumeMerge();
}

// Also guards the dereference of receiverSpeaker_ in sendMerge, which must not be reached without
// this check.
bool SessionUnifiedVolume::mergeMayBeAsked() const {
    const auto& sound = session_.sound;
    const auto& profile = session_.receiver.activeProfile;
    return sound.usingAudioDevice && !sound.receiverOwnsAudioVolume && !sound.volumeMergePending && profile &&
           profile->audioVolume == 1 && receiverSpeaker_ && sound.imacOutputAppeared > 0 &&
           sound.playSoundOnIMac.get();
}

void SessionUnifiedVolume::requestVolumeMerge() {
    if (!mergeMayBeAsked()) return;
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    relay_.readIMacOutput([weak](const IMacOutputReading& reading) {
        auto session = weak.lock();
        if (!session || !session->services) return;
        SessionUnifiedVolume& self = session->services->unifiedVolume();
        // The reading arrives by callback, so the conditions may have changed since the request. A
        // merge also needs the iMac output to be the default and to offer remote volume control.
        if (!self.mergeMayBeAsked() || !reading.remoteVolumeControl || !reading.isDefault) return;
        self.sendMerge(reading);
    });
}

void SessionUnifiedVolume::sendMerge(const IMacOutputReading& reading) {
    auto& sound = session_.sound;
    const double sinceAppearance = clock_.now() - sound.imacOutputAppeared;
    if (sinceAppearance < freshDeviceWindow) {
        // A fresh device may still show a reset level, so the request starts over once the window
        // has passed: 1.0 s after the appearance it waits 2.05 s and lands at 3.05, just past the
        // limit.
        later(freshDeviceWindow - sinceAppearance + 0.05, [](SessionUnifiedVolume& self) { self.requestVolumeMerge(); });
        return;
    }
    const auto saved = session_.host().defaults->storedDouble(kUnifiedVolumeKey);
    const double macLevel = clampedOr(reading.level.value_or(sound.volume.get()), 1.0);
    const AudioVolumeMerge merge = chooseVolumeMerge(macLevel, reading.muted.value_or(false), *receiverSpeaker_, saved);
    sound.volumeMergePending = true;
    const int64_t token = ++sound.volumeMergeToken;
    for (const Bytes& payload : merge.payloads()) session_.sendControl(makeMonitorPacket(MonitorPacketType::audioVolume, payload));
    audioLog().info("[audio] asking the iMac to make the two volumes one ({})", describe(merge));
    later(mergeTimeout, [token](SessionUnifiedVolume& self) { self.volumeMergeTimedOut(token); });
}

void SessionUnifiedVolume::mergeAnswered(const AudioVolume& answer) {
    auto& sound = session_.sound;
    if (!sound.volumeMergePending) return;
    sound.volumeMergePending = false;
    receiverSpeaker_ = AudioVolume{answer.level, answer.muted, false};
    const auto separate = [] {
        audioLog().info("[audio] the volumes stay separate: the sound driver refused to hand its volume to the iMac");
    };
    if (!sound.usingAudioDevice) {
        separate();
        return;
    }
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    // Ownership changes hands only after the driver has agreed; a refusal leaves
    // receiverOwnsAudioVolume false.
    relay_.setReceiverVolumeControl(true, [weak, answer, separate](bool done) {
        auto session = weak.lock();
        if (!session || !session->services) return;
        if (!done) {
            separate();
            return;
        }
        session->sound.receiverOwnsAudioVolume = true;
        session->services->unifiedVolume().relay_.watchIMacMute([weak] {
            if (auto session = weak.lock(); session && session->services) session->services->unifiedVolume().iMacMuteChanged();
        });
        session->services->unifiedVolume().adoptReceiverSpeaker(answer.muted, answer.level);
        audioLog().info("[audio] one volume now: the iMac's speaker (level={:.4f} muted={})", answer.level, answer.muted ? 1 : 0);
    });
}

// Brings the iMac's level into the session, the device and the saved common volume. The adopting
// flag spans the first two writes, so taking over the iMac's value doesn't count as a change made
// on this side.
void SessionUnifiedVolume::adoptReceiverSpeaker(bool muted, double level) {
    auto& sound = session_.sound;
    const double clamped = clampedOr(level, 0.0);
    sound.adoptingAudioVolume = true;
    sound.volume.set(level);  // its did-set does nothing while adopting
    relay_.setIMacOutput(clamped, muted);
    sound.adoptingAudioVolume = false;
    // followDeviceLevel compares with this encoding to recognise the device's echo of the write
    // above, and doesn't forward it.
    sound.lastAudioVolume = AudioVolume::encodePayload(muted, clamped);
    session_.host().defaults->set(kUnifiedVolumeKey, level);
}

void SessionUnifiedVolume::volumeMergeTimedOut(int64_t token) {
    auto& sound = session_.sound;
    // A merge answered in time leaves its timer behind: the timer for token 3 must not cancel a
    // later merge with token 4.
    if (!sound.volumeMergePending || sound.volumeMergeToken != token) return;
    sound.volumeMergePending = false;
    audioLog().info("[audio] the iMac did not answer the volume merge: this Mac keeps turning the sound down itself");
}

void SessionUnifiedVolume::iMacOutputBecameDefault() {
    auto& sound = session_.sound;
    if (!sound.usingAudioDevice) return;
    const double now = clock_.now();
    // The time doubles as the identity of this appearance: the listener and the rechecks carry it,
    // and a recheck stops once a newer appearance has replaced it.
    sound.imacOutputAppeared = now;
    restoreIMacOutputVolume(now);
    later(mergeAfterAppearance, [](SessionUnifiedVolume& self) { self.requestVolumeMerge(); });
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    relay_.watchIMacVolume([weak, now](double level) {
        if (auto session = weak.lock(); session && session->services)
            session->services->unifiedVolume().iMacOutputVolumeChanged(level, now);
    });
    for (double after : kRechecks)
        later(after, [now](SessionUnifiedVolume& self) {
            if (self.session_.sound.usingAudioDevice && self.session_.sound.imacOutputAppeared == now)
                self.restoreIMacOutputVolume(now);
        });
}

void SessionUnifiedVolume::restoreIMacOutputVolume(double appearance) {
    if (session_.sound.receiverOwnsAudioVolume) {
        if (receiverSpeaker_) adoptReceiverSpeaker(receiverSpeaker_->muted, receiverSpeaker_->level);
        return;
    }
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    relay_.readIMacOutput([weak, appearance](const IMacOutputReading& reading) {
        if (auto session = weak.lock(); session && session->services)
            session->services->unifiedVolume().restoreWith(appearance, reading);
    });
}

void SessionUnifiedVolume::restoreWith(double appearance, const IMacOutputReading& reading) {
    auto& sound = session_.sound;
    const bool muted = reading.muted.value_or(false);
    const bool fresh = clock_.now() - appearance < freshDeviceWindow;
    // Inside the fresh window a muted or near-silent reading is taken for a reset: 0.01 after 0.25
    // s is overwritten, 0.4 is accepted. Once the window is over, any level the device reports is
    // accepted.
    if (reading.level && (!fresh || (!muted && *reading.level >= nearSilent))) {
        if (std::fabs(*reading.level - sound.volume.get()) > kChange)
            sound.volume.set(*reading.level);  // its did-set moves the device and tells the iMac
        else
            session_.services->sendVolume();
        return;
    }
    // Restoring a near-silent session volume would leave the output just as quiet, so it is raised
    // to half first.
    if (sound.volume.get() < nearSilent) sound.volume.set(0.5);
    relay_.setIMacOutput(clampedOr(sound.volume.get(), 0.0), muted ? std::optional<bool>(false) : std::nullopt);
    session_.services->sendVolume();
    audioLog().info("Tarnwick: \"iMac\" output came back at {:.6f}{}; kept the saved volume {:.2f}", reading.level.value_or(-1.0),
                    muted ? " (muted)" : "", sound.volume.get());
}

void SessionUnifiedVolume::iMacOutputVolumeChanged(double level, double appearance) {
    if (!session_.sound.usingAudioDevice) return;
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    relay_.readIMacOutput([weak, level, appearance](const IMacOutputReading& reading) {
        if (auto session = weak.lock(); session && session->services && session->sound.usingAudioDevice)
            session->services->unifiedVolume().followDeviceLevel(level, appearance, reading);
    });
}

void SessionUnifiedVolume::followDeviceLevel(double level, double appearance, const IMacOutputReading& reading) {
    auto& sound = session_.sound;
    const bool muted = reading.muted.value_or(false);
    if (!sound.receiverOwnsAudioVolume) {
        // A silent or muted report from a fresh device goes to the restore path instead of
        // straight into the session's volume.
        if (clock_.now() - appearance < freshDeviceWindow && (level < nearSilent || muted)) {
            restoreIMacOutputVolume(appearance);
            return;
        }
        if (std::fabs(level - sound.volume.get()) > kChange) sound.volume.set(level);  // the did-set tells the iMac
        return;
    }
    // The reassert comes first: a fresh device's reset has to be undone before it could be
    // forwarded as a chosen level.
    if (reassertReceiverSpeaker(reading) || !reading.level) return;
    if (AudioVolume::encodePayload(muted, clampedOr(*reading.level, 0.0)) == sound.lastAudioVolume) return;
    if (std::fabs(*reading.level - sound.volume.get()) > 0.00001)
        sound.volume.set(*reading.level);
    else
        session_.services->sendVolume();
}

void SessionUnifiedVolume::iMacMuteChanged() {
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    relay_.readIMacOutput([weak](const IMacOutputReading& reading) {
        auto session = weak.lock();
        if (!session || !session->services) return;
        const auto& sound = session->sound;
        if (!sound.usingAudioDevice || !sound.receiverOwnsAudioVolume) return;
        if (!session->services->unifiedVolume().reassertReceiverSpeaker(reading)) session->services->sendVolume();
    });
}

bool SessionUnifiedVolume::reassertReceiverSpeaker(const IMacOutputReading& reading) {
    const auto& sound = session_.sound;
    if (!sound.receiverOwnsAudioVolume || !receiverSpeaker_) return false;
    const double level = reading.level.value_or(sound.volume.get());
    const bool muted = reading.muted.value_or(false);
    if (clock_.now() - sound.imacOutputAppeared >= freshDeviceWindow || (level >= nearSilent && !muted)) return false;
    if (AudioVolume::encodePayload(muted, clampedOr(level, 0.0)) !=
        AudioVolume::encodePayload(receiverSpeaker_->muted, clampedOr(receiverSpeaker_->level, 0.0)))
        adoptReceiverSpeaker(receiverSpeaker_->muted, receiverSpeaker_->level);
    // True also when the device already matched the speaker, so the callers forward nothing in
    // that case either.
    return true;
}

void SessionUnifiedVolume::stopWatching() {
    relay_.stopWatchingIMacVolume();
    relay_.stopWatchingIMacMute();
}

}  // namespace tarnwick
