/*
 * Checks the choices both machines share: their text forms, the figures behind each capture
 * preset, and the rules that pick a light mode or colour depth. The rules are tested as plain
 * functions, with inputs given and the answer compared. The frame rate and the settings key also
 * depend on process-wide state, an environment variable and a knob registry, so the tests that
 * touch these put them back before they end.
 */
#include <gtest/gtest.h>

#include "platform/Environment.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/SharedChoices.hpp"

using namespace tarnwick;

TEST(SharedChoicesTest, CaseNamesRoundTripAndOtherTextsGiveNothing) {
    // Looping over the full lists means that a newly listed preset or light mode without a
    // matching text fails here.
    for (auto p : allDisplayCapturePresets()) EXPECT_EQ(displayCapturePresetFromString(toString(p)), p);
    for (auto m : allLightModes()) EXPECT_EQ(lightModeFromString(toString(m)), m);
    // The text differs from the enumerator's name, so it cannot be derived from the code's
    // spelling. Matching is also case-sensitive, as "Native5k" shows.
    EXPECT_EQ(toString(LightMode::automatic), "auto");
    EXPECT_EQ(displayCapturePresetFromString("native5k"), DisplayCapturePreset::native5k);
    EXPECT_EQ(displayCapturePresetFromString("Native5k"), std::nullopt);
    EXPECT_EQ(displayCapturePresetFromString(""), std::nullopt);
    EXPECT_EQ(inputControlRoleFromString("receiverMaster"), InputControlRole::receiverMaster);
    EXPECT_EQ(inputGestureModeFromString("relayToSlave"), InputGestureMode::relayToSlave);
    EXPECT_EQ(displayModeFromString("imacOnly"), DisplayMode::imacOnly);
    // senderMaster is still a known role, but normalizing turns it into off.
    EXPECT_EQ(normalized(InputControlRole::senderMaster), InputControlRole::off);
    EXPECT_EQ(normalized(InputControlRole::receiverMaster), InputControlRole::receiverMaster);
}

TEST(SharedChoicesTest, PresetParametersAndTitles) {
    EXPECT_EQ(parameters(DisplayCapturePreset::native5k), (CapturePresetParameters{5120, 2880, 48, 48, 120'000'000, true}));
    EXPECT_EQ(parameters(DisplayCapturePreset::standard1440p).deepCaptureQueue, false);
    EXPECT_EQ(titleAndDetail(DisplayCapturePreset::smooth1800p60), (PresetTitle{"Smooth+", "3200 \u00D7 1800 @ 60"}));
    EXPECT_EQ(titleAndDetail(DisplayCapturePreset::standard1440p).detail, "2560 \u00D7 1440");
}

TEST(SharedChoicesTest, ScreenCaptureFrameRate) {
    // Cleared first, so a value set in the shell that runs the tests cannot change the defaults
    // expected below.
    Environment::unset("TK_VD_HZ");
    std::vector<int> rates;
    for (auto p : allDisplayCapturePresets()) rates.push_back(screenCaptureFrameRate(p));
    EXPECT_EQ(rates, (std::vector<int>{30, 120, 120, 120, 120, 96, 120}));
    // The value is rounded before it is doubled: 89.6 becomes 90 and then 180, for each preset.
    // 89.4 rounds to 89, which is too low to count, so the preset's own rate returns.
    Environment::set("TK_VD_HZ", "89.6");
    for (auto p : allDisplayCapturePresets()) EXPECT_EQ(screenCaptureFrameRate(p), 180);
    Environment::set("TK_VD_HZ", "89.4");
    EXPECT_EQ(screenCaptureFrameRate(DisplayCapturePreset::standard1440p), 30);
    EXPECT_EQ(screenCaptureFrameRate(DisplayCapturePreset::native5k), 96);
    Environment::set("TK_VD_HZ", "120");
    EXPECT_EQ(screenCaptureFrameRate(DisplayCapturePreset::retina4k60), 240);
    Environment::unset("TK_VD_HZ");
}

