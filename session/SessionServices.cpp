/*
 * Builds the parts that keep the iMac in step with one session and passes the session's calls on
 * to them. Heartbeat, brightness, warmth and the sound relay get closures that read the session's
 * state when called, and they hold the session by reference, so it must outlive them. Two
 * repeating timers drive brightness and warmth; stopping one also clears what the session
 * remembers of its earlier passes. A volume change arrives through a subscription, goes to the
 * relay with freshly gathered facts, and the relay's last payload is then copied back into the
 * session's record.
 */
#include "session/SessionServices.hpp"

#include "links/ClockProbe.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionHeartbeat.hpp"
#include "session/SessionUnifiedVolume.hpp"
#include "session/SessionWarmth.hpp"

namespace tarnwick {

namespace {

SessionHeartbeatFacts heartbeatFacts(DisplaySenderSession& session) {
    // The return type is spelled out because a plain lambda would return by value and copy the
    // whole port, with all its closures, on each call.
    auto services = [&session]() -> const SessionServicesPort& { return session.host().neighbours.services; };
    SessionHeartbeatFacts facts;
    facts.userIdleSeconds = [services] { return services().userIdleSeconds(); };
    facts.screensAsleep = [&session] { return session.capture.macScreensAsleep; };
    facts.sleepWithMac = [&session] { return sleepWithMacPreference(*session.host().standardDefaults); };
    facts.garden = [&session] {
        return applyWickStageOverride(session.host().neighbours.garden.reading(), wickStageOverride());
    };
    facts.sunriseEnabled = [&session] { return session.tone.sunriseEnabled.get(); };
    facts.reduceMotion = [&session, services] { return session.tone.reduceMotion || services().reduceMotion(); };
    // Gives nothing while there is no probe, or when the probe has no report for the present
    // uptime; otherwise the report's JSON bytes become the string unchanged.
    facts.clockOffset = [&session]() -> std::optional<std::string> {
        const auto probe = session.receiver.clockProbe;
        if (!probe) return std::nullopt;
        const auto report = probe->currentReport(uptimeNanoseconds());
        if (!report) return std::nullopt;
        const Bytes json = report->toJson();
        return std::string(json.begin(), json.end());
    };
    return facts;
}

}  // namespace

// The order matters at the end: the two subscriptions come last because their handlers use sound_.
SessionServices::SessionServices(DisplaySenderSession& session) : session_(session) {
    const DisplaySenderSessionHost& host = session.host();
    const Clock clock = Clock::on(host.mainQueue);
    auto send = [&session](const Bytes& packet) { session.sendControl(packet); };
    auto port = [&session]() -> const SessionServicesPort& { return session.host().neighbours.services; };

    heartbeat_ = std::make_unique<SessionHeartbeat>(clock, heartbeatFacts(session), send);

    SessionBrightnessPorts light;
    light.send = send;
    light.savedBuiltInBrightness = [port] { return port().savedBuiltInBrightness(); };
    light.builtInBrightness = [port] { return port().builtInBrightness(); };
    light.lightControlVersion = [&session] {
        const auto& profile = session.receiver.activeProfile;
        return profile ? profile->lightControlVersion : std::optional<int64_t>();
    };
    light.darkAppearance = [port] { return port().darkAppearance(); };
    light.receiverSupportsAutoBrightness = [&session] { return session.receiver.receiverSupportsAutoBrightness.get(); };
    // With this pair the brightness part can read and change the pace of the very timer that calls
    // it, while the timer itself stays owned here.
    light.followTimerInterval = [this] { return followInterval_; };
    light.startFollowTimer = [this](double interval) { startBrightnessFollowTimer(interval); };
    light_ = std::make_unique<SessionBrightness>(session.tone, host.defaults, host.standardDefaults, clock.now, light);

    SessionWarmthPorts warmth;
    warmth.send = send;
    warmth.sendDisplayTone = [&session](std::optional<double> strength) { session.sendDisplayTone(strength); };
    warmth.receiverSupportsNightShiftStrength = [&session] {
        return session.receiver.receiverSupportsNightShiftStrength.get();
    };
    warmth_ = std::make_unique<SessionWarmth>(session.tone, host.defaults, clock, warmth);

    handOff_ = std::make_unique<SessionHandOff>(session);

    SessionSoundRelayContext context;
    context.defaults = host.defaults;
    context.clock = clock;
    context.send = send;
    context.usingAudioDevice = [&session] { return session.sound.usingAudioDevice; };
    // Answers of the sound queue may arrive after the services are gone.
    context.iMacOutputBecameDefault = [weak = std::weak_ptr<SessionServices*>(self_)] {
        // Both checks are needed. The lock fails once self_ is gone; the inner pointer is null
        // from the destructor's body on, while self_ can still be locked.
        if (auto self = weak.lock(); self && *self) (*self)->unifiedVolume().iMacOutputBecameDefault();
    };
    // iMacOutputBecameDefault goes through unified_, which exists only after the next line, so the
    // relay must not call it while it is being made.
    sound_ = port().makeSoundRelay(context);
    unified_ = std::make_unique<SessionUnifiedVolume>(session, sound_, clock);

    // A published field's observers hear the new value before it is stored.
    changes_.add(session.sound.volume.subscribe([this](const double& volume) { applyVolumeToIMacDevice(volume); }));
    changes_.add(session.sound.playSoundOnIMac.subscribe([this](const bool& on) { playSoundOnIMacDidChange(on); }));
}

// Members are destroyed after this body, in reverse order of declaration, so self_ outlasts
// unified_ and sound_. Clearing the pointer first keeps a late answer from reaching parts already
// destroyed.
SessionServices::~SessionServices() { *self_ = nullptr; }

void SessionServices::startLinkTimers() {
    startDisplayToneTimer();
    // The check belongs here because startBrightnessFollowTimer reschedules a running timer:
    // without it, a pace chosen by the brightness part would fall back to 0.5 s.
    if (!followTimer_) startBrightnessFollowTimer(slowFollowInterval);
    heartbeat_->stop();
    heartbeat_->start();
}

void SessionServices::stopLinkTimers() {
    heartbeat_->stop();
    stopDisplayToneTimer();
    stopBrightnessFollowTimer();
}

// Also the way to change pace: a timer that exists is kept and scheduled again, and
// followInterval_ is updated with it so that readers see the interval in force.
void SessionServices::startBrightnessFollowTimer(double interval) {
    if (!followTimer_) followTimer_ = std::make_unique<DispatchTimer>(session_.host().mainQueue);
    followInterval_ = interval;
    followTimer_->scheduleRepeating(interval, interval, [this] { light_->followThisMacBrightness(); });
}

void SessionServices::stopBrightnessFollowTimer() {
    followTimer_.reset();
    // An empty interval is how followTimerInterval() tells that no timer runs. The session's
    // follow memory goes too, so the next start does not build on a brightness from before the
    // stop.
    followInterval_.reset();
    session_.tone.lastFollowedBrightness.reset();
    session_.tone.brightnessFollowChangingUntil = 0;
}

void SessionServices::startDisplayToneTimer() {
    // A running timer keeps its schedule, and the tone is not applied an extra time.
    if (displayToneTimer_) return;
    // Applied once directly, so the tone does not depend on the first tick of a timer with a
    // 3-second interval.
    warmth_->applyThisMacDisplayTone();
    displayToneTimer_ = std::make_unique<DispatchTimer>(session_.host().mainQueue);
    displayToneTimer_->scheduleRepeating(displayToneInterval, displayToneInterval,
                                         [this] { warmth_->applyThisMacDisplayTone(); });
}

void SessionServices::stopDisplayToneTimer() {
    displayToneTimer_.reset();
    session_.tone.lastMatchedDisplayTone.reset();
}

bool SessionServices::displayToneTimerRunning() const { return displayToneTimer_ != nullptr; }

void SessionServices::setPinkEdgesEnabled(bool on) { session_.tone.pinkEdgesEnabled.set(on); }

// Must run after the new value is stored, since it compares the stored value with the old one:
// setting false over false ends here. While reported tweaks are being adopted nothing is sent back
// either, and the choice is not marked as settled.
void SessionServices::pinkEdgesDidChange(bool old) {
    auto& tone = session_.tone;
    if (tone.adoptingReportedTweaks || tone.pinkEdgesEnabled.get() == old) return;
    tone.pinkEdgesSettled = true;
    session_.sendDisplayTone(std::nullopt);
    if (auto pipeline = session_.capture.pipeline) pipeline->refreshForReceiver(VideoPipelinePort::RefreshReason::unspecified);
}

void SessionServices::setHalvaneWarmth(bool on) { session_.tone.halvaneWarmth.set(on); }

// Like pinkEdgesDidChange, this relies on the value being stored already. A real change is written
// to the session's defaults as well as sent.
void SessionServices::halvaneWarmthDidChange(bool old) {
    const bool on = session_.tone.halvaneWarmth.get();
    if (on == old) return;
    session_.host().defaults->set(kHalvaneWarmthKey, on);
    session_.sendDisplayTone(std::nullopt);
}

// Sends nothing without an active profile, or when makeHalvaneRequest finds no request to make
// from the two versions and the receiver's flag.
void SessionServices::requestHalvane() {
    const auto& profile = session_.receiver.activeProfile;
    if (!profile) return;
    const auto request = makeHalvaneRequest(profile->lightControlVersion, session_.receiver.receiverHasHalvane.get(),
                                            profile->halvaneCalibrationVersion);
    if (!request) return;
    session_.sendControl(makeMonitorPacket(MonitorPacketType::displayTweaks, halvaneRequestJson(*request)));
}

void SessionServices::applyLightOnProfile() { light_->applyLightOnProfile(); }

void SessionServices::refreshBrightnessMode() {
    // True only with both a profile and a link: a profile still held after the link dropped gives
    // false.
    light_->refreshBrightnessMode(session_.receiver.activeProfile && session_.link.isConnected.get());
}

// Gathered anew for each call, because the flags can change between two volume changes. Without an
// active profile, profileAudioVolume stays empty.
SessionVolumeFacts SessionServices::volumeFacts() const {
    const auto& sound = session_.sound;
    SessionVolumeFacts facts;
    facts.adoptingAudioVolume = sound.adoptingAudioVolume;
    facts.receiverOwnsAudioVolume = sound.receiverOwnsAudioVolume;
    facts.usingAudioDevice = sound.usingAudioDevice;
    facts.playSoundOnIMac = sound.playSoundOnIMac.get();
    if (const auto& profile = session_.receiver.activeProfile) facts.profileAudioVolume = profile->audioVolume;
    return facts;
}

// Takes the volume as an argument because it runs as an observer, before the property stores the
// new value.
void SessionServices::applyVolumeToIMacDevice(double volume) {
    sound_.applyVolumeToIMacDevice(volume, volumeFacts());
    // Copied after the call, so the session's record matches what the relay reports. A relay with
    // the default closures reports nothing, which empties the record.
    session_.sound.lastAudioVolume = sound_.lastAudioVolume();
}

void SessionServices::sendVolume() {
    sound_.sendVolume(session_.sound.volume.get(), volumeFacts());
    session_.sound.lastAudioVolume = sound_.lastAudioVolume();
}

void SessionServices::handleAudioVolume(const Bytes& payload) { unified_->handleAudioVolume(payload); }

void SessionServices::playSoundOnIMacDidChange(bool on) { sound_.playSoundOnIMacDidChange(on); }
void SessionServices::routeDefaultOutputToIMac() { sound_.routeDefaultOutputToIMac(); }
void SessionServices::restorePreviousOutput() { sound_.restorePreviousOutput(); }

// Without a link neither on nor off has any effect here, and the step-aside hold is left as it
// was.
void SessionServices::requestIMacCamera(bool on) {
    if (!session_.link.isConnected.get()) return;
    const auto& neighbours = session_.host().neighbours;
    // Pictures still queued would reach apps after they stopped watching.
    if (!on) neighbours.sound.invalidateCamera();
    neighbours.services.stepAsideForCamera(on);
    // Start and stop carry the same payload; the packet type alone tells them apart.
    session_.sendControl(makeMonitorPacket(on ? MonitorPacketType::cameraStart : MonitorPacketType::cameraStop, Bytes{1}));
}

// Sends just the start packet again. The camera is still wanted, so the step-aside hold stays
// untouched and no queued pictures are dropped.
void SessionServices::restartIMacCamera() {
    if (!session_.link.isConnected.get()) return;
    Log("camera").info("camera: no picture from the iMac's camera for a while; asking it to start again");
    session_.sendControl(makeMonitorPacket(MonitorPacketType::cameraStart, Bytes{1}));
}

}  // namespace tarnwick
