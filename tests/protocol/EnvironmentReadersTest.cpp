/*
 * Reads settings from environment variables, stored preferences, a switch file and backlight
 * files, and checks what each reader answers when the value is absent or unusable. For the scroll
 * copy setting the tests take the steps one by one: parsing a text, resolving the mode from its
 * sources, then the cached file read and its log lines. Variables, the log observer, the switch
 * cache and the knob registry outlive a single test, so the tests that change them reset them at
 * their end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

TEST(EnvironmentReadersTest, RefreshOverrideRange) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Both ends of the range count: 24 and 240 pass, 23.9 and 240.5 do not. The whole text must be
    // the number, so a leading space or a unit makes it unusable, and "nan" is refused as well.
    for (auto c : {Case{"24", 24.0}, Case{"240", 240.0}, Case{"59.94", 59.94}, Case{"23.9", std::nullopt},
                   Case{"240.5", std::nullopt}, Case{" 60", std::nullopt}, Case{"60Hz", std::nullopt},
                   Case{"", std::nullopt}, Case{"nan", std::nullopt}}) {
        Environment::set("TK_VD_HZ", c.text);
        EXPECT_EQ(virtualDisplayRefreshOverride(), c.expected) << c.text;
    }
    Environment::unset("TK_VD_HZ");
    EXPECT_EQ(virtualDisplayRefreshOverride(), std::nullopt);
}

TEST(EnvironmentReadersTest, IntegerReaders) {
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    // Signs and leading zeros are accepted, but exponents, trailing spaces and a lone sign are
    // not. Both 64-bit limits are read exactly; one past the upper limit gives no value instead of
    // wrapping or being clamped.
    for (auto c : {Case{"007", 7}, Case{"-0", 0}, Case{"+90", 90}, Case{"1e3", std::nullopt}, Case{"12 ", std::nullopt},
                   Case{"", std::nullopt}, Case{"-", std::nullopt}, Case{"9223372036854775807", INT64_MAX},
                   Case{"-9223372036854775808", INT64_MIN}, Case{"9223372036854775808", std::nullopt}}) {
        Environment::set("QD", c.text);
        EXPECT_EQ(environmentInteger("QD"), c.expected) << c.text;
    }
    Environment::unset("QD");
    EXPECT_EQ(environmentInteger("QD"), std::nullopt);
    // Zero and negative numbers are valid integers but no frame rate, so this reader drops them
    // where environmentInteger would return them.
    for (auto [text, expected] : std::vector<std::pair<const char*, std::optional<int64_t>>>{
             {"0", std::nullopt}, {"-5", std::nullopt}, {"+90", 90}}) {
        Environment::set("TK_SCK_FPS", text);
        EXPECT_EQ(screenCaptureFrameRateOverride(), expected) << text;
    }
    Environment::unset("TK_SCK_FPS");
}

TEST(EnvironmentReadersTest, BoolPreferencesDefaultToTrueAndIgnoreTexts) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_TRUE(sleepWithMacPreference(*defaults));
    defaults->set("app.tarnwick.preferences.sleepWithMac", false);
    EXPECT_FALSE(sleepWithMacPreference(*defaults));
    // This text replaces the false stored just before. Only a stored boolean counts, so the
    // preference falls back to true even though the text says "NO".
    defaults->set("app.tarnwick.preferences.sleepWithMac", "NO");
    EXPECT_TRUE(sleepWithMacPreference(*defaults));
    defaults->set("app.tarnwick.preferences.matchThisMacDisplayTone", false);
    EXPECT_FALSE(matchThisMacDisplayTonePreference(*defaults));
}

TEST(EnvironmentReadersTest, ScrollCopySwitchParsingAndResolution) {
    // The first argument is both the fallback and the ceiling. "Verify" stands for 2, with case
    // and surrounding whitespace ignored, but yields 1 under a ceiling of 1. An unknown word or no
    // text leaves the first argument as it is, and "on" cannot raise 0.
    EXPECT_EQ(parseScrollCopySwitch(2, std::string(" Verify \n")), 2);
    EXPECT_EQ(parseScrollCopySwitch(1, std::string(" Verify \n")), 1);
    EXPECT_EQ(parseScrollCopySwitch(2, std::string("off")), 0);
    EXPECT_EQ(parseScrollCopySwitch(2, std::string("fast")), 2);
    EXPECT_EQ(parseScrollCopySwitch(0, std::string("on")), 0);
    EXPECT_EQ(parseScrollCopySwitch(1, std::nullopt), 1);

    // A mode of 2 is turned off by the text "0" or by a false in the last argument. "00" is not
    // taken for "0", so the mode stays 2. A mode outside the known ones, such as 3, and a missing
    // mode both resolve to 0.
    EXPECT_EQ(resolveScrollCopyMode(2, std::nullopt, std::nullopt), 2);
    EXPECT_EQ(resolveScrollCopyMode(2, std::string("0"), std::nullopt), 0);
    EXPECT_EQ(resolveScrollCopyMode(2, std::nullopt, false), 0);
    EXPECT_EQ(resolveScrollCopyMode(2, std::string("00"), true), 2);
    EXPECT_EQ(resolveScrollCopyMode(3, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(resolveScrollCopyMode(std::nullopt, std::nullopt, std::nullopt), 0);
}

TEST(EnvironmentReadersTest, SwitchFileIsReadAtMostOnceASecondAndChangesAreLoggedOnce) {
    std::mutex m;
    std::vector<std::string> lines;
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) {
        std::lock_guard lock(m);
        if (text.find("[config] scrollCopy") != std::string::npos) lines.push_back(text);
    });
    // The times below are made up, so a read cached by an earlier test could otherwise answer for
    // them.
    resetScrollCopySwitchCache();
    const auto file = scrollCopySwitchFileURL();
    EXPECT_EQ(file, HomePaths::inHome("Library/Logs/Tarnwick.scrollcopy"));
    std::filesystem::remove(file);

    EXPECT_EQ(readScrollCopySwitchFile(100.0), std::nullopt);  // absent at first: nothing logged
    // An output stream does not create folders; without this the write below would fail silently.
    // The stream is a temporary, so the text is flushed and closed by the end of its statement.
    HomePaths::ensureDirectory(file.parent_path());
    std::ofstream(file) << "verify\n";
    EXPECT_EQ(readScrollCopySwitchFile(100.5), std::nullopt);  // cached within the second
    // Exactly one second after the read at 100.0 the file is read again. It has now appeared,
    // which gives the first log line.
    EXPECT_EQ(readScrollCopySwitchFile(101.0), "verify\n");
    EXPECT_EQ(readScrollCopySwitchFile(102.0), "verify\n");  // unchanged: no new line
    std::filesystem::remove(file);
    EXPECT_EQ(readScrollCopySwitchFile(101.5), std::nullopt);  // time went back: read again
    EXPECT_EQ(readScrollCopySwitchFile(103.0), std::nullopt);
    // The observer holds references to the mutex and the lines, so it must be taken off before
    // they go out of scope.
    Log::setObserver(nullptr);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[config] scrollCopy: switch file " + file.string() + " overrides the registry");
    EXPECT_EQ(lines[1], "[config] scrollCopy: switch file gone, the registry decides again");
    resetScrollCopySwitchCache();
}

TEST(EnvironmentReadersTest, KnobRegistryOverridesKeyAndSwitchPath) {
    EXPECT_EQ(scrollCopyDefaultsKey(), "app.tarnwick.preferences.scrollCopy");
    // The first function maps a knob to its preferences key, the second to a switch file path that
    // is taken relative to the home folder.
    setAutoConfigKnobRegistry({[](std::string_view knob) -> std::optional<std::string> {
                                   return knob == "scrollCopy" ? std::optional<std::string>("knob.scroll") : std::nullopt;
                               },
                               [](std::string_view) -> std::optional<std::string> { return "Library/Logs/x.switch"; }});
    EXPECT_EQ(scrollCopyDefaultsKey(), "knob.scroll");
    EXPECT_EQ(scrollCopySwitchFileURL(), HomePaths::inHome("Library/Logs/x.switch"));
    setAutoConfigKnobRegistry({});
}

TEST(EnvironmentReadersTest, SwitchNoteLines) {
    // The note remembers the last state seen and gives a line only when it changes. An unset state
    // counts as absent, so a first look that finds no file stays quiet.
    SwitchFileNote note{"scrollCopy", std::nullopt};
    EXPECT_EQ(note.logLine(false, "/p"), std::nullopt);
    EXPECT_TRUE(note.logLine(true, "/p").has_value());
    EXPECT_EQ(note.logLine(true, "/p"), std::nullopt);
    EXPECT_TRUE(note.logLine(false, "/p").has_value());
    EXPECT_EQ(note.logLine(false, "/p"), std::nullopt);
}

TEST(EnvironmentReadersTest, BacklightBrightness) {
    tarnwick::testing::TempDir dir;
    EXPECT_EQ(builtInDisplayBrightness(dir.path()), std::nullopt);  // no built-in panel
    std::filesystem::create_directories(dir / "intel_backlight");
    std::ofstream(dir / "intel_backlight" / "brightness") << "300\n";
    std::ofstream(dir / "intel_backlight" / "max_brightness") << "1200\n";
    EXPECT_DOUBLE_EQ(builtInDisplayBrightness(dir.path()).value(), 0.25);
    EXPECT_FALSE(virtualDisplaySupportsTransferFunction());
}
