/*
 * Works out what an iMac's display page shows and returns plain values, mostly from free functions
 * that keep no state. The facts and the switches made from a phase meet in homeHeaderLineText,
 * which picks the kind of line first and then its words. Three classes remember something between
 * calls: a pick waiting out its delay, the track of a brightness fill, and the name of a custom
 * profile. Each stores a starting point and holds a later timer, clock reading or file read
 * against it.
 */
#include "ui/home/HomeDisplayPage.hpp"

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "discovery/LastConnected.hpp"

namespace tarnwick {
namespace {

std::string text(std::string_view key, DisplaySenderLanguage language, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, language, args);
}

}  // namespace

// A cable issue wins even over streaming, so a phase taken from here gives homeDisplaySwitches no
// live state while the issue lasts.
PanelPhase homeDisplayPhase(PanelPhase sessionPhase, bool cableIssue) {
    return cableIssue ? PanelPhase::problem : sessionPhase;
}

HomeDisplaySwitches homeDisplaySwitches(PanelPhase phase, bool waitingAtCable, bool hasPresentation) {
    HomeDisplaySwitches s;
    // Streaming returns early, so waitingAtCable and arriving stay false even when the caller
    // passes waitingAtCable as true.
    if (phase == PanelPhase::streaming) {
        s.live = true;
        s.controlsEnabled = true;
        return s;
    }
    s.waitingAtCable = waitingAtCable;
    s.arriving = phase == PanelPhase::connecting || waitingAtCable;
    // For example, an idle session with a presentation has its controls on; the same session
    // waiting at the cable has them off, as has one without a presentation.
    s.controlsEnabled = hasPresentation && !s.arriving;
    return s;
}

// The order of the tests is the priority: an update hides the live line, and live hides arriving.
HomeHeaderLine homeHeaderLine(bool updating, bool live, bool arriving) {
    if (updating) return HomeHeaderLine::updating;
    if (live) return HomeHeaderLine::live;
    if (arriving) return HomeHeaderLine::readyOnCable;
    return HomeHeaderLine::status;
}

