#pragma once
// A session's small services toward the iMac, put together for one session:
// the heartbeat, the iMac's brightness with its follow timer, the warmth and
// display tone with the display-tone timer, the speaker volume and sound on
// the iMac (through the sound relay the app makes for the session) and the
// camera requests. Owned by the session and used on its main queue; it works
// on the session's tone and sound records and sends with sendControl.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Published.hpp"
#include "session/SessionServicesPort.hpp"

namespace tarnwick {

class DisplaySenderSession;
class DispatchTimer;
class SessionBrightness;
class SessionHandOff;
class SessionHeartbeat;
class SessionUnifiedVolume;
class SessionWarmth;
struct AudioLevels;

// The audio statistics line of one interval.
std::string audioIntervalLine(double seconds, bool usingAudioDevice, const std::optional<AudioOutputDevice>& output,
                              const AudioLevels& captured, const AudioLevels& sent);

class SessionServices {
public:
    static constexpr double displayToneInterval = 3.0;
    static constexpr double slowFollowInterval = 0.5;

    explicit SessionServices(DisplaySenderSession& session);
    ~SessionServices();
    SessionServices(const SessionServices&) = delete;
    SessionServices& operator=(const SessionServices&) = delete;

    SessionHeartbeat& heartbeat() { return *heartbeat_; }
    SessionBrightness& light() { return *light_; }
    SessionWarmth& warmth() { return *warmth_; }
    // Streaming transitions, the lid and the iMac-only hand-off.
    SessionHandOff& handOff() { return *handOff_; }

    // A link came up: the display-tone timer (unless running), the follow
    // timer at the slow pace (unless running) and the heartbeat's pace afresh.
    void startLinkTimers();
    // The teardown: the heartbeat, the display-tone and the follow timers stop.
    void stopLinkTimers();
    void startBrightnessFollowTimer(double interval);
    void stopBrightnessFollowTimer();
    std::optional<double> followTimerInterval() const { return followInterval_; }
    void startDisplayToneTimer();
    void stopDisplayToneTimer();
    bool displayToneTimerRunning() const;

    // Pink-edge correction and the companion colour app's warmth: the setters
    // store; the did-sets (run by the properties) send the tone when the
    // value changed by hand. And the app's button.
    void setPinkEdgesEnabled(bool on);
    void setHalvaneWarmth(bool on);
    void pinkEdgesDidChange(bool old);
    void halvaneWarmthDidChange(bool old);
    void requestHalvane();

    // A display profile arrived: the light settings it calls for.
    void applyLightOnProfile();
    // The screens woke: the brightness mode is taken up again, and a known
    // receiver (its profile in, the link up) gets its light settings back.
    void refreshBrightnessMode();

    // Speaker volume (also run as the did-set of the session's volume) and
    // sound on the iMac (the did-set of its playSoundOnIMac).
    void applyVolumeToIMacDevice(double volume);
    void sendVolume();
    void playSoundOnIMacDidChange(bool on);
    void routeDefaultOutputToIMac();
    void restorePreviousOutput();

    // The sound relay: started with each capture start (a running or starting
    // relay is left alone), stopped by the teardown.
    void startAudioRelay();
    void stopSoundRelay();
    // One relayed block to the iMac: dropped while the watch fence holds, measured when diagnostics are on.
    void sendSoundBlock(const Bytes& block, bool isFloat32);
    // The audio statistics: started with the relay, a line at most every 10 s
    // from the tick while streaming, a line for each change of the default
    // output; stopped by a watch pause.
    void resetAudioStats();
    void logAudioInterval();
    void logDefaultOutputChange(const std::optional<AudioOutputDevice>& output);
    void stopAudioStatistics();
    bool soundRelayIdle() const { return relayPhase_ == RelayPhase::idle; }
    // The one volume of the iMac output and the iMac's speaker; and an inbound audioVolume.
    SessionUnifiedVolume& unifiedVolume() { return *unified_; }
    void handleAudioVolume(const Bytes& payload);

    // The iMac's camera, only while connected.
    void requestIMacCamera(bool on);
    void restartIMacCamera();

private:
    SessionVolumeFacts volumeFacts() const;

    DisplaySenderSession& session_;
    std::shared_ptr<SessionServices*> self_ = std::make_shared<SessionServices*>(this);
    std::unique_ptr<SessionHeartbeat> heartbeat_;
    std::unique_ptr<SessionBrightness> light_;
    std::unique_ptr<SessionWarmth> warmth_;
    std::unique_ptr<SessionHandOff> handOff_;
    SessionSoundRelay sound_;
    std::unique_ptr<SessionUnifiedVolume> unified_;
    // ownSound: the driver's device did not start and the relay records the
    // capture's own sound instead; the next capture start tries the device again.
    enum class RelayPhase { idle, starting, running, ownSound };
    RelayPhase relayPhase_ = RelayPhase::idle;
    uint64_t relayStart_ = 0;  // the current start; a late answer of an earlier one does nothing
    std::unique_ptr<DispatchTimer> followTimer_;
    std::optional<double> followInterval_;
    std::unique_ptr<DispatchTimer> displayToneTimer_;
    SubscriptionSet changes_;
};

}  // namespace tarnwick
