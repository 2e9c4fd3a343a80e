/*
 * Checks the plain values behind the General and Advanced panes without building any widgets. The
 * add-on list is worked out from the sessions alone, and the general values are read from a source
 * of callbacks plus a defaults store. Both tests concentrate on missing data: no session, no
 * accepted version, no updater, no stored key.
 */
#include "ui/settings/SettingsPaneSource.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

// The result has at most one entry: the first session that reports Halvane, wherever it stands in
// the list. With 1.0 and 2.0 the answer is 1.0, so position decides and not the higher version. A
// reporting session without a version still gives an entry, with the version left empty.
TEST(AdvancedPaneValuesTest, TheSessionWithHalvaneIsPreferredOverTheFirst) {
    using S = SettingsSessionAddOns;
    struct Case {
        const char* name;
        std::vector<S> sessions;
        std::vector<SettingsAddOn> expected;
    };
    const Case cases[] = {
        {"no sessions", {}, {}},
        {"one without Halvane", {S{false, std::nullopt}}, {}},
        {"the second reports 2.1.0", {S{false, std::nullopt}, S{true, "2.1.0"}}, {{"Halvane", "2.1.0"}}},
        {"the first of two with Halvane", {S{true, "1.0"}, S{true, "2.0"}}, {{"Halvane", "1.0"}}},
        {"no accepted version", {S{true, std::nullopt}}, {{"Halvane", std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(AdvancedPaneValues::addOnsOf(c.sessions), c.expected) << c.name;
    EXPECT_EQ((SettingsAddOn{"Halvane", "2.1.0"}.title()), "Halvane 2.1.0");
    // Without a version the title is the bare name, with no trailing space.
    EXPECT_EQ((SettingsAddOn{"Halvane", std::nullopt}.title()), "Halvane");
}

TEST(GeneralPaneValuesTest, EmptySettingsWithoutTheUpdateWrapper) {
    auto defaults = UserDefaults::ephemeral();
    SettingsPaneSource source;  // nothing behind it: every switch off, no updater
    source.automaticallyChecksForUpdates.isOn = [] { return true; };  // unavailable wins
    // Supplies a last-check text on purpose: with no updater behind the source, the values must
    // drop it rather than pass it on.
    source.lastChecked = [](DisplaySenderLanguage) { return std::optional<std::string>("Last checked today"); };
    const auto v = GeneralPaneValues::read(source, *defaults);
    EXPECT_TRUE(v.showGarden);
    EXPECT_FALSE(v.updatesAvailable);
    EXPECT_FALSE(v.automaticallyChecksForUpdates);
    EXPECT_FALSE(v.canCheckForUpdates);
    EXPECT_EQ(v.lastChecked, std::nullopt);
    EXPECT_NE(v.productLine.find("1.0.2"), std::string::npos) << v.productLine;
    // The garden is shown while the key is absent, as checked above, so only an explicit false
    // hides it. The values are a snapshot, so the change is seen by reading again.
    defaults->set(GeneralPaneValues::kShowGardenKey, false);
    EXPECT_FALSE(GeneralPaneValues::read(source, *defaults).showGarden);
}

}  // namespace
}  // namespace tarnwick
