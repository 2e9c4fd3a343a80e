// What a new session starts from: the settings it reads, the texts it shows
// before anything happened, and the work that some of its own published
// fields start after each store.
#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionTexts.hpp"

namespace tarnwick {

namespace {

constexpr const char* kPrefix = "app.tarnwick.preferences.";

std::string key(const char* name) { return std::string(kPrefix) + name; }

double finiteOr(std::optional<double> value, double fallback) {
    return value && std::isfinite(*value) ? *value : fallback;
}

}  // namespace

// A preset's title in a language: keyed titles are looked up, the sized ones
// are the same everywhere.
std::string presetTitle(DisplayCapturePreset preset, DisplaySenderLanguage language, LocalizationStore& store) {
    switch (preset) {
        case DisplayCapturePreset::standard1440p: return store.text("sender.profile.standard", language);
        case DisplayCapturePreset::retina4k60: return store.text("sender.profile.retina_4k", language);
        case DisplayCapturePreset::native5k: return store.text("sender.profile.native_5k", language);
        case DisplayCapturePreset::native5k60Experimental:
            return store.text("sender.profile.native_5k_60_experimental", language);
        default: return presetDescription(preset);
    }
}

void DisplaySenderSession::readStartValues() {
    const auto& given = *host_.defaults;
    const auto& standard = *host_.standardDefaults;
    link.receiverIP.set(given.stringForKey(key("receiverIP")).value_or(""));
    tone.brightnessMode.set(standard.boolForKey(key("brightnessFollow")) ? LightMode::match : LightMode::manual);
    tone.warmthOffset.set(std::clamp(finiteOr(standard.doubleForKey(key("iMacWarmthOffset")), 0.0), -0.5, 0.5));
    tone.matchThisMacDisplayTone.set(standard.storedBool(key("matchThisMacDisplayTone")).value_or(true));
    tone.manualNightShiftStrength.set(std::clamp(finiteOr(given.storedDouble(key("nightShiftStrength")), 0.5), 0.0, 1.0));
    tone.sunriseEnabled.set(given.storedBool(key("sunriseEnabled")).value_or(true));
    sound.playSoundOnIMac.set(given.boolForKey(key("playSoundOnIMac")));
    pointer.reverseTrackpadScrolling.set(given.boolForKey(key("reverseTrackpadScrolling.v2")));
    tone.halvaneWarmth.set(given.boolForKey(key("halvaneWarmth")));
    const auto mode = given.stringForKey(key("displayMode"));
    capture.captureSource.set(mode && *mode == "extend" ? DisplayCaptureSource::extendedDesktop
                                                        : DisplayCaptureSource::desktopMirror);
    pointer.macNaturalScrolling = standard.storedBool("com.apple.swipescrolldirection").value_or(true);
    sound.audioDiagnosticsEnabled = Environment::isOnUnlessZero("TK_AUDIO_DIAGNOSTICS");
}

void DisplaySenderSession::makeStartTexts() {
    link.statusText.set(text("sender.status.ready"));
    link.receiverPanelText.set(text("sender.waiting_receiver_profile"));
    link.virtualDisplayText.set(text("sender.virtual_display_not_created"));
    link.captureDisplayText.set(text("sender.capture_display.na"));
    link.displayStateText.set(text("sender.display_state.na"));
    link.streamResolutionText.set(
        streamSummaryText(capture.language.get(), capture.captureSource.get(), DisplayCapturePreset::standard1440p));
}

std::string DisplaySenderSession::streamSummaryText(DisplaySenderLanguage language, DisplayCaptureSource source,
                                                    DisplayCapturePreset preset) const {
    return tarnwick::streamSummaryText(*host_.localization, language, source, preset, std::nullopt);
}

// The did-sets of the language, the capture source and the preset: they run
// once the property holds its new value, so that observers of the texts they
// refresh read the new value back.
void DisplaySenderSession::observeOwnChanges() {
    observeTextChanges();
}

void DisplaySenderSession::takeSavedBrightness() {
    const auto saved = readSavedBrightness(*host_.defaults);
    if (!saved) return;
    tone.brightnessSource = "saved";
    tone.brightness.set(*saved);
}

}  // namespace tarnwick