ResolutionMenu::Size capturePresetSize(DisplayCapturePreset preset) {
    switch (preset) {
        case DisplayCapturePreset::standard1440p:
        case DisplayCapturePreset::smooth1440p60: return {2560, 1440};
        case DisplayCapturePreset::smooth1800p60: return {3200, 1800};
        case DisplayCapturePreset::crisp2160p60: return {3840, 2160};
        case DisplayCapturePreset::retina4k60: return {4096, 2304};
        case DisplayCapturePreset::native5k:
        case DisplayCapturePreset::native5k60Experimental: return {5120, 2880};
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new preset lacks a size.
    return {2560, 1440};
}

// A locked screen is reported before the adapter's fallback, and either one replaces the picture
// size and refresh entirely.
std::string homeLiveLineText(const HomeDisplayFacts& facts, DisplaySenderLanguage language) {
    if (facts.locked) return text("sender.panel.imac_locked", language);
    if (facts.thunderboltNotHolding) return text("sender.cable.adapterNotRespondingUsingUSB", language);
    const auto key = iMacModelNameKey(facts.model, facts.panelWidth, facts.panelHeight);
    const auto size = capturePresetSize(facts.preset);
    // std::lround rounds halves away from zero: 59.5 shows 60, 59.49 shows 59.
    const long hertz = std::lround(facts.refreshHz.value_or(facts.presetRefreshHz));
    // An unknown model passes an empty "model" argument and takes the showing_unknown key instead.
    const LocalizationArguments args{{"model", key ? text(*key, language) : std::string()},
                                     {"width", std::to_string(size.width)},
                                     {"height", std::to_string(size.height)},
                                     {"hertz", std::to_string(hertz)}};
    return text(key ? "sender.home.showing" : "sender.home.showing_unknown", language, args);
}

std::string homeHeaderLineText(const HomeDisplayFacts& facts, const HomeDisplaySwitches& switches,
                               DisplaySenderLanguage language) {
    switch (homeHeaderLine(facts.updating, switches.live, switches.arriving)) {
        case HomeHeaderLine::updating: return text("sender.display.updating_line", language);
        case HomeHeaderLine::live: return homeLiveLineText(facts, language);
        case HomeHeaderLine::readyOnCable:
            // A network link has no cable to be ready on while it connects.
            if (facts.transport == TransportKind::networkLink && !switches.waitingAtCable)
                return text("sender.home.connecting_network", language);
            if (const auto key = iMacModelNameKey(facts.model, facts.panelWidth, facts.panelHeight))
                return text("sender.home.model_ready_on_cable", language, {{"model", text(*key, language)}});
            return text("sender.home.ready_on_cable", language);
        case HomeHeaderLine::status: return facts.statusLine;
    }
    return facts.statusLine;
}

HomeUseAsPick::HomeUseAsPick(Clock clock, std::function<void(DisplayMode)> apply)
    : clock_(std::move(clock)), apply_(std::move(apply)) {}

void HomeUseAsPick::choose(DisplayMode mode, bool live, bool streamedWindow, bool reduceMotion) {
    // Each call takes a new number, even one applied at once, so an older timer finds a mismatch.
    // With picks at 0 ms and 100 ms under the 360 ms delay, the first timer holds 1, sees 2 and
    // does nothing; the second applies at 460 ms.
    const uint64_t generation = ++state_->generation;  // a waiting pick is cancelled
    if (live && !streamedWindow && clock_.schedule) {
        state_->chosen = mode;
        // The pick outlives a page that went; a later pick cancels it.
        clock_.schedule(reduceMotion ? kReducedDelaySeconds : kDelaySeconds,
                        [state = state_, generation, mode, apply = apply_] {
                            if (generation != state->generation) return;
                            // Cleared before apply runs, so that shown() already falls back to the
                            // session's mode, and a new pick made from inside apply is not wiped.
                            state->chosen.reset();
                            if (apply) apply(mode);
                        });
        return;
    }
    state_->chosen.reset();
    if (apply_) apply_(mode);
}

// Takes the session's facts by value and lays the presentation over them. Optional fields such as
// model, panel size and refresh replace the session's value only when present; name, status and
// the adapter flag are overwritten regardless.
HomeDisplayFacts homeDisplayFacts(HomeDisplayFacts facts, const HomePresentation& p) {
    switch (p.phase) {
        case PanelRowPhase::ready: facts.phase = PanelPhase::idle; break;
        case PanelRowPhase::connecting: facts.phase = PanelPhase::connecting; break;
        case PanelRowPhase::live: facts.phase = PanelPhase::streaming; break;
        case PanelRowPhase::leaving: facts.phase = PanelPhase::idle; break;
        case PanelRowPhase::problem: facts.phase = PanelPhase::problem; break;
    }
    // Leaving maps to the idle phase above, so this flag is what still makes the page count as
    // arriving and keeps its controls off.
    facts.waitingAtCable =
        p.phase == PanelRowPhase::leaving || (p.phase == PanelRowPhase::ready && p.onTheCable);
    facts.name = p.name;
    facts.statusLine = p.state;
    facts.thunderboltNotHolding = p.thunderboltNotHolding;
    if (p.model) facts.model = p.model;
    if (p.panelPixels) {
        facts.panelWidth = p.panelPixels->width;
        facts.panelHeight = p.panelPixels->height;
    }
    if (p.hertz) facts.refreshHz = double(*p.hertz);
    if (p.displayMode) facts.displayMode = p.displayMode;
    if (p.displaySettings) facts.snapshot = *p.displaySettings;
    facts.light.presentationFollows = p.nightShiftFollows;
    facts.light.presentationShowsWarmth = p.showsNightShiftWarmth;
    return facts;
}

DisplayMode HomeUseAsPick::shown(std::optional<DisplayMode> current) const {
    // With neither a waiting pick nor a known mode the segments show extend.
    return state_->chosen.value_or(current.value_or(DisplayMode::extend));
}

// Call it at each change of the controls: once a track exists, fill() takes its direction from the
// track and ignores its own `enabled` argument.
void HomeBrightnessFill::start(bool enabled, TWKitMotionMode mode, double nowMs) {
    if (mode == TWKitMotionMode::still) {
        // Without a track fill() gives 0 or 1 directly, which is the jump.
        track_.reset();
        return;
    }
    Track t;
    t.startMs = nowMs;
    t.draining = !enabled;
    if (mode == TWKitMotionMode::reduced) {
        t.timing = {TWKitCurve::inOut, 240};
    } else if (enabled) {
        t.delayMs = 300;
        t.timing = {TWKitCurve::out, 700};
    } else {
        t.timing = {TWKitCurve::soft, 400};
    }
    track_ = t;
}

double HomeBrightnessFill::fill(bool enabled, double nowMs) const {
    if (!track_) return enabled ? 1 : 0;
    const double elapsed = std::max(0.0, nowMs - track_->startMs);
    // During the delay the time passed in is negative: 100 ms into a 300 ms delay it is -200.
    const double p = easedProgress(track_->timing.curve, elapsed - track_->delayMs, track_->timing.milliseconds);
    return track_->draining ? 1 - p : p;
}

bool HomeBrightnessFill::moving(double nowMs) const {
    // The end is exclusive. Controls that come at 1000 ms with full motion move until just before
    // 2000 ms (300 delay plus 700); a drain begun then ends at 1400.
    return track_ && nowMs - track_->startMs < track_->delayMs + track_->timing.milliseconds;
}

// Automatic without room-light support shows as manual, because homeBrightnessFollowsChoices
// offers no room entry for such an iMac.
BrightnessRowModel::Follows homeBrightnessFollows(LightMode mode, bool supportsRoomLight) {
    using F = BrightnessRowModel::Follows;
    if (mode == LightMode::match) return F::thisMac;
    if (supportsRoomLight && mode == LightMode::automatic) return F::room;
    return F::manual;
}

std::vector<BrightnessRowModel::Follows> homeBrightnessFollowsChoices(bool supportsRoomLight) {
    using F = BrightnessRowModel::Follows;
    if (supportsRoomLight) return {F::manual, F::thisMac, F::room};
    return {F::manual, F::thisMac};
}

LightMode lightModeFor(BrightnessRowModel::Follows follows) {
    switch (follows) {
        case BrightnessRowModel::Follows::manual: return LightMode::manual;
        case BrightnessRowModel::Follows::thisMac: return LightMode::match;
        case BrightnessRowModel::Follows::room: return LightMode::automatic;
    }
    return LightMode::manual;
}

const char* followsTitleKey(BrightnessRowModel::Follows follows) {
    switch (follows) {
        case BrightnessRowModel::Follows::manual: return "sender.home.brightness_follows_manual";
        case BrightnessRowModel::Follows::thisMac: return "sender.home.brightness_follows_this_mac";
        case BrightnessRowModel::Follows::room: return "sender.home.brightness_follows_room";
    }
    return "sender.home.brightness_follows_manual";
}

std::string colourChoiceTitle(const ColourProfileChoice& choice, const std::optional<std::string>& customName,
                              DisplaySenderLanguage language) {
    using Kind = ColourProfileChoice::Kind;
    switch (choice.kind) {
        case Kind::displayP3: return text("sender.colour_profile.display_p3", language);
        case Kind::sRGB: return text("sender.colour_profile.srgb", language);
        case Kind::imac: return text("sender.colour_profile.imac", language);
        case Kind::customise: return text("sender.settings.profile_customize", language);
        // The title is the file name until a read has supplied a name, and stays so when the read
        // found none.
        case Kind::custom: return customName ? *customName : choice.customFile.filename().string();
    }
    return {};
}

}  // namespace tarnwick

