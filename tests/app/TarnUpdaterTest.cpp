/*
 * Pins how version strings are ordered, which feed addresses are accepted and which feed the beta
 * setting selects. The setting lives in a UserDefaults store; each test that needs one makes its
 * own ephemeral store, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "app/TarnUpdater.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

// Fields compare as numbers, so 1.2 is older than 1.10 because 2 < 10. Missing fields count as
// zero: 1.2 and 1.2.0 tie, yet 1 is older than 1.0.1. A version with an empty, negative or
// lettered field is not older than anything listed here, even 9.
TEST(TarnUpdater, VersionComparison) {
    const struct {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {
        {"1.2", "1.10", true},      {"1.10", "1.2", false},    {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"2.0-beta", "2.0", false}, {"2.0-beta", "2.1", true}, {"1.2a", "9", false},    {"1..2", "9", false},
        {"0.9", "1", true},         {"+1.2", "1.3", true},     {"", "1", false},        {"1", "1.0.1", true},
        {"1.-2", "3", false},       {"118", "120", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isVersionOlder(c.a, c.b), c.older) << c.a << " vs " << c.b;
}

TEST(TarnUpdater, FeedAddresses) {
    for (const char* ok : {"https://example.com/feed.xml", "HTTPS://example.com/x"})
        EXPECT_TRUE(isUsableFeedAddress(ok));
    for (const char* bad : {"http://example.com/feed", "https://", "", "ftp://example.com", "https:///path"})
        EXPECT_FALSE(isUsableFeedAddress(bad)) << bad;

    auto defaults = UserDefaults::ephemeral();
    UpdateChannels channels(defaults, {"https://example.com/stable", "https://example.com/beta"});
    EXPECT_EQ(channels.feedAddress(), "https://example.com/stable");
    EXPECT_TRUE(channels.allowedChannels().empty());
    // Set after `channels` was built: the next call must read the store again.
    defaults->set(UpdateChannels::kBetaBuildsKey, DefaultsValue(true));
    EXPECT_EQ(channels.feedAddress(), "https://example.com/beta");
    EXPECT_EQ(channels.allowedChannels(), std::set<std::string>{"beta"});
    // The beta flag is still on, but an http address is refused, so the stable one is used.
    UpdateChannels unusableBeta(defaults, {"https://example.com/stable", "http://example.com/beta"});
    EXPECT_EQ(unusableBeta.feedAddress(), "https://example.com/stable");
    EXPECT_EQ(UpdateChannels(defaults, {"", ""}).feedAddress(), std::nullopt);
}

TEST(TarnUpdater, StandInNeverChecksAndAnnouncesOnlyRealChanges) {
    auto defaults = UserDefaults::ephemeral();
    TarnUpdater updater(defaults, {"https://example.com/stable", ""});
    EXPECT_FALSE(updater.isAvailable());
    EXPECT_FALSE(updater.canCheckForUpdates.get());
    int announced = 0;
    updater.willChange = [&] { ++announced; };
    // An unset key already reads as off, so this neither announces nor writes the key.
    updater.setBetaBuildsEnabled(false);
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(defaults->contains(UpdateChannels::kBetaBuildsKey));
    updater.setBetaBuildsEnabled(true);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(updater.betaBuildsEnabled());
}

}  // namespace
}  // namespace tarnwick
