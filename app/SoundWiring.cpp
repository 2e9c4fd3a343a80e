#include "app/SoundWiring.hpp"

#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "relays/AudioDeviceRelay.hpp"
#include "relays/CaptureSoundRelay.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SoundRestoreRecord.hpp"
#include "relays/SpeakerVolume.hpp"

namespace tarnwick {

namespace {

using Block = std::function<void()>;

SpeakerVolumeFacts speakerFacts(const SessionVolumeFacts& facts) {
    SpeakerVolumeFacts out;
    out.adoptingAudioVolume = facts.adoptingAudioVolume;
    out.receiverOwnsAudioVolume = facts.receiverOwnsAudioVolume;
    out.usingAudioDevice = facts.usingAudioDevice;
    out.playSoundOnIMac = facts.playSoundOnIMac;
    out.profileAudioVolume = facts.profileAudioVolume;
    return out;
}

// The relay's objects. Made, used and destroyed on the sound queue only
// (the routing's retries run there too).
struct RelayObjects {
    std::unique_ptr<SpeakerVolume> volume;
    std::unique_ptr<IMacSoundRouting> routing;
    std::unique_ptr<AudioDeviceRelay> capture;  // none without a capture device
    std::unique_ptr<CaptureSoundRelay> captureSound;  // the capture's own sound, while the device does not start
    CaptureSoundRelay::LostHandler captureSoundLost;  // its recording ended without a stop
    // Sound on the iMac, as the routing last stored it: the driver's iMac
    // output exists only while it is on.
    bool playSoundOnIMac = false;
    // The session's relay start stands on the driver's device (made or not),
    // with what it asked for and where its blocks go.
    bool armed = false;
    SoundRelayStart start;
    AudioDeviceRelay::AudioHandler onAudio;
    // The listeners on the iMac output and the default output, what they last
    // saw, and the sound service's watch that wakes them (made for the first listener).
    std::function<void(double)> volumeListener;
    std::function<void()> muteListener;
    SessionSoundRelay::OutputHandler defaultListener;
    std::optional<double> seenLevel;
    std::optional<bool> seenMuted;
    std::optional<AudioOutputDevice> seenDefault;
    std::unique_ptr<SoundOutputWatch> watch;
    // Whether the session's sound goes through the driver's devices, as it last said.
    bool sessionUsesDevice = true;
    // The sound service went away: what it took is made again once it answers,
    // asked every kServerRetrySeconds (one ask waiting at a time).
    bool watchLost = false;
    bool ownSoundLost = false;
    bool askingForServer = false;
};

constexpr double kServerRetrySeconds = 1.0;

// Where the relay runs and how its results come back.
struct RelayPlaces {
    std::function<void(Block)> onSound;    // the relay's objects
    std::function<void(Block)> onSession;  // the session's queue
    Clock relayClock;
    // The relay has a queue of its own, where what the sound service tells
    // from its threads is taken up (without one nothing follows a lost service).
    bool queued = false;
};

RelayPlaces placesFor(const std::shared_ptr<DispatchQueue>& soundQueue, const std::shared_ptr<DispatchQueue>& sessionQueue,
                      const Clock& sessionClock) {
    if (!soundQueue || !sessionQueue) return {[](Block block) { block(); }, [](Block block) { block(); }, sessionClock};
    return {[soundQueue](Block block) { soundQueue->async(std::move(block)); },
            [sessionQueue](Block block) { sessionQueue->async(std::move(block)); }, Clock::on(soundQueue), true};
}

std::shared_ptr<RelayObjects> makeObjects(std::shared_ptr<SoundOutputs> outputs, const SessionSoundRelayContext& context,
                                          const RelayPlaces& places, const std::shared_ptr<DispatchQueue>& soundQueue,
                                          std::shared_ptr<AudioCaptureDevice> captureDevice,
                                          std::shared_ptr<CaptureSoundSource> captureSound,
                                          std::shared_ptr<SoundRestoreRecord> record) {
    auto sendOnSession = [onSession = places.onSession, send = context.send](const Bytes& packet) {
        onSession([send, packet] { send(packet); });
    };
    auto* objects = new RelayObjects{};
    objects->volume = std::make_unique<SpeakerVolume>(outputs, context.defaults, sendOnSession);
    objects->routing = std::make_unique<IMacSoundRouting>(outputs, context.defaults, places.relayClock, std::move(record));
    objects->playSoundOnIMac = context.defaults && context.defaults->boolForKey(kPlaySoundOnIMacKey);
    // Without a sound queue (tests) packed blocks still leave the capture thread on a queue of their own.
    if (captureDevice)
        objects->capture =
            std::make_unique<AudioDeviceRelay>(std::move(captureDevice), DispatchQueue::make("app.tarnwick.audio.relay"));
    if (captureSound) objects->captureSound = std::make_unique<CaptureSoundRelay>(std::move(captureSound));
    // The last owner may be the session's queue: the objects still go on the sound queue.
    return std::shared_ptr<RelayObjects>(objects, [soundQueue](RelayObjects* gone) {
        if (soundQueue)
            soundQueue->async([gone] { delete gone; });
        else
            delete gone;
    });
}

// While the relay stands on the driver's device, the routing acts only while
// this copy's iMac output stands: an output of that name that it did not make
// (another home's copy's, while this copy's could not be made; none while the
// sound server is away) is never routed to or from.
bool ownsIMacOutput(const RelayObjects& objects) {
    return !objects.capture || !objects.armed || objects.capture->running();
}

void applyRouting(RelayObjects& objects) {
    objects.routing->setUsingAudioDevice(objects.sessionUsesDevice && ownsIMacOutput(objects));
}

// On the sound queue: the driver's devices made and recorded for the
// standing relay start; when they do not start, the capture's own sound goes
// to the iMac instead. True when the device records.
bool startDevice(RelayObjects& objects) {
    AudioDeviceRelay& capture = *objects.capture;
    capture.setOnAudio(objects.onAudio);
    if (auto name = iMacOutputDisplayName(objects.start.iMacName, objects.start.outputNameTemplate))
        capture.setIMacOutputName(*name);
    const bool recording = capture.start(objects.start.float32);
    // Off unless the device has the control at all (a PulseAudio capture never has it).
    if (capture.hasReceiverVolumeControl()) capture.setReceiverVolumeControl(false);
    if (!recording && objects.captureSound)
        objects.captureSound->start(objects.start.float32, objects.onAudio, objects.captureSoundLost);
    objects.ownSoundLost = false;
    return recording;
}

// On the sound queue: the recording ends and the driver's devices go.
void stopDevice(RelayObjects& objects) {
    if (objects.capture->running() && objects.capture->hasReceiverVolumeControl())
        objects.capture->setReceiverVolumeControl(false);
    objects.capture->stop();
    if (objects.captureSound) objects.captureSound->stop();
}

// On the sound queue: the relay start's steps, answered on the session's queue.
// With sound on the iMac off the device is only armed: the iMac output is
// made once the switch goes on.
void startCapture(RelayObjects& objects, const SoundRelayStart& start, SessionSoundRelay::SoundBlockHandler onAudio,
                  std::function<void(std::optional<bool>)> started, const RelayPlaces& places) {
    std::optional<bool> usingAudioDevice;
    objects.onAudio = [onSession = places.onSession, onAudio = std::move(onAudio)](const Bytes& block, bool isFloat32) {
        onSession([onAudio, block, isFloat32] { onAudio(block, isFloat32); });
    };
    objects.start = start;
    if (objects.captureSound) objects.captureSound->stop();
    objects.armed = objects.capture->captureDevicePresent();
    if (objects.armed) usingAudioDevice = objects.playSoundOnIMac ? startDevice(objects) : true;
    places.onSession([started = std::move(started), usingAudioDevice] { started(usingAudioDevice); });
}

// On the sound queue: the person's switch. On, the armed device is made
// before the routing looks for its output; off, the routing gives the
// person's output back before the device goes.
void switchPlaySoundOnIMac(RelayObjects& objects, bool on) {
    objects.playSoundOnIMac = on;
    const bool device = objects.capture && objects.armed;
    if (on && device && !objects.capture->running()) startDevice(objects);
    applyRouting(objects);
    objects.routing->playSoundOnIMacDidChange(on);
    if (!on && device) stopDevice(objects);
}

// The iMac output's volume and mute, and the driver's remote volume control.
void addOutputSteps(SessionSoundRelay& relay, const std::shared_ptr<SoundOutputs>& outputs,
                    const std::shared_ptr<RelayObjects>& objects, const RelayPlaces& places) {
    relay.readIMacOutput = [outputs, objects, places](std::function<void(const IMacOutputReading&)> answer) {
        places.onSound([outputs, objects, onSession = places.onSession, answer = std::move(answer)] {
            IMacOutputReading reading;
            reading.level = outputs->volume(kIMacOutputUID);
            reading.muted = outputs->muted(kIMacOutputUID);
            reading.isDefault = outputs->defaultOutput() == std::optional<std::string>(kIMacOutputUID);
            reading.remoteVolumeControl = objects->capture && objects->capture->hasReceiverVolumeControl();
            onSession([answer, reading] { answer(reading); });
        });
    };
    relay.setIMacOutput = [outputs, onSound = places.onSound](std::optional<double> level, std::optional<bool> muted) {
        onSound([outputs, level, muted] {
            if (level) outputs->setVolume(kIMacOutputUID, *level);
            if (muted) outputs->setMuted(kIMacOutputUID, *muted);
        });
    };
    relay.setReceiverVolumeControl = [objects, places](bool on, std::function<void(bool)> done) {
        places.onSound([objects, on, onSession = places.onSession, done = std::move(done)] {
            const bool set = objects->capture && objects->capture->setReceiverVolumeControl(on);
            onSession([done, set] { done(set); });
        });
    };
}

std::optional<AudioOutputDevice> currentDefaultOutput(SoundOutputs& outputs) {
    const auto uid = outputs.defaultOutput();
    return uid ? outputs.outputDevice(*uid) : std::nullopt;
}

// On the sound queue, after the service said something changed: each
// listener hears on the session's queue what is new since it last looked.
void tellChanges(RelayObjects& objects, SoundOutputs& outputs, const RelayPlaces& places) {
    if (objects.volumeListener || objects.muteListener) {
        const auto level = outputs.volume(kIMacOutputUID);
        const auto muted = outputs.muted(kIMacOutputUID);
        if (level && level != objects.seenLevel && objects.volumeListener)
            places.onSession([listener = objects.volumeListener, level = *level] { listener(level); });
        if (muted && muted != objects.seenMuted && objects.muteListener) places.onSession(objects.muteListener);
        objects.seenLevel = level;
        objects.seenMuted = muted;
    }
    if (objects.defaultListener) {
        auto output = currentDefaultOutput(outputs);
        if (output != objects.seenDefault)
            places.onSession([listener = objects.defaultListener, output] { listener(output); });
        objects.seenDefault = std::move(output);
    }
}

void askForServerSoon(const std::shared_ptr<RelayObjects>& objects, const std::shared_ptr<SoundOutputs>& outputs,
                      const RelayPlaces& places);

bool hasListeners(const RelayObjects& objects) {
    return objects.volumeListener || objects.muteListener || objects.defaultListener;
}

// On the sound queue: the service's watch, made once a listener needs it, and
// made again when the service that went away answers. False when none could be made.
bool ensureWatch(const std::shared_ptr<RelayObjects>& objects, const std::shared_ptr<SoundOutputs>& outputs,
                 const RelayPlaces& places, bool quietly = false) {
    if (objects->watch) return true;
    std::weak_ptr<RelayObjects> weak = objects;
    auto changed = [weak, outputs, places] {
        places.onSound([weak, outputs, places] {
            if (auto objects = weak.lock()) tellChanges(*objects, *outputs, places);
        });
    };
    auto lost = [weak, outputs, places] {
        if (!places.queued) return;
        places.onSound([weak, outputs, places] {
            auto objects = weak.lock();
            if (!objects || !objects->watch) return;
            objects->watch.reset();
            objects->watchLost = true;
            askForServerSoon(objects, outputs, places);
        });
    };
    objects->watch = outputs->watch({.outputChanged = changed, .defaultChanged = changed, .serverLost = lost});
    if (!objects->watch && !quietly) Log("audio").info("[audio] the sound service tells no volume or output changes");
    return objects->watch != nullptr;
}

// On the sound queue, once the service that went away may answer again: the
// watch, and the iMac output and its recording where sound on the iMac is
// on, are made again on it; the iMac output becomes the default output again,
// the person's output from before kept as the one to give back.
bool madeAgain(const std::shared_ptr<RelayObjects>& objects, const std::shared_ptr<SoundOutputs>& outputs,
               const RelayPlaces& places) {
    RelayObjects& o = *objects;
    if (o.watchLost && (!hasListeners(o) || ensureWatch(objects, outputs, places, true))) {
        o.watchLost = false;
        if (o.watch) tellChanges(o, *outputs, places);
    }
    const bool wanted = o.capture && o.armed && o.playSoundOnIMac;
    bool soundBack = true;
    if (wanted && o.capture->waitsToResume()) {
        soundBack = o.capture->resume();
        if (soundBack) {
            Log("audio").notice("Tarnwick: the sound server answers again: the iMac hears this computer again");
            applyRouting(o);
            o.routing->routeDefaultOutputToIMac(0, true);
        }
    } else if (wanted && o.ownSoundLost) {
        startDevice(o);  // the device first, the capture's own sound where it does not start
        soundBack = o.capture->running() || (o.captureSound && o.captureSound->running());
        o.ownSoundLost = !soundBack;
        if (o.capture->running()) {
            applyRouting(o);
            o.routing->routeDefaultOutputToIMac(0, true);
        }
    }
    return !o.watchLost && soundBack;
}

void askForServerSoon(const std::shared_ptr<RelayObjects>& objects, const std::shared_ptr<SoundOutputs>& outputs,
                      const RelayPlaces& places) {
    if (std::exchange(objects->askingForServer, true)) return;
    std::weak_ptr<RelayObjects> weak = objects;
    places.relayClock.schedule(kServerRetrySeconds, [weak, outputs, places] {
        auto objects = weak.lock();
        if (!objects) return;
        objects->askingForServer = false;
        if (!madeAgain(objects, outputs, places)) askForServerSoon(objects, outputs, places);
    });
}

// The relay's recordings tell the sound queue when the service took them.
void followLosses(const std::shared_ptr<RelayObjects>& objects, const std::shared_ptr<SoundOutputs>& outputs,
                  const RelayPlaces& places) {
    if (!places.queued) return;
    std::weak_ptr<RelayObjects> weak = objects;
    if (objects->capture)
        objects->capture->setOnLost([weak, outputs, places](uint64_t run) {
            places.onSound([weak, outputs, places, run] {
                auto objects = weak.lock();
                if (objects && objects->capture->lost(run)) askForServerSoon(objects, outputs, places);
            });
        });
    objects->captureSoundLost = [weak, outputs, places](uint64_t run) {
        places.onSound([weak, outputs, places, run] {
            auto objects = weak.lock();
            if (!objects || !objects->captureSound || !objects->captureSound->lost(run)) return;
            Log("audio").error("Tarnwick: the sound server went away: the iMac hears nothing until it answers again");
            objects->ownSoundLost = true;
            askForServerSoon(objects, outputs, places);
        });
    };
}

// The listeners: each replaces the one before and starts from what is there now.
void addListeners(SessionSoundRelay& relay, const std::shared_ptr<SoundOutputs>& outputs,
                  const std::shared_ptr<RelayObjects>& objects, const RelayPlaces& places) {
    relay.watchIMacVolume = [outputs, objects, places](std::function<void(double)> changed) {
        places.onSound([outputs, objects, places, changed = std::move(changed)] {
            objects->volumeListener = changed;
            objects->seenLevel = outputs->volume(kIMacOutputUID);
            objects->seenMuted = outputs->muted(kIMacOutputUID);
            ensureWatch(objects, outputs, places);
        });
    };
    relay.watchIMacMute = [outputs, objects, places](std::function<void()> changed) {
        places.onSound([outputs, objects, places, changed = std::move(changed)] {
            objects->muteListener = changed;
            objects->seenLevel = outputs->volume(kIMacOutputUID);
            objects->seenMuted = outputs->muted(kIMacOutputUID);
            ensureWatch(objects, outputs, places);
        });
    };
    relay.stopWatchingIMacVolume = [objects, onSound = places.onSound] {
        onSound([objects] { objects->volumeListener = nullptr; });
    };
    relay.stopWatchingIMacMute = [objects, onSound = places.onSound] {
        onSound([objects] { objects->muteListener = nullptr; });
    };
    relay.watchDefaultOutput = [outputs, objects, places](SessionSoundRelay::OutputHandler changed) {
        places.onSound([outputs, objects, places, changed = std::move(changed)] {
            objects->defaultListener = changed;
            objects->seenDefault = currentDefaultOutput(*outputs);
            ensureWatch(objects, outputs, places);
        });
    };
    relay.stopWatchingDefaultOutput = [objects, onSound = places.onSound] {
        onSound([objects] { objects->defaultListener = nullptr; });
    };
    relay.readDefaultOutput = [outputs, places](SessionSoundRelay::OutputHandler answer) {
        places.onSound([outputs, onSession = places.onSession, answer = std::move(answer)] {
            onSession([answer, output = currentDefaultOutput(*outputs)] { answer(output); });
        });
    };
    relay.setCaptureMeter = [objects, onSound = places.onSound](std::shared_ptr<AudioCaptureMeter> meter) {
        onSound([objects, meter = std::move(meter)] {
            if (objects->capture) objects->capture->setCaptureMeter(meter);
        });
    };
}

void addCapture(SessionSoundRelay& relay, const std::shared_ptr<RelayObjects>& objects, const RelayPlaces& places) {
    if (!objects->capture) return;
    relay.startRelay = [objects, places](const SoundRelayStart& start, SessionSoundRelay::SoundBlockHandler onAudio,
                                         std::function<void(std::optional<bool>)> started) {
        places.onSound([objects, places, start, onAudio = std::move(onAudio), started = std::move(started)]() mutable {
            startCapture(*objects, start, std::move(onAudio), std::move(started), places);
        });
    };
    relay.stopRelay = [objects, onSound = places.onSound] {
        onSound([objects] {
            objects->armed = false;
            stopDevice(*objects);
        });
    };
}

}  // namespace

SessionSoundRelay makeSessionSoundRelay(std::shared_ptr<SoundOutputs> outputs, const SessionSoundRelayContext& context,
                                        std::shared_ptr<DispatchQueue> soundQueue,
                                        std::shared_ptr<DispatchQueue> sessionQueue,
                                        std::shared_ptr<AudioCaptureDevice> captureDevice,
                                        std::shared_ptr<CaptureSoundSource> captureSound,
                                        std::shared_ptr<SoundRestoreRecord> record) {
    if (!sessionQueue) soundQueue.reset();
    const RelayPlaces places = placesFor(soundQueue, sessionQueue, context.clock);
    auto objects = makeObjects(outputs, context, places, soundQueue, std::move(captureDevice), std::move(captureSound),
                               std::move(record));
    if (auto becameDefault = context.iMacOutputBecameDefault)
        objects->routing->setOnRouted([onSession = places.onSession, becameDefault] { onSession(becameDefault); });
    followLosses(objects, outputs, places);
    auto usingAudioDevice = context.usingAudioDevice ? context.usingAudioDevice : [] { return false; };
    // The routing learns afresh, on the session's queue, whether the session's sound goes through the driver.
    auto route = [objects, usingAudioDevice, onSound = places.onSound](std::function<void(RelayObjects&)> step) {
        onSound([objects, through = usingAudioDevice(), step = std::move(step)] {
            objects->sessionUsesDevice = through;
            applyRouting(*objects);
            step(*objects);
        });
    };
    // The session's copy of the last `audioVolume` report, read and written on its queue.
    auto lastSent = std::make_shared<std::optional<Bytes>>();
    auto volumeStep = [objects, lastSent, places](std::function<void(SpeakerVolume&)> step) {
        places.onSound([objects, lastSent, onSession = places.onSession, step = std::move(step)] {
            step(*objects->volume);
            onSession([lastSent, last = objects->volume->lastAudioVolume()] { *lastSent = last; });
        });
    };

    SessionSoundRelay relay;
    relay.playSoundOnIMacDidChange = [route](bool on) { route([on](RelayObjects& o) { switchPlaySoundOnIMac(o, on); }); };
    relay.routeDefaultOutputToIMac = [route] { route([](RelayObjects& o) { o.routing->routeDefaultOutputToIMac(0); }); };
    relay.restorePreviousOutput = [route] {
        route([](RelayObjects& o) {
            if (ownsIMacOutput(o)) o.routing->restorePreviousOutput();
        });
    };
    relay.applyVolumeToIMacDevice = [volumeStep](double level, const SessionVolumeFacts& facts) {
        volumeStep([level, facts = speakerFacts(facts)](SpeakerVolume& v) { v.applyVolumeToIMacDevice(level, facts); });
    };
    relay.sendVolume = [volumeStep](double level, const SessionVolumeFacts& facts) {
        volumeStep([level, facts = speakerFacts(facts)](SpeakerVolume& v) { v.sendVolume(level, facts); });
    };
    relay.lastAudioVolume = [lastSent] { return *lastSent; };
    addOutputSteps(relay, outputs, objects, places);
    addListeners(relay, outputs, objects, places);
    addCapture(relay, objects, places);
    return relay;
}

}  // namespace tarnwick
