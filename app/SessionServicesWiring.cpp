/*
 * Builds the set of this machine's services and hands them to the session host. onLinux makes the
 * sound, clipboard, idle and appearance sources, and wireSessionServices copies them into the
 * host's ports, mostly as functions, so that brightness and dark appearance are read when asked
 * for. One restore record links the sound parts: the capture device and the relays share it, and
 * the wiring first uses it to put back what an earlier run left.
 */
#include "app/SessionServicesWiring.hpp"

#include <QApplication>
#include <QPalette>

#include "app/SoundRestoreWiring.hpp"
#include "app/SoundWiring.hpp"
#include "autoconfig/MacCapability.hpp"
#include "discovery/PersonIdle.hpp"
#include "kit/AppearanceSettings.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/CaptureSoundSource.hpp"
#include "relays/SoundOutputs.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/qt/QtClipboard.hpp"

namespace tarnwick {

namespace {

// Light unless a Qt application exists and its window colour is dark.
double paletteWindowLightness() {
    // The cast also fails for a plain QCoreApplication, which has no palette to ask.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 1.0;
    return QApplication::palette().color(QPalette::Window).lightnessF();
}

}  // namespace

SessionServicesSystem SessionServicesSystem::onLinux() {
    SessionServicesSystem system;
    system.outputs = makePulseSoundOutputs();
    system.soundQueue = DispatchQueue::make("app.tarnwick.sound");
    // Made before the capture device, which is given the same record.
    system.restoreRecord = makeSoundRestoreRecord();
    system.captureDevice = makePulseAudioCaptureDevice("", system.restoreRecord);
    system.makeCaptureSound = [] { return makePulseCaptureSoundSource(); };
    system.clipboard = QtClipboard::make();
    system.macDescription = [] { return cpuFacts(); };
    system.imacDescription = [](const MonitorDisplayProfile& profile) {
        return summaryText(profile.capability, panelText(profile));
    };
    system.userIdleSeconds = systemPersonIdle();
    const AppearanceSettings desktop = desktopAppearanceSettings();
    system.reduceMotion = reduceMotionSource(desktop, UserDefaults::standard());
    // The settings object is copied into the function, and the scheme is asked afresh at each
    // call.
    system.darkAppearance = [desktop] {
        const auto scheme = desktop.colorScheme ? desktop.colorScheme() : std::nullopt;
        return isDarkAppearance(resolveAppearance(scheme, paletteWindowLightness()));
    };
    return system;
}

void wireSessionServices(DisplaySenderSessionHost& host, SessionServicesSystem system) {
    auto& port = host.neighbours.services;
    port.userIdleSeconds = system.userIdleSeconds;
    port.reduceMotion = system.reduceMotion;
    port.darkAppearance = system.darkAppearance;
    // `system` is this call's own copy and ends with it, so the function keeps the path itself.
    port.builtInBrightness = [root = system.backlightRoot] { return builtInDisplayBrightness(root); };
    if (system.clipboard) host.neighbours.clipboard = system.clipboard;
    if (system.macDescription) host.neighbours.pairProbe.macDescription = system.macDescription;
    if (system.imacDescription) host.neighbours.pairProbe.imacDescription = system.imacDescription;
    // Without outputs the host keeps the relay maker it has, and no earlier sound is put back.
    if (auto outputs = system.outputs) {
        putBackEarlierSound(system.restoreRecord, system.soundQueue);  // before any relay's call
        port.makeSoundRelay = [outputs, queue = system.soundQueue, session = host.mainQueue,
                               device = system.captureDevice, own = system.makeCaptureSound,
                               record = system.restoreRecord](const SessionSoundRelayContext& context) {
            // own() is called anew for each relay; when it is unset, the relay gets a null source.
            return makeSessionSoundRelay(outputs, context, queue, session, device, own ? own() : nullptr, record);
        };
    }
}

}  // namespace tarnwick
