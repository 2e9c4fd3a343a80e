// What the watch wiring hands the menu panel for each watch phase: the card's
// texts with the iMac's name in them and the word of the phase's one action,
// which the watch commands read back as that action.

#include <gtest/gtest.h>

#include "app/WatchWiring.hpp"
#include "input/watch/WatchCardModel.hpp"
#include "ui/panel/PanelBody.hpp"

namespace tarnwick {
namespace {

TEST(PanelWatchCard, EachPhaseGivesItsTitleButtonAndAction) {
    struct Case {
        WatchViewPhase phase;
        const char* title;
        const char* button;  // none: no button
        const char* action;
        bool enabled;
    } cases[] = {
        {WatchViewPhase::preparing, "Watch on the iMac", nullptr, nullptr, false},
        {WatchViewPhase::watching, "Watching on Den", "Come back to this computer", "comeBack", true},
        {WatchViewPhase::returning, "Watch on the iMac", nullptr, nullptr, false},
        {WatchViewPhase::updateReceiver, "Update Tarnwick on Den", "Update Tarnwick on Den", "updateReceiver", true},
        {WatchViewPhase::permissionRequired, "Den needs a permission", "Den needs a permission", "allowPermission", true},
        {WatchViewPhase::shortcutUnavailable, "The shortcut is not available", "Watch on the iMac", "retry", true},
        {WatchViewPhase::failed, "Could not play on Den", "Watch on the iMac", "retry", true},
        {WatchViewPhase::openLid, "Open this computer\u2019s lid", "Open this computer\u2019s lid", "openLid", false},
        {WatchViewPhase::localPlayback, "Playing here: take the display", "Playing here: take the display",
         "takeDisplay", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const PanelWatch watch = panelWatch(WatchViewModel{c.phase, "Den", true}, DisplaySenderLanguage::english);
        EXPECT_EQ(static_cast<int>(watch.phase), static_cast<int>(c.phase));
        EXPECT_EQ(watch.name, "Den");
        EXPECT_TRUE(watch.featureEnabled);
        EXPECT_EQ(watch.card.title, c.title);
        EXPECT_EQ(watch.card.footer, "The video plays on Den. Sound comes from Den. Colours are those of Den.");
        EXPECT_EQ(watch.card.inputTarget.has_value(), c.phase == WatchViewPhase::watching);
        EXPECT_EQ(watch.card.buttonTitle, c.button ? std::optional<std::string>(c.button) : std::nullopt);
        EXPECT_EQ(watch.card.buttonEnabled, c.enabled);
        ASSERT_EQ(watch.action.has_value(), c.action != nullptr);
        if (!c.action) continue;
        EXPECT_EQ(*watch.action, c.action);
        EXPECT_EQ(WatchCommands::actionNamed(*watch.action), watchCommand(c.phase, true).action)
            << "the commands read the word back as the phase's action";
    }
}

// The floating card and the panel's card are the same texts, in the language asked.
TEST(PanelWatchCard, ThePanelsCardIsTheFloatingCardsInTheLanguage) {
    const auto italian = panelWatch(WatchViewModel{WatchViewPhase::watching, "Den", true}, DisplaySenderLanguage::italian);
    EXPECT_EQ(italian.card, watchCardContent(WatchViewPhase::watching, "Den", DisplaySenderLanguage::italian));
    EXPECT_NE(italian.card, watchCardContent(WatchViewPhase::watching, "Den", DisplaySenderLanguage::english));
}

}  // namespace
}  // namespace tarnwick
