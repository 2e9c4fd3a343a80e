// The watch card's command table, its placement on the physical screens and
// the name put into its texts.
#include <gtest/gtest.h>

#include "input/watch/WatchCardModel.hpp"

using namespace tarnwick;
using P = WatchViewPhase;

TEST(WatchCardModel, CommandsByPhase) {
    struct Case {
        P phase;
        std::optional<WatchAction> action;
        bool enabled;
        const char* title;
    };
    const Case cases[] = {
        {P::ready, WatchAction::watch, true, "watch_on_imac"},
        {P::preparing, std::nullopt, false, "watch_on_imac"},
        {P::watching, WatchAction::comeBack, true, "come_back"},
        {P::returning, std::nullopt, false, "watch_on_imac"},
        {P::openLid, WatchAction::openLid, false, "open_lid"},
        {P::failed, WatchAction::retry, true, "watch_on_imac"},
        {P::localPlayback, WatchAction::takeDisplay, true, "take_display"},
    };
    for (const auto& c : cases) {
        const auto command = watchCommand(c.phase, true);
        EXPECT_EQ(command.action, c.action) << c.title;
        EXPECT_EQ(command.isEnabled, c.enabled) << c.title;
        EXPECT_EQ(command.titleKey, c.title);
        EXPECT_EQ(command.statusKey.has_value(), c.phase != P::ready) << c.title;
        EXPECT_FALSE(watchCommand(c.phase, false).statusKey) << c.title;
    }
}

TEST(WatchCardModel, PlacedCentredOnTheFirstPhysicalScreenThatHoldsIt) {
    const WatchScreen virtualScreen{{0, 0, 3000, 2000}, {0, 0, 3000, 2000}, true};
    const WatchScreen small{{0, 0, 300, 300}, {0, 0, 300, 300}, false};
    const WatchScreen laptop{{0, 0, 1440, 900}, {0, 0, 1440, 875}, false};
    const auto placed = watchCardPlacement({virtualScreen, small, laptop}, 340, 308);
    ASSERT_TRUE(placed);
    EXPECT_DOUBLE_EQ(placed->x, 550);
    EXPECT_DOUBLE_EQ(placed->y, 283.5);
    EXPECT_FALSE(watchCardPlacement({virtualScreen, small}, 340, 308));
}

TEST(WatchCardModel, NameGoesInOncePerPlaceholderAsItIs) {
    EXPECT_EQ(withWatchName("Watching on %{name} (%{name})", "Den"), "Watching on Den (Den)");
    EXPECT_EQ(withWatchName("On %{name}", "%{name}"), "On %{name}");
    EXPECT_EQ(withWatchName("No name", "Den"), "No name");
}