namespace tarnwick {

// Call this with the current choice before handing in a read. A returned file is the caller's to
// read and pass to read(); an empty result means either that nothing changed or that the choice is
// no longer a custom file.
std::optional<std::filesystem::path> HomeCustomProfileName::choiceIs(const ColourProfileChoice& choice) {
    std::optional<std::filesystem::path> file;
    if (choice.kind == ColourProfileChoice::Kind::custom) file = choice.customFile;
    // The same file again keeps its name and asks for no second read.
    if (file == file_) return std::nullopt;
    file_ = file;
    name_.reset();
    return file;
}

void HomeCustomProfileName::read(const std::filesystem::path& file, std::optional<std::string> name) {
    // If the choice went from file A to file B while A was being read, A's name no longer matches
    // and is dropped. With no custom file chosen, file_ is empty and equals no path.
    if (file_ == file) name_ = std::move(name);
}

}  // namespace tarnwick

namespace tarnwick {

std::string arrangeNoteKey(std::optional<DisplaySide> fixed) {
    if (!fixed) return "sender.home.arrange_no_settings";
    // The side's toString text is the end of the key, so changing that text also needs matching
    // localization keys.
    return "sender.home.arrange_fixed_" + std::string(toString(*fixed));
}

std::string homePercentText(double level) {
    // Levels outside the range are clamped first: 1.3 gives "100%", -0.2 gives "0%", and 0.625
    // rounds up to "63%".
    const long percent = level <= 0 ? 0 : std::lround(std::min(level, 1.0) * 100);
    return std::to_string(percent) + "%";
}

}  // namespace tarnwick
