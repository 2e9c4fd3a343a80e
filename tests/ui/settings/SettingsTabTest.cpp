/*
 * Checks how the chosen settings pane is remembered. SettingsRequests takes its first pane from a
 * UserDefaults store and writes each later choice back as a word, which settingsTabFromString and
 * toString convert. The tests use ephemeral stores, so no case sees another's values.
 */
#include "ui/settings/SettingsTab.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

TEST(SettingsRequestsTest, OnlyAStoredAdvancedOpensAdvancedAndNothingIsWrittenUntilAPaneIsChosen) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        SettingsTab expected;
    };
    const Case cases[] = {
        {"advanced", DefaultsValue(std::string("advanced")), SettingsTab::advanced},
        {"general", DefaultsValue(std::string("general")), SettingsTab::general},
        {"empty", DefaultsValue(std::string()), SettingsTab::general},
        {"none", std::nullopt, SettingsTab::general},
        {"capitalised", DefaultsValue(std::string("Advanced")), SettingsTab::general},
        {"number", DefaultsValue(int64_t(7)), SettingsTab::general},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::ephemeral();
        if (c.stored) defaults->set(SettingsRequests::kSelectedPaneKey, *c.stored);
        // Read before SettingsRequests exists, so the comparison below also catches a tidied
        // value: the number 7 has to stay 7, not become "general".
        const auto before = defaults->value(SettingsRequests::kSelectedPaneKey);
        SettingsRequests requests(defaults);
        EXPECT_EQ(requests.selected.get(), c.expected) << c.name;
        EXPECT_EQ(defaults->value(SettingsRequests::kSelectedPaneKey), before) << c.name << ": nothing written";
    }
}

TEST(SettingsRequestsTest, EveryChoiceIsStoredAndReadByTheNextRequests) {
    auto defaults = UserDefaults::ephemeral();
    {
        // This object is gone before the final check, so the next one can know the pane only from
        // the store.
        SettingsRequests requests(defaults);
        requests.selected.set(SettingsTab::advanced);
        EXPECT_EQ(defaults->stringForKey(SettingsRequests::kSelectedPaneKey), "advanced");
        requests.selected.set(SettingsTab::general);
        EXPECT_EQ(defaults->stringForKey(SettingsRequests::kSelectedPaneKey), "general");
        requests.selected.set(SettingsTab::general);  // the same pane again is still a choice
        EXPECT_EQ(defaults->stringForKey(SettingsRequests::kSelectedPaneKey), "general");
        // The last choice is advanced because general is also what an empty store gives, and
        // reading that back would prove nothing.
        requests.selected.set(SettingsTab::advanced);
    }
    EXPECT_EQ(SettingsRequests(defaults).selected.get(), SettingsTab::advanced);
}

TEST(SettingsTabTest, NamesAndTitleKeysRoundTrip) {
    for (SettingsTab tab : kAllSettingsTabs) EXPECT_EQ(settingsTabFromString(toString(tab)), tab);
    // Parsing is case-sensitive, which is why a stored "Advanced" falls back to general in the
    // first test.
    EXPECT_EQ(settingsTabFromString("Advanced"), std::nullopt);
    EXPECT_EQ(titleKey(SettingsTab::general), "sender.settings.general");
    EXPECT_EQ(titleKey(SettingsTab::advanced), "sender.settings.advanced");
    EXPECT_EQ(title(SettingsTab::advanced, DisplaySenderLanguage::english), "Advanced");
}

}  // namespace
}  // namespace tarnwick
