/*
 * Checks how an optional override text and a stored setting combine into one on/off answer, and
 * how trackpad choices are gathered through a lookup the caller passes in. Each case of the first
 * test gets its own ephemeral store, so no value leaks into the next. The second test replaces
 * real preferences with lambdas: one that finds nothing, then one backed by a map.
 */
#include <gtest/gtest.h>

#include <map>

#include "input/trackpad/TrackpadChoicesSync.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

TEST(TrackpadChoicesSync, TheOverridesWordsWinOverTheSetting) {
    struct Case {
        std::optional<std::string> override;
        bool setting;
        bool on;
    };
    // Override words match without regard to case or surrounding blanks: " Yes\n" turns a false
    // setting on and "OFF" turns a true one off. A word it does not know, such as "maybe", leaves
    // the setting in charge.
    const Case cases[] = {
        {" Yes\n", false, true}, {"OFF", true, false}, {"1", false, true}, {"no", true, false},
        {"maybe", true, true},   {"", false, false},   {std::nullopt, true, true}, {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.override.value_or("(none)"));
        auto defaults = UserDefaults::ephemeral();
        defaults->set(kSyncTrackpadChoicesKey, DefaultsValue(c.setting));
        EXPECT_EQ(trackpadChoicesSyncEnabled(*defaults, c.override), c.on);
    }
    EXPECT_FALSE(trackpadChoicesSyncEnabled(*UserDefaults::ephemeral(), std::nullopt)) << "absent is off";
}

TEST(TrackpadChoicesSync, TheFirstDomainWithANumberWinsElseTheDefaults) {
    const auto none = [](std::string_view, std::string_view) { return std::optional<int64_t>(); };
    const auto defaults = readTrackpadChoices(none);
    EXPECT_EQ((std::vector<int64_t>{defaults.clicking, defaults.dragging, defaults.dragLock, defaults.threeFingerDrag,
                                    defaults.naturalScroll}),
              (std::vector<int64_t>{1, 0, 0, 0, 1}));
    // Clicking has opposite values in two domains. The expected 0 shows that the Bluetooth
    // domain's 1 loses, and that a stored 0 counts as found. Dragging is only in the Bluetooth
    // domain, so its 1 shows the search going on past a domain without the key.
    const std::map<std::pair<std::string, std::string>, int64_t> stored = {
        {{"com.apple.AppleMultitouchTrackpad", "Clicking"}, 0},
        {{"com.apple.driver.AppleBluetoothMultitouch.trackpad", "Clicking"}, 1},
        {{"com.apple.driver.AppleBluetoothMultitouch.trackpad", "Dragging"}, 1},
        {{"", "com.apple.swipescrolldirection"}, 0},
    };
    const auto read = [&](std::string_view domain, std::string_view key) {
        auto it = stored.find({std::string(domain), std::string(key)});
        return it == stored.end() ? std::optional<int64_t>() : std::optional(it->second);
    };
    const auto c = readTrackpadChoices(read);
    EXPECT_EQ(c.clicking, 0);
    EXPECT_EQ(c.dragging, 1);
    EXPECT_EQ(c.dragLock, 0);
    EXPECT_EQ(c.naturalScroll, 0);
}

}  // namespace
}  // namespace tarnwick
