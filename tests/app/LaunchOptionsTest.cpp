/*
 * Pins how launch arguments are read: modes that answer with an exit status, and the beta channel
 * switch, whose value ends up in the stored defaults. The mode functions give an empty result when
 * the arguments do not ask for them, which keeps status 0 apart from "not asked". The flag tests
 * build FeatureFlags over ephemeral defaults made afresh, so no stored value carries over between
 * cases. The suite test at the end works on a real file under the preferences folder instead.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/FeatureFlags.hpp"
#include "app/LaunchModes.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchModes, PermissionStatusLineHasTheThreeValuesInOrder) {
    EXPECT_EQ(permissionStatusLine(true, false, true),
              "TK_PERMISSION_STATUS:screen_recording=1:accessibility=0:input_monitoring=1");
    EXPECT_EQ(permissionStatusLine(false, true, false),
              "TK_PERMISSION_STATUS:screen_recording=0:accessibility=1:input_monitoring=0");
}

TEST(LaunchModes, PermissionStatusAnswersOnlyWhenAsked) {
    // The flag counts at any position, even as the first element or after a URL, unlike the beta
    // channel's argument, which is not looked for in the first place.
    for (const Args& args : {Args{"tarnwick", "--permission-status"}, Args{"--permission-status"},
                             Args{"tarnwick", "tarnwick://about", "--permission-status"}}) {
        std::ostringstream out;
        EXPECT_EQ(printPermissionStatusIfAsked(args, out), 0);
        EXPECT_EQ(out.str(), "TK_PERMISSION_STATUS:screen_recording=1:accessibility=1:input_monitoring=1\n");
    }
    std::ostringstream out;
    // Only the bare flag asks; with a value attached nothing is printed and the result is empty.
    EXPECT_FALSE(printPermissionStatusIfAsked({"tarnwick", "--permission-status=1"}, out));
    EXPECT_TRUE(out.str().empty());
}

TEST(LaunchModes, OnlyACompleteWatchdogRequestIsAnswered) {
    // With no recovery marker under the test's home nothing is owed: status 0 at once.
    for (const char* pid : {"812", "+812", "-3"})
        EXPECT_EQ(imacOnlyWatchdogMain({"tarnwick", "--imac-only-watchdog", pid}), 0) << pid;
    // The number must directly follow the flag, be whole and fit: 4294967296 is 2^32, one more
    // than 32 unsigned bits hold, and "1 2" has text left over after the 1. In the last case the
    // flag stands where the program path belongs, so 812 is not read.
    for (const Args& args :
         {Args{"tarnwick"}, Args{"tarnwick", "--imac-only-watchdog"}, Args{"tarnwick", "--imac-only-watchdog", "abc"},
          Args{"tarnwick", "--imac-only-watchdog", "4294967296"}, Args{"tarnwick", "--imac-only-watchdog", "1 2"},
          Args{"--imac-only-watchdog", "812"}}) {
        EXPECT_FALSE(imacOnlyWatchdogMain(args)) << args.size();
    }
}

TEST(FeatureFlags, LaunchArgumentValues) {
    // An empty text means the argument is there without a value; nullopt means it is absent. A
    // following "--connect" is the next option, not the value.
    const struct {
        Args args;
        std::optional<std::string> value;
    } cases[] = {
        {{"tarnwick"}, std::nullopt},
        {{"tarnwick", "--beta-channel"}, ""},
        {{"tarnwick", "--beta-channel", "--connect"}, ""},
        {{"tarnwick", "--beta-channel", "off"}, "off"},
        {{"tarnwick", "--beta-channel=0"}, "0"},
        {{"tarnwick", "--beta-channel="}, ""},
        {{"--beta-channel", "on"}, std::nullopt},  // the program path never counts
        {{"tarnwick", "--beta-channelx"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launchArgumentValue("beta-channel", c.args), c.value);
}

TEST(FeatureFlags, SwitchValues) {
    // Case and surrounding white space do not matter. Any text outside the four accepted words is
    // off, the empty one included.
    for (const char* on : {"on", "1", "yes", "true", " YES ", "\tTrue\n"}) EXPECT_TRUE(parseSwitchValue(on)) << on;
    for (const char* off : {"off", "0", "maybe", "no", "", "y"}) EXPECT_FALSE(parseSwitchValue(off)) << off;
}

TEST(FeatureFlags, LaunchArgumentSwitchesAndPersistsTheChannel) {
    // `present` is the expected return value, which is true for "off" as well. An empty value
    // turns the channel on although parseSwitchValue("") is false, so a bare flag has to be
    // handled before the text is parsed.
    const struct {
        Args args;
        bool present;
        bool enabled;
    } cases[] = {
        {{"tarnwick", "--beta-channel"}, true, true},
        {{"tarnwick", "--beta-channel", "--connect"}, true, true},
        {{"tarnwick", "--beta-channel", "off"}, true, false},
        {{"tarnwick", "--beta-channel=maybe"}, true, false},
        {{"tarnwick", "--beta-channel", " YES "}, true, true},
        {{"tarnwick", "--beta-channel="}, true, true},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::ephemeral();
        // Seeded with the opposite of what is expected, so a case that changes nothing fails.
        defaults->set(FeatureFlags::kBetaChannelKey, DefaultsValue(!c.enabled));
        FeatureFlags flags(defaults);
        EXPECT_EQ(flags.applyLaunchArguments(c.args), c.present);
        EXPECT_EQ(flags.betaChannelEnabled.get(), c.enabled);
        EXPECT_EQ(defaults->storedBool(FeatureFlags::kBetaChannelKey), c.enabled);
    }
}

TEST(FeatureFlags, WithoutTheArgumentTheStoredValueAppliesAndAnEqualValueStoresNothing) {
    auto defaults = UserDefaults::ephemeral();
    defaults->set(FeatureFlags::kBetaChannelKey, DefaultsValue(true));
    FeatureFlags flags(defaults);
    EXPECT_FALSE(flags.applyLaunchArguments({"tarnwick", "--connect"}));
    EXPECT_TRUE(flags.betaChannelEnabled.get());

    int published = 0;
    auto sub = flags.betaChannelEnabled.subscribe([&](bool) { ++published; });
    // The key is removed while the flag in memory stays true. Setting true again is then compared
    // with the memory value, and a needless write would show as the key coming back.
    defaults->removeObject(FeatureFlags::kBetaChannelKey);
    flags.setBetaChannelEnabled(true);
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(defaults->contains(FeatureFlags::kBetaChannelKey));
    flags.setBetaChannelEnabled(false);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(defaults->storedBool(FeatureFlags::kBetaChannelKey), false);
}

}  // namespace
}  // namespace tarnwick

#include <regex>

#include "app/TestHostDefaults.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick {
namespace {

TEST(TestHostDefaults, OneSuitePerProcessInItsOwnFile) {
    EXPECT_TRUE(std::regex_match(
        testHostSuiteName(),
        std::regex(R"(TestHostShared\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})")));
    // Addresses are compared, not texts: a name generated anew on each call would split one
    // process over several files.
    EXPECT_EQ(&testHostSuiteName(), &testHostSuiteName());
    auto defaults = testHostDefaults();
    EXPECT_EQ(defaults, testHostDefaults());
    // The file is looked for right after this set, with no flush in between.
    defaults->set("app.tarnwick.preferences.language", "italian");
    EXPECT_EQ(defaults->file(), HomePaths::preferences() / (testHostSuiteName() + ".json"));
    EXPECT_TRUE(std::filesystem::exists(*defaults->file()));
}

}  // namespace
}  // namespace tarnwick
