// The did-sets of the session's published light, tone, pointer and link
// properties. Each runs after its property holds the new value and observers
// were told, also when the write restates the stored value: the step itself
// decides whether anything changed. The language, the capture source and
// preset, the status text, the first picture time, the verbose logging switch
// and the receiver choice hook their own.
#include "session/DisplaySenderSession.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"

namespace tarnwick {

void DisplaySenderSession::hookPropertyDidSets() {
    link.isConnected.addDidSet([this](const bool&) {
        updateInputInjectionState();
        updateDesktopVisit();
    });

    // Stores by anyone (the setters, the services, a restored session) run
    // the same step; the setters of the light and warmth then only store.
    // The services live as long as the session and so as these records.
    auto& light = services->light();
    light.didSetRunsFromProperty();
    tone.brightness.addDidSet([&light](const double& old) { light.brightnessDidChange(old); });

    auto& warmth = services->warmth();
    warmth.didSetsRunFromProperties();
    tone.manualNightShiftStrength.addDidSet([&warmth](const double& old) { warmth.manualNightShiftStrengthDidChange(old); });
    tone.nightShiftEnabled.addDidSet([&warmth](const bool&) { warmth.toneSwitchChanged(); });
    tone.trueToneEnabled.addDidSet([&warmth](const bool&) { warmth.toneSwitchChanged(); });
    tone.matchThisMacDisplayTone.addDidSet([&warmth](const bool&) { warmth.matchDidChange(); });

    auto& own = *services;
    tone.pinkEdgesEnabled.addDidSet([&own](const bool& old) { own.pinkEdgesDidChange(old); });
    tone.halvaneWarmth.addDidSet([&own](const bool& old) { own.halvaneWarmthDidChange(old); });

    pointer.pointerSmoothing.addDidSet([this](const PointerSmoothing& old) { pointerSmoothingDidChange(old); });
    forward.displaySettingsSnapshot.addDidSet(
        [this](const SessionDisplaySnapshot& old) { displaySettingsSnapshotDidChange(old); });
}

}  // namespace tarnwick
