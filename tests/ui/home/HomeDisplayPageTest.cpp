// The display page's decisions: the switches each phase gives, the header's
// live line (model names, sizes, refresh rounding, locked and the adapter
// note), the delayed arrangement pick on a manual clock, the brightness
// fill's timing, the custom profile name that must not come from an older
// file, and the "follows" menu.
#include "ui/home/HomeDisplayPage.hpp"

#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/ui/home/HomeText.hpp"

namespace tarnwick {
namespace {

using testing::en;
using testing::homeText;

// Waiting at the cable counts only outside a live session: the streaming row has waiting set and
// still reports live alone. Idle with waiting and presentation is both waiting and arriving, and
// loses its controls; the same row without waiting gets them back.
TEST(HomeDisplayPage, SwitchesFollowThePhaseAndThePresentation) {
    struct Case {
        PanelPhase phase;
        bool waiting, presentation;
        HomeDisplaySwitches expected;  // live, waitingAtCable, arriving, controlsEnabled
    };
    const Case cases[] = {
        {PanelPhase::streaming, true, false, {true, false, false, true}},
        {PanelPhase::connecting, false, true, {false, false, true, false}},
        {PanelPhase::idle, true, true, {false, true, true, false}},
        {PanelPhase::idle, false, true, {false, false, false, true}},
        // Without the window's presentation only a live session has controls.
        {PanelPhase::idle, false, false, {false, false, false, false}},
        {PanelPhase::problem, false, false, {false, false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(homeDisplaySwitches(c.phase, c.waiting, c.presentation), c.expected)
            << toString(c.phase) << " waiting " << c.waiting << " presentation " << c.presentation;
}

// Each row clears one more flag from the left, so the first flag that is set decides the line
// whatever follows it.
TEST(HomeDisplayPage, HeaderLineKindInOrderOfPrecedence) {
    EXPECT_EQ(homeHeaderLine(true, true, true), HomeHeaderLine::updating);
    EXPECT_EQ(homeHeaderLine(false, true, true), HomeHeaderLine::live);
    EXPECT_EQ(homeHeaderLine(false, false, true), HomeHeaderLine::readyOnCable);
    EXPECT_EQ(homeHeaderLine(false, false, false), HomeHeaderLine::status);
}

TEST(HomeDisplayPage, LiveLineNamesTheModelSizeAndRefresh) {
    // width and height are the panel's own size and help choose the model's name, while the size
    // in the line comes from the preset. An iMac19,1 with a 2560 by 1440 panel is named model_27,
    // and with smooth1800p60 its line says 3200 by 1800.
    struct Case {
        std::optional<std::string> model;
        int64_t width, height;
        DisplayCapturePreset preset;
        std::optional<double> refresh;
        std::string expected;
    };
    // 59.5 and 59.49 sit on either side of the rounding step and give 60 and 59. The last row has
    // no running refresh, so its 48 can only come from presetRefreshHz. An unknown or absent model
    // uses the other sentence, with an empty model value.
    const Case cases[] = {
        {"iMac19,1", 5120, 2880, DisplayCapturePreset::native5k, 59.5,
         homeText("sender.home.showing", {{"model", homeText("sender.home.model_27_5k")}, {"width", "5120"},
                                      {"height", "2880"}, {"hertz", "60"}})},
        {"iMac19,1", 2560, 1440, DisplayCapturePreset::smooth1800p60, 59.49,
         homeText("sender.home.showing", {{"model", homeText("sender.home.model_27")}, {"width", "3200"},
                                      {"height", "1800"}, {"hertz", "59"}})},
        {"iMac19,2", 4096, 2304, DisplayCapturePreset::retina4k60, 60,
         homeText("sender.home.showing", {{"model", homeText("sender.home.model_21_4k")}, {"width", "4096"},
                                      {"height", "2304"}, {"hertz", "60"}})},
        // The identifier is matched letter for letter.
        {"imac19,1", 5120, 2880, DisplayCapturePreset::standard1440p, 30,
         homeText("sender.home.showing_unknown", {{"model", ""}, {"width", "2560"}, {"height", "1440"}, {"hertz", "30"}})},
        {std::nullopt, 0, 0, DisplayCapturePreset::crisp2160p60, std::nullopt,
         homeText("sender.home.showing_unknown", {{"model", ""}, {"width", "3840"}, {"height", "2160"}, {"hertz", "48"}})},
    };
    for (const auto& c : cases) {
        HomeDisplayFacts f;
        f.model = c.model;
        f.panelWidth = c.width;
        f.panelHeight = c.height;
        f.preset = c.preset;
        f.refreshHz = c.refresh;
        f.presetRefreshHz = 48;  // the session's own choice when no display runs
        EXPECT_EQ(homeLiveLineText(f, en), c.expected) << c.model.value_or("none");
    }
    // Both sides of the comparisons above go through the same lookup, so they could agree even on
    // a key that is not there. Asked for without values, the text must still hold its placeholder.
    EXPECT_NE(homeText("sender.home.showing_unknown").find("%{width}"), std::string::npos) << "the key is in the table";
}

TEST(HomeDisplayPage, LockedWinsOverTheAdapterNoteWhichWinsOverTheModel) {
    HomeDisplayFacts f;
    f.model = "iMac19,1";
    f.thunderboltNotHolding = true;
    EXPECT_EQ(homeLiveLineText(f, en), homeText("sender.cable.adapterNotRespondingUsingUSB"));
    // The adapter flag stays set, so this line tests precedence and not just the locked text
    // alone.
    f.locked = true;
    EXPECT_EQ(homeLiveLineText(f, en), homeText("sender.panel.imac_locked"));
}

TEST(HomeDisplayPage, ReadyLineNamesAKnownModel) {
    HomeDisplayFacts f;
    f.model = "iMac20,1";
    f.panelWidth = 5120;
    f.panelHeight = 2880;
    f.statusLine = "status";
    // Connecting counts as arriving even with waiting and presentation both false, which is what
    // selects the ready line here.
    HomeDisplaySwitches arriving = homeDisplaySwitches(PanelPhase::connecting, false, false);
    EXPECT_EQ(homeHeaderLineText(f, arriving, en),
              homeText("sender.home.model_ready_on_cable", {{"model", homeText("sender.home.model_27_5k")}}));
    // Without a model the line falls back to a sentence that names none, instead of leaving a gap
    // in the other one.
    f.model.reset();
    EXPECT_EQ(homeHeaderLineText(f, arriving, en), homeText("sender.home.ready_on_cable"));
    // With no switch set the caller's statusLine is passed through unchanged. Setting updating
    // next beats the arriving switches that gave the ready line above.
    EXPECT_EQ(homeHeaderLineText(f, homeDisplaySwitches(PanelPhase::idle, false, false), en), "status");
    f.updating = true;
    EXPECT_EQ(homeHeaderLineText(f, arriving, en), homeText("sender.display.updating_line"));
}

// A network link has no cable: while it connects the line says it connects
// over the network, whatever the model.
TEST(HomeDisplayPage, AConnectingNetworkLinkIsNotReadyOnACable) {
    // Model and panel size are those of a known iMac, so the network line cannot be explained by a
    // missing name; the loop changes the transport alone.
    HomeDisplayFacts f;
    f.model = "iMac20,1";
    f.panelWidth = 5120;
    f.panelHeight = 2880;
    const HomeDisplaySwitches connecting = homeDisplaySwitches(PanelPhase::connecting, false, false);
    for (const auto transport : {TransportKind::networkLink, TransportKind::thunderboltBridge, TransportKind::usbCable}) {
        f.transport = transport;
        const std::string line = homeHeaderLineText(f, connecting, en);
        if (transport == TransportKind::networkLink)
            EXPECT_EQ(line, homeText("sender.home.connecting_network"));
        else
            EXPECT_EQ(line, homeText("sender.home.model_ready_on_cable", {{"model", homeText("sender.home.model_27_5k")}}))
                << toString(transport);
    }
}

// The order of members matters. pick is built from clock and its callback writes to applied, so
// both come first; on destruction pick goes first, while applied can still take a pick that was
// waiting. The callback holds this, so a fixture has to stay where it was built.
struct PickFixture {
    ManualClock clock;
    std::vector<DisplayMode> applied;
    HomeUseAsPick pick{clock.clock(), [this](DisplayMode m) { applied.push_back(m); }};
};

TEST(HomeDisplayPage, ALiveSecondPickReplacesTheFirstAndWaitsForTheSegments) {
    for (const bool reduce : {false, true}) {
        PickFixture f;
        // Seconds, like the clock: the wait is shorter under reduced motion.
        const double delay = reduce ? 0.24 : 0.36;
        f.pick.choose(DisplayMode::mirror, true, false, reduce);
        EXPECT_EQ(f.pick.shown(DisplayMode::extend), DisplayMode::mirror) << "shown at once";
        f.clock.advance(0.1);
        f.pick.choose(DisplayMode::imacOnly, true, false, reduce);
        // The clock now stands at 0.1 + 0.359 = 0.459, or 0.339 when reduced. The first pick would
        // have been due at 0.36 or 0.24, so an empty list proves that it was dropped and that the
        // wait began again with the second pick.
        f.clock.advance(delay - 0.001);
        EXPECT_TRUE(f.applied.empty()) << "reduce " << reduce;
        EXPECT_EQ(f.pick.shown(DisplayMode::extend), DisplayMode::imacOnly);
        f.clock.advance(0.002);
        EXPECT_EQ(f.applied, std::vector<DisplayMode>{DisplayMode::imacOnly}) << "reduce " << reduce;
        EXPECT_FALSE(f.pick.pending());
        // Runs whatever is still scheduled, so a leftover timer of the first pick would show as a
        // second entry.
        f.clock.runAll();
        EXPECT_EQ(f.applied.size(), 1u) << "the cancelled mirror never applies";
    }
}

TEST(HomeDisplayPage, APickIsAppliedAtOnceWhenNotLiveOrOnTheStreamedWindow) {
    // The pair is live, then streamed. Either not being live or being on the streamed window is
    // enough to skip the wait, and the clock is never advanced here.
    for (const auto& [live, streamed] : {std::pair{false, false}, std::pair{true, true}}) {
        PickFixture f;
        f.pick.choose(DisplayMode::mirror, live, streamed, false);
        EXPECT_EQ(f.applied, std::vector<DisplayMode>{DisplayMode::mirror});
        EXPECT_FALSE(f.pick.pending());
        // With nothing pending, shown() gives back the mode it is handed; a pick hides that mode
        // only while it waits.
        EXPECT_EQ(f.pick.shown(DisplayMode::extend), DisplayMode::extend) << "the session's mode shows";
    }
}

// clock and applied live outside the inner block, so they outlast the pick. It is destroyed before
// the clock has moved at all, with its wait unfinished; runAll() then shows that no timer left
// behind adds the mirror or a second entry.
TEST(HomeDisplayPage, APickWaitingWhenThePageGoesIsStillApplied) {
    ManualClock clock;
    std::vector<DisplayMode> applied;
    {
        HomeUseAsPick pick(clock.clock(), [&](DisplayMode m) { applied.push_back(m); });
        pick.choose(DisplayMode::mirror, true, false, false);
        pick.choose(DisplayMode::imacOnly, true, false, false);
    }
    clock.runAll();
    EXPECT_EQ(applied, std::vector<DisplayMode>{DisplayMode::imacOnly}) << "only the last pick";
}

TEST(HomeDisplayPage, BrightnessFillsAfterItsDelayAndDrainsAtOnce) {
    HomeBrightnessFill fill;
    // Before any start() the fill follows the live flag alone, with no movement.
    EXPECT_EQ(fill.fill(true, 0), 1) << "a page that opens live shows a full slider";
    EXPECT_EQ(fill.fill(false, 0), 0);
    // Times are in milliseconds. Started at 1000, the fill rests at 0 until 1300 and reaches 1 at
    // 2000, so 1299 and 2000 test its exact ends, while 1400 and 1900 must lie in between.
    fill.start(true, TWKitMotionMode::full, 1000);
    EXPECT_EQ(fill.fill(true, 1299), 0) << "the fill waits 300 ms";
    EXPECT_GT(fill.fill(true, 1400), 0);
    EXPECT_LT(fill.fill(true, 1900), 1);
    EXPECT_EQ(fill.fill(true, 2000), 1) << "and fills over 700";
    EXPECT_TRUE(fill.moving(1999));
    EXPECT_FALSE(fill.moving(2000));
    // Draining has no delay: one millisecond in it is already below 1, and it ends at 3000 + 400.
    fill.start(false, TWKitMotionMode::full, 3000);
    EXPECT_LT(fill.fill(false, 3001), 1) << "draining starts at once";
    EXPECT_GT(fill.fill(false, 3399), 0);
    EXPECT_EQ(fill.fill(false, 3400), 0) << "and is empty after 400";
    // Reduced motion drops the 300 ms wait as well as shortening the fill, so 5001 is already
    // above 0.
    fill.start(true, TWKitMotionMode::reduced, 5000);
    EXPECT_GT(fill.fill(true, 5001), 0);
    EXPECT_EQ(fill.fill(true, 5240), 1) << "reduced motion: 240 ms";
    fill.start(false, TWKitMotionMode::still, 6000);
    EXPECT_EQ(fill.fill(false, 6000), 0) << "the streamed window jumps";
    EXPECT_FALSE(fill.moving(6000));
}

TEST(HomeDisplayPage, AnOlderProfileFilesNameNeverShows) {
    HomeCustomProfileName name;
    // choiceIs() returns the path that now has to be read, or nothing when there is no reading to
    // do. The caller hands the result back through read() together with that path, which is how an
    // answer for an earlier choice is recognised and ignored.
    EXPECT_EQ(name.choiceIs(ColourProfileChoice::custom("/p/first.icc")), std::filesystem::path("/p/first.icc"));
    EXPECT_EQ(name.choiceIs(ColourProfileChoice::custom("/p/second.icc")), std::filesystem::path("/p/second.icc"));
    name.read("/p/first.icc", "First");
    EXPECT_FALSE(name.name()) << "the first file's read came back late";
    name.read("/p/second.icc", "Second");
    EXPECT_EQ(name.name(), std::optional<std::string>("Second"));
    // Choosing the same file again must keep the name already read; clearing it would leave the
    // title without a name, as no new read is asked for.
    EXPECT_FALSE(name.choiceIs(ColourProfileChoice::custom("/p/second.icc"))) << "the same file is not read again";
    EXPECT_EQ(name.name(), std::optional<std::string>("Second"));
    // A choice that is not a custom file asks for no read and drops the name.
    EXPECT_FALSE(name.choiceIs(ColourProfileChoice::displayP3()));
    EXPECT_FALSE(name.name());
}

TEST(HomeDisplayPage, CustomProfileTitleIsItsNameElseItsFileName) {
    const auto custom = ColourProfileChoice::custom("/p/Studio Panel.icc");
    // The fallback is the last part of the path with its extension kept.
    EXPECT_EQ(colourChoiceTitle(custom, std::nullopt, en), "Studio Panel.icc");
    EXPECT_EQ(colourChoiceTitle(custom, "Studio", en), "Studio");
    EXPECT_EQ(colourChoiceTitle(ColourProfileChoice::customise(), std::nullopt, en),
              homeText("sender.settings.profile_customize"));
}

TEST(HomeDisplayPage, FollowsMenuOffersTheRoomOnlyWhenTheIMacHasIt) {
    using F = BrightnessRowModel::Follows;
    // Automatic light on an iMac that cannot follow the room is shown as manual, so the row never
    // stands on a choice that its menu leaves out.
    EXPECT_EQ(homeBrightnessFollows(LightMode::automatic, false), F::manual);
    EXPECT_EQ(homeBrightnessFollows(LightMode::automatic, true), F::room);
    EXPECT_EQ(homeBrightnessFollows(LightMode::match, false), F::thisMac);
    EXPECT_EQ(homeBrightnessFollowsChoices(false), (std::vector<F>{F::manual, F::thisMac}));
    EXPECT_EQ(homeBrightnessFollowsChoices(true), (std::vector<F>{F::manual, F::thisMac, F::room}));
    // Each choice must survive the way to a light mode and back. This holds with the room
    // available; without it, automatic would come back as manual.
    for (const F f : homeBrightnessFollowsChoices(true)) EXPECT_EQ(homeBrightnessFollows(lightModeFor(f), true), f);
}

TEST(HomeDisplayPage, PercentRoundsHalvesAwayAndCaps) {
    // 0.625 is exact in binary, so 62.5 is a true half: rounding to even would give 62. Values
    // outside 0 to 1 are held to the ends, so 1.2 gives 100% and -0.1 gives 0%.
    EXPECT_EQ(homePercentText(0.625), "63%");
    EXPECT_EQ(homePercentText(1.2), "100%");
    EXPECT_EQ(homePercentText(-0.1), "0%");
}

}  // namespace
}  // namespace tarnwick