TEST(SharedChoicesTest, ManualBrightnessTransitions) {
    using L = LightMode;
    EXPECT_EQ(transitionForManualBrightness(L::automatic, false, false, false), (LightModeTransition{L::manual, false}));
    // In match mode the fourth argument decides whether a manual change switches to manual. In
    // manual mode no new mode is given, and the second argument decides whether the result's flag
    // is set.
    EXPECT_EQ(transitionForManualBrightness(L::match, true, true, false), LightModeTransition{});
    EXPECT_EQ(transitionForManualBrightness(L::match, true, true, true), (LightModeTransition{L::manual, false}));
    EXPECT_EQ(transitionForManualBrightness(L::manual, true, true, false), (LightModeTransition{std::nullopt, true}));
    EXPECT_EQ(transitionForManualBrightness(L::manual, false, true, false), LightModeTransition{});
}

TEST(SharedChoicesTest, BrightnessReports) {
    using L = LightMode;
    using R = ReportedAutoBrightness;
    // A report with 2.0 in its second field is held back, while one with 3.0 or with no number is
    // acted on. Match mode, an unknown state and a missing report leave the mode alone.
    EXPECT_EQ(afterBrightnessReport(L::manual, BrightnessReport{R::on, 2.0}), L::manual);
    EXPECT_EQ(afterBrightnessReport(L::manual, BrightnessReport{R::on, 3.0}), L::automatic);
    EXPECT_EQ(afterBrightnessReport(L::manual, BrightnessReport{R::on, std::nullopt}), L::automatic);
    EXPECT_EQ(afterBrightnessReport(L::automatic, BrightnessReport{R::off, 1.0}), L::automatic);
    EXPECT_EQ(afterBrightnessReport(L::automatic, BrightnessReport{R::off, std::nullopt}), L::manual);
    EXPECT_EQ(afterBrightnessReport(L::match, BrightnessReport{R::off, std::nullopt}), L::match);
    EXPECT_EQ(afterBrightnessReport(L::manual, BrightnessReport{R::unknown, std::nullopt}), L::manual);
    EXPECT_EQ(afterBrightnessReport(L::automatic, std::nullopt), L::automatic);
}

TEST(SharedChoicesTest, DeepColourChoices) {
    using D = DeepColour;
    // Without a 1 in the first argument the answer is off, whatever the texts say. Otherwise the
    // second argument goes before the third, upper and lower case are alike, an unknown text is
    // passed over, and sdr is the fallback.
    EXPECT_EQ(tileChoice(0, "hdr", "hdr"), D::off);
    EXPECT_EQ(tileChoice(std::nullopt, std::nullopt, "hdr"), D::off);
    EXPECT_EQ(tileChoice(1, "HDR", "off"), D::hdr);
    EXPECT_EQ(tileChoice(1, "loud", "Off"), D::off);
    EXPECT_EQ(tileChoice(1, std::nullopt, std::nullopt), D::sdr);
    EXPECT_EQ(tileChoice(1, std::nullopt, "bogus"), D::sdr);
    EXPECT_EQ(adjustedForDisplay(D::hdr, 8, 1.0), D::hdr);
    // sdr turns into hdr only with 8 and 1.0 together; 16 or 2.0 alone keeps it.
    EXPECT_EQ(adjustedForDisplay(D::sdr, 8, 1.0), D::hdr);
    EXPECT_EQ(adjustedForDisplay(D::sdr, 16, 1.0), D::sdr);
    EXPECT_EQ(adjustedForDisplay(D::sdr, 8, 2.0), D::sdr);
    EXPECT_EQ(deepColourDefaultsKey(), "app.tarnwick.preferences.deepColour");
    EXPECT_EQ(deepColourDefaultsKey("knob.key"), "knob.key");
    // The registry is global. While it is set, its name for the knob replaces the built-in key,
    // and the empty registry set afterwards keeps this from reaching other tests.
    setAutoConfigKnobRegistry({[](std::string_view knob) -> std::optional<std::string> {
                                   return knob == "deepColour" ? std::optional<std::string>("knob.deep") : std::nullopt;
                               },
                               nullptr});
    EXPECT_EQ(deepColourDefaultsKey(), "knob.deep");
    setAutoConfigKnobRegistry({});
    EXPECT_EQ(storedText(DisplayCapturePreset::retina4k60), "retina4k60");
    EXPECT_EQ(storedChoiceFromText<InputGestureMode>("native"), InputGestureMode::native);
    EXPECT_EQ(storedChoiceFromText<DisplayCaptureSource>("desktop"), std::nullopt);
    EXPECT_EQ(localizedTitleKey(DisplayCaptureSource::extendedDesktop), "sender.source.extended_desktop");
}
