/*
 * Holds the fixed facts and small decision rules behind the choices that the program shares: their
 * names as text, the figures of each capture preset, the light mode changes and the deep colour
 * choice. One table per enum drives its conversion to text and back, and the lists of cases are
 * built from those tables too. The rules are plain functions of their arguments. Where a value
 * comes from the environment or the knob registry, a thin overload fetches it and passes it to one
 * that takes it as an argument, so the rule can be run with chosen values.
 */
#include "protocol/SharedChoices.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "protocol/EnvironmentReaders.hpp"

namespace tarnwick {

namespace {

// N is written by hand at each table. Too many rows fail to compile, but too few leave spare
// entries with a zero enum value and an empty name, which valueIn would then match against empty
// text.
template <class E, size_t N>
using NameTable = std::array<std::pair<E, std::string_view>, N>;

// Returns an empty view for a value that isn't in the table. The views point at string literals,
// so callers may keep them.
template <class E, size_t N>
std::string_view nameIn(const NameTable<E, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return {};
}

// The match is exact and case-sensitive: "hdr" is found and "HDR" isn't. Callers that accept any
// case must lower the text first, as tileChoice does.
template <class E, size_t N>
std::optional<E> valueIn(const NameTable<E, N>& table, std::string_view text) {
    for (const auto& [v, name] : table)
        if (name == text) return v;
    return std::nullopt;
}

// Keeps the order of the rows, so reordering a table also reorders the list its "all" function
// returns.
template <class E, size_t N>
std::array<E, N> casesOf(const NameTable<E, N>& table) {
    std::array<E, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = table[i].first;
    return out;
}

constexpr NameTable<DisplayCapturePreset, 7> kPresets{{
    {DisplayCapturePreset::standard1440p, "standard1440p"},
    {DisplayCapturePreset::smooth1440p60, "smooth1440p60"},
    {DisplayCapturePreset::smooth1800p60, "smooth1800p60"},
    {DisplayCapturePreset::crisp2160p60, "crisp2160p60"},
    {DisplayCapturePreset::retina4k60, "retina4k60"},
    {DisplayCapturePreset::native5k, "native5k"},
    {DisplayCapturePreset::native5k60Experimental, "native5k60Experimental"},
}};
constexpr NameTable<DisplayCaptureSource, 2> kSources{{
    {DisplayCaptureSource::desktopMirror, "desktopMirror"},
    {DisplayCaptureSource::extendedDesktop, "extendedDesktop"},
}};
constexpr NameTable<DisplayMode, 3> kModes{{
    {DisplayMode::extend, "extend"},
    {DisplayMode::mirror, "mirror"},
    {DisplayMode::imacOnly, "imacOnly"},
}};
// The text for automatic is "auto", unlike its enumerator, so the two can't be derived from each
// other.
constexpr NameTable<LightMode, 3> kLightModes{{
    {LightMode::automatic, "auto"},
    {LightMode::match, "match"},
    {LightMode::manual, "manual"},
}};
constexpr NameTable<DeepColour, 3> kDeepColours{{
    {DeepColour::off, "off"},
    {DeepColour::sdr, "sdr"},
    {DeepColour::hdr, "hdr"},
}};
constexpr NameTable<InputControlRole, 3> kRoles{{
    {InputControlRole::off, "off"},
    {InputControlRole::senderMaster, "senderMaster"},
    {InputControlRole::receiverMaster, "receiverMaster"},
}};
constexpr NameTable<InputGestureMode, 2> kGestures{{
    {InputGestureMode::native, "native"},
    {InputGestureMode::relayToSlave, "relayToSlave"},
}};

std::string lowered(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // above 127 would become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace

std::string_view toString(DisplayCapturePreset v) { return nameIn(kPresets, v); }
std::string_view toString(DisplayCaptureSource v) { return nameIn(kSources, v); }
std::string_view toString(DisplayMode v) { return nameIn(kModes, v); }
std::string_view toString(LightMode v) { return nameIn(kLightModes, v); }
std::string_view toString(DeepColour v) { return nameIn(kDeepColours, v); }
std::string_view toString(InputControlRole v) { return nameIn(kRoles, v); }
std::string_view toString(InputGestureMode v) { return nameIn(kGestures, v); }

std::optional<DisplayCapturePreset> displayCapturePresetFromString(std::string_view t) { return valueIn(kPresets, t); }
std::optional<DisplayCaptureSource> displayCaptureSourceFromString(std::string_view t) { return valueIn(kSources, t); }
std::optional<DisplayMode> displayModeFromString(std::string_view t) { return valueIn(kModes, t); }
std::optional<LightMode> lightModeFromString(std::string_view t) { return valueIn(kLightModes, t); }
std::optional<DeepColour> deepColourFromString(std::string_view t) { return valueIn(kDeepColours, t); }
std::optional<InputControlRole> inputControlRoleFromString(std::string_view t) { return valueIn(kRoles, t); }
std::optional<InputGestureMode> inputGestureModeFromString(std::string_view t) { return valueIn(kGestures, t); }

// The list is built once, on the first call, and lives as long as the process, so the returned
// reference stays valid. The functions below work the same way.
const std::array<DisplayCapturePreset, 7>& allDisplayCapturePresets() {
    static const auto all = casesOf(kPresets);
    return all;
}
const std::array<DisplayCaptureSource, 2>& allDisplayCaptureSources() {
    static const auto all = casesOf(kSources);
    return all;
}
const std::array<DisplayMode, 3>& allDisplayModes() {
    static const auto all = casesOf(kModes);
    return all;
}
const std::array<LightMode, 3>& allLightModes() {
    static const auto all = casesOf(kLightModes);
    return all;
}
const std::array<InputControlRole, 3>& allInputControlRoles() {
    static const auto all = casesOf(kRoles);
    return all;
}
const std::array<InputGestureMode, 2>& allInputGestureModes() {
    static const auto all = casesOf(kGestures);
    return all;
}

// The one source of capture sizes; makeHello takes the width and height it announces from here.
// The detail texts in titleAndDetail repeat the sizes by hand, so change both together.
CapturePresetParameters parameters(DisplayCapturePreset preset) {
    switch (preset) {
    case DisplayCapturePreset::standard1440p: return {2560, 1440, 30, 60, 36'000'000, false};
    case DisplayCapturePreset::smooth1440p60: return {2560, 1440, 60, 60, 52'000'000, true};
    case DisplayCapturePreset::smooth1800p60: return {3200, 1800, 60, 60, 78'000'000, true};
    case DisplayCapturePreset::crisp2160p60: return {3840, 2160, 60, 60, 105'000'000, true};
    case DisplayCapturePreset::retina4k60: return {4096, 2304, 60, 60, 120'000'000, true};
    case DisplayCapturePreset::native5k: return {5120, 2880, 48, 48, 120'000'000, true};
    case DisplayCapturePreset::native5k60Experimental: return {5120, 2880, 60, 60, 150'000'000, true};
    }
    // Reached only by a value outside the enum, such as one made by a cast. It repeats the
    // standard1440p row.
    return {2560, 1440, 30, 60, 36'000'000, false};
}

// The titles are more than labels: makeHello sends them as capturePreset, so a new wording changes
// the message too.
PresetTitle titleAndDetail(DisplayCapturePreset preset) {
    switch (preset) {
    case DisplayCapturePreset::standard1440p: return {"Standard", "2560 × 1440"};
    case DisplayCapturePreset::smooth1440p60: return {"Smooth", "2560 × 1440 @ 60"};
    case DisplayCapturePreset::smooth1800p60: return {"Smooth+", "3200 × 1800 @ 60"};
    case DisplayCapturePreset::crisp2160p60: return {"Crisp", "3840 × 2160 @ 60"};
    case DisplayCapturePreset::retina4k60: return {"Retina 4K", "4096 × 2304 @ 60"};
    case DisplayCapturePreset::native5k: return {"5K", "5120 × 2880 @ 48"};
    case DisplayCapturePreset::native5k60Experimental: return {"5K 60 Experimental", "5120 × 2880 @ 60"};
    }
    return {};
}

int screenCaptureFrameRate(DisplayCapturePreset preset) {
    return screenCaptureFrameRate(preset, virtualDisplayRefreshOverride());
}

int screenCaptureFrameRate(DisplayCapturePreset preset, std::optional<double> refreshOverride) {
    // Without an override neither 48 nor 60 reaches the threshold below, so the preset alone then
    // decides the result: 30, 96 or 120.
    double hz = refreshOverride.value_or(preset == DisplayCapturePreset::native5k ? 48.0 : 60.0);
    const long rounded = std::lround(hz);  // halves away from zero
    // The rounded rate is what is compared. An override of 89.4 becomes 89 and takes the preset's
    // fixed figure, while 89.5 becomes 90 and returns 180.
    if (rounded < 90) {
        switch (preset) {
        case DisplayCapturePreset::standard1440p: return 30;
        case DisplayCapturePreset::native5k: return 96;
        default: return 120;
        }
    }
    // From 90 up the preset no longer matters: an override of 120 gives 240 even for
    // standard1440p.
    return static_cast<int>(rounded * 2);
}

std::string_view localizedTitleKey(DisplayCaptureSource source) {
    return source == DisplayCaptureSource::desktopMirror ? "sender.source.desktop_mirror"
                                                         : "sender.source.extended_desktop";
}

// Folds senderMaster into off, so code that works with the result has just off and receiverMaster
// to deal with.
InputControlRole normalized(InputControlRole role) {
    return role == InputControlRole::senderMaster ? InputControlRole::off : role;
}

// Says what a manual brightness change does to the light mode. Automatic gives way to manual at
// once. Match does so only when the change came from the slider; otherwise the empty transition
// leaves things alone. In manual the mode stays, and the flag is set only if both offers and on
// are true.
LightModeTransition transitionForManualBrightness(LightMode current, bool offers, bool on, bool fromSlider) {
    switch (current) {
    case LightMode::automatic: return {LightMode::manual, false};
    case LightMode::match: return fromSlider ? LightModeTransition{LightMode::manual, false} : LightModeTransition{};
    case LightMode::manual: return {std::nullopt, offers && on};
    }
    return {};
}

// Lets the mode follow the auto-brightness state that a report gives, unless the user has just
// made a choice. Match is never changed by a report, and neither is a mode for which the state is
// missing or unknown.
LightMode afterBrightnessReport(LightMode current, const std::optional<BrightnessReport>& report) {
    if (!report || current == LightMode::match) return current;
    if (report->autoBrightness == ReportedAutoBrightness::unknown) return current;
    // A choice counts as recent from 0 up to, but not including, 3 seconds. A missing or negative
    // age counts as not recent.
    const bool recentChoice = report->secondsSinceUserChoice && *report->secondsSinceUserChoice >= 0 &&
                              *report->secondsSinceUserChoice < 3.0;
    const bool on = report->autoBrightness == ReportedAutoBrightness::on;
    // With the state on, manual holds at 1.5 seconds after a choice and turns automatic at 3.0.
    // The next line mirrors this: automatic with the state off holds at 1.5 and turns manual at
    // 3.0. The delay stops a report that is behind the user's choice from undoing it.
    if (current == LightMode::manual) return on && !recentChoice ? LightMode::automatic : LightMode::manual;
    return !on && !recentChoice ? LightMode::manual : LightMode::automatic;
}

// These specialisations forward to the parsers above, so stored text follows the same exact
// matching and unknown text gives nothing.
template <>
std::optional<DisplayCapturePreset> storedChoiceFromText(std::string_view t) { return displayCapturePresetFromString(t); }
template <>
std::optional<DisplayCaptureSource> storedChoiceFromText(std::string_view t) { return displayCaptureSourceFromString(t); }
template <>
std::optional<InputControlRole> storedChoiceFromText(std::string_view t) { return inputControlRoleFromString(t); }
template <>
std::optional<InputGestureMode> storedChoiceFromText(std::string_view t) { return inputGestureModeFromString(t); }

std::string deepColourDefaultsKey() {
    const auto registry = autoConfigKnobRegistry();
    // defaultsKey is itself a callable that may be unset, so it is tested before the call. Without
    // it the overload below falls back to the built-in key.
    return deepColourDefaultsKey(registry.defaultsKey ? registry.defaultsKey("deepColour") : std::nullopt);
}

std::string deepColourDefaultsKey(const std::optional<std::string>& knobRegistryKey) {
    // An empty key counts as no key, so the result is never an empty string taken from the
    // registry.
    if (knobRegistryKey && !knobRegistryKey->empty()) return *knobRegistryKey;
    return std::string(kDeepColourDefaultsKey);
}

// Picks the deep colour in order of precedence: environment, then configured value, then sdr. Text
// that isn't a known name is passed over rather than treated as off, so "yes" in the environment
// with "off" configured gives off, and "HDR" in the environment gives hdr.
DeepColour tileChoice(std::optional<int64_t> receiverTileDeep, const std::optional<std::string>& environmentDeep,
                      const std::optional<std::string>& configured) {
    // The receiver's figure comes first: if it is missing or below 1, neither setting can turn
    // deep colour on.
    if (!receiverTileDeep || *receiverTileDeep < 1) return DeepColour::off;
    if (environmentDeep)
        if (auto v = deepColourFromString(lowered(*environmentDeep))) return *v;
    if (configured)
        if (auto v = deepColourFromString(lowered(*configured))) return *v;
    return DeepColour::sdr;
}

DeepColour adjustedForDisplay(DeepColour choice, int bitsPerSample, double maximumPotentialComponentValue) {
    // Only sdr depends on the display figures; off and hdr are returned as they came.
    if (choice != DeepColour::sdr) return choice;
    if (bitsPerSample >= 16 || maximumPotentialComponentValue > 1.0) return DeepColour::sdr;
    return DeepColour::hdr;
}

}  // namespace tarnwick
