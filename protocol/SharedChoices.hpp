#pragma once
// The small choices the settings, the saved sessions, the hello and the views
// share. Each case is stored and sent as its case name; a text that names no
// case gives no value.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class DisplayCapturePreset {
    standard1440p,
    smooth1440p60,
    smooth1800p60,
    crisp2160p60,
    retina4k60,
    native5k,
    native5k60Experimental,
};
enum class DisplayCaptureSource { desktopMirror, extendedDesktop };
enum class DisplayMode { extend, mirror, imacOnly };
enum class LightMode { automatic, match, manual };  // stored as "auto", "match", "manual"
enum class DeepColour { off, sdr, hdr };
enum class InputControlRole { off, senderMaster, receiverMaster };
enum class InputGestureMode { native, relayToSlave };

std::string_view toString(DisplayCapturePreset value);
std::string_view toString(DisplayCaptureSource value);
std::string_view toString(DisplayMode value);
std::string_view toString(LightMode value);
std::string_view toString(DeepColour value);
std::string_view toString(InputControlRole value);
std::string_view toString(InputGestureMode value);

std::optional<DisplayCapturePreset> displayCapturePresetFromString(std::string_view text);
std::optional<DisplayCaptureSource> displayCaptureSourceFromString(std::string_view text);
std::optional<DisplayMode> displayModeFromString(std::string_view text);
std::optional<LightMode> lightModeFromString(std::string_view text);
std::optional<DeepColour> deepColourFromString(std::string_view text);
std::optional<InputControlRole> inputControlRoleFromString(std::string_view text);
std::optional<InputGestureMode> inputGestureModeFromString(std::string_view text);

// The choices a saved session stores by their text. Each gives its stored text
// (the case name) and is built back from it; areas with their own stored
// choices (the link kind) add their specialisation of storedChoiceFromText.
template <class T>
concept StoredChoice = requires(T value, std::string_view text) {
    { toString(value) } -> std::convertible_to<std::string_view>;
};
template <class T>
std::optional<T> storedChoiceFromText(std::string_view text);
template <>
std::optional<DisplayCapturePreset> storedChoiceFromText(std::string_view text);
template <>
std::optional<DisplayCaptureSource> storedChoiceFromText(std::string_view text);
template <>
std::optional<InputControlRole> storedChoiceFromText(std::string_view text);
template <>
std::optional<InputGestureMode> storedChoiceFromText(std::string_view text);
template <StoredChoice T>
std::string storedText(T value) {
    return std::string(toString(value));
}

// Every case in declaration order (all but DeepColour list their cases).
const std::array<DisplayCapturePreset, 7>& allDisplayCapturePresets();
const std::array<DisplayCaptureSource, 2>& allDisplayCaptureSources();
const std::array<DisplayMode, 3>& allDisplayModes();
const std::array<LightMode, 3>& allLightModes();
const std::array<InputControlRole, 3>& allInputControlRoles();
const std::array<InputGestureMode, 2>& allInputGestureModes();

// ---- capture presets

struct CapturePresetParameters {
    int width;
    int height;
    int frameRate;
    int refreshHz;
    int64_t bitRate;
    bool deepCaptureQueue;
    bool operator==(const CapturePresetParameters&) const = default;
};
CapturePresetParameters parameters(DisplayCapturePreset preset);

struct PresetTitle {
    std::string title;
    std::string detail;
    bool operator==(const PresetTitle&) const = default;
};
// Fixed texts, not localised.
PresetTitle titleAndDetail(DisplayCapturePreset preset);

// The frame rate asked of the screen capture for a preset; honours "TK_VD_HZ".
int screenCaptureFrameRate(DisplayCapturePreset preset);
// Same rule with the refresh override given (for callers that already read it).
int screenCaptureFrameRate(DisplayCapturePreset preset, std::optional<double> refreshOverride);

// ---- capture source

// The localisation key of the source's label.
std::string_view localizedTitleKey(DisplayCaptureSource source);

// ---- input role

// senderMaster is treated as off.
InputControlRole normalized(InputControlRole role);

// ---- light mode

struct LightModeTransition {
    std::optional<LightMode> newMode;          // empty: no change
    bool switchReceiverAutoBrightnessOff = false;
    bool operator==(const LightModeTransition&) const = default;
};
LightModeTransition transitionForManualBrightness(LightMode current, bool receiverOffersAutoBrightness,
                                                  bool receiverAutoBrightnessOn, bool fromSlider);

enum class ReportedAutoBrightness { on, off, unknown };
struct BrightnessReport {
    ReportedAutoBrightness autoBrightness;
    std::optional<double> secondsSinceUserChoice;  // empty: the user never chose
};
LightMode afterBrightnessReport(LightMode current, const std::optional<BrightnessReport>& report);

// ---- deep colour

// The key the automatic configuration's registry gives for its "deepColour"
// knob when it has one, else "app.tarnwick.preferences.deepColour".
std::string deepColourDefaultsKey();
std::string deepColourDefaultsKey(const std::optional<std::string>& knobRegistryKey);
inline constexpr std::string_view kDeepColourDefaultsKey = "app.tarnwick.preferences.deepColour";

DeepColour tileChoice(std::optional<int64_t> receiverTileDeep, const std::optional<std::string>& environmentDeep,
                      const std::optional<std::string>& configured);
DeepColour adjustedForDisplay(DeepColour choice, int bitsPerSample, double maximumPotentialComponentValue);

// ---- display tone

struct DisplayToneState {
    bool nightShift = false;
    bool trueTone = false;
    std::optional<double> strength;
    bool operator==(const DisplayToneState&) const = default;
};

}  // namespace tarnwick
