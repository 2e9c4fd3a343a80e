#include "app/SessionServicesWiring.hpp"

#include <QApplication>
#include <QPalette>

#include "discovery/PersonIdle.hpp"
#include "kit/AppearanceSettings.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SpeakerVolume.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

SpeakerVolumeFacts speakerFacts(const SessionVolumeFacts& facts) {
    SpeakerVolumeFacts out;
    out.adoptingAudioVolume = facts.adoptingAudioVolume;
    out.receiverOwnsAudioVolume = facts.receiverOwnsAudioVolume;
    out.usingAudioDevice = facts.usingAudioDevice;
    out.playSoundOnIMac = facts.playSoundOnIMac;
    out.profileAudioVolume = facts.profileAudioVolume;
    return out;
}

// Light unless a Qt application exists and its window colour is dark.
double paletteWindowLightness() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 1.0;
    return QApplication::palette().color(QPalette::Window).lightnessF();
}

}  // namespace

SessionServicesSystem SessionServicesSystem::onLinux() {
    SessionServicesSystem system;
    system.outputs = makePulseSoundOutputs();
    system.userIdleSeconds = systemPersonIdle();
    const AppearanceSettings desktop = desktopAppearanceSettings();
    system.reduceMotion = reduceMotionSource(desktop, UserDefaults::standard());
    system.darkAppearance = [desktop] {
        const auto scheme = desktop.colorScheme ? desktop.colorScheme() : std::nullopt;
        return isDarkAppearance(resolveAppearance(scheme, paletteWindowLightness()));
    };
    return system;
}

SessionSoundRelay makeSessionSoundRelay(std::shared_ptr<SoundOutputs> outputs, const SessionSoundRelayContext& context) {
    auto volume = std::make_shared<SpeakerVolume>(outputs, context.defaults, context.send);
    auto routing = std::make_shared<IMacSoundRouting>(outputs, context.defaults, context.clock);
    auto usingAudioDevice = context.usingAudioDevice ? context.usingAudioDevice : [] { return false; };
    // The routing asks the session afresh whether its sound goes through the driver.
    auto routed = [routing, usingAudioDevice] {
        routing->setUsingAudioDevice(usingAudioDevice());
        return routing;
    };
    SessionSoundRelay relay;
    relay.playSoundOnIMacDidChange = [routed](bool on) { routed()->playSoundOnIMacDidChange(on); };
    relay.routeDefaultOutputToIMac = [routed] { routed()->routeDefaultOutputToIMac(0); };
    relay.restorePreviousOutput = [routed] { routed()->restorePreviousOutput(); };
    relay.applyVolumeToIMacDevice = [volume](double level, const SessionVolumeFacts& facts) {
        volume->applyVolumeToIMacDevice(level, speakerFacts(facts));
    };
    relay.sendVolume = [volume](double level, const SessionVolumeFacts& facts) {
        volume->sendVolume(level, speakerFacts(facts));
    };
    relay.lastAudioVolume = [volume] { return volume->lastAudioVolume(); };
    return relay;
}

void wireSessionServices(DisplaySenderSessionHost& host, SessionServicesSystem system) {
    auto& port = host.neighbours.services;
    port.userIdleSeconds = system.userIdleSeconds;
    port.reduceMotion = system.reduceMotion;
    port.darkAppearance = system.darkAppearance;
    port.builtInBrightness = [root = system.backlightRoot] { return builtInDisplayBrightness(root); };
    if (auto outputs = system.outputs) {
        port.makeSoundRelay = [outputs](const SessionSoundRelayContext& context) {
            return makeSessionSoundRelay(outputs, context);
        };
    }
}

}  // namespace tarnwick
