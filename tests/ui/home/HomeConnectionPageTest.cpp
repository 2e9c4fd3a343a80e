/*
 * Checks the connection page of a session in two layers. The first tests are on plain functions
 * that turn seconds, link rates, cables and setup checks into keys and figures, and on the order
 * of the steps for pairing again. The view tests then build the page over a feed whose facts the
 * test changes and whose calls it records. The page reads those facts when it is built, ticked or
 * told of a session change, so a test changes them first and then triggers the reading. Motion is
 * read on a clock moved by hand where exact moments matter.
 */
#include "ui/home/HomeConnectionPage.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <cmath>
#include <filesystem>
#include <limits>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/home/HomeWindowFixture.hpp"
#include "ui/home/qt/HomeSwapHost.hpp"
#include "ui/home/qt/HomeConnectionPage.hpp"

namespace tarnwick {
namespace {

using testing::homeText;
using testing::ScriptedHome;

// Under a minute there is no figure, under an hour only minutes, and from 3600 seconds on hours
// and minutes. Parts of a minute are cut off, not rounded: 3599 seconds give 59 minutes. 7380
// seconds are 2 × 3600 + 180, so 2 hours and 3 minutes.
TEST(HomeConnectionPage, ConnectedForKeysAndFigures) {
    const struct {
        double seconds;
        ConnectedFor expected;
    } cases[] = {
        {0, {"sender.home.just_connected", 0, 0}},    {59, {"sender.home.just_connected", 0, 0}},
        {59.9, {"sender.home.just_connected", 0, 0}}, {60, {"sender.home.duration_m", 0, 1}},
        {3599, {"sender.home.duration_m", 0, 59}},    {3600, {"sender.home.duration_hm", 1, 0}},
        {7380, {"sender.home.duration_hm", 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(connectedFor(c.seconds), c.expected) << c.seconds;
    // A value that is not a number must not reach the conversion to whole minutes, which C++
    // leaves undefined for it; it reads as just connected.
    EXPECT_EQ(connectedFor(std::numeric_limits<double>::quiet_NaN()).key, "sender.home.just_connected");
    // The duration goes into the connected-for sentence.
    const std::string text = connectedForText(DisplaySenderLanguage::english, 3600 + 5 * 60);
    // 3600 + 300 seconds are one hour and five minutes, and the filled-in duration must stand
    // inside the longer sentence.
    EXPECT_NE(text.find("1 h 5 min"), std::string::npos) << text;
}

TEST(HomeConnectionPage, LinkMeterAndRoomText) {
    const auto two = linkMeter(2.0, false);
    ASSERT_TRUE(two);
    // The expected values fit a scale that ends at 1.15 times the larger of the rate and 4, with
    // the marker at 4. For a rate of 2 the scale ends at 4.6: 2 / 4.6 = 0.435 and 4 / 4.6 = 0.870.
    // For 10 it ends at 11.5: 10 / 11.5 = 0.870 and 4 / 11.5 = 0.348. A fast link thus moves the
    // marker to the left instead of running off the meter.
    EXPECT_NEAR(two->fraction, 0.435, 0.001);
    EXPECT_NEAR(two->marker, 0.870, 0.001);
    const auto ten = linkMeter(10.0, false);
    ASSERT_TRUE(ten);
    EXPECT_NEAR(ten->fraction, 0.870, 0.001);
    EXPECT_NEAR(ten->marker, 0.348, 0.001);
    // Missing, zero, negative, infinite and not-a-number rates are treated alike: there is no
    // meter, and the text says that the link is unmeasured.
    for (std::optional<double> rate : {std::optional<double>(), std::optional(0.0), std::optional(-1.0),
                                       std::optional(std::numeric_limits<double>::infinity()),
                                       std::optional(std::numeric_limits<double>::quiet_NaN())}) {
        EXPECT_FALSE(linkMeter(rate, false));
        EXPECT_EQ(linkRoomText(rate, DisplaySenderLanguage::english), homeText("sender.home.link_unmeasured"));
    }
    EXPECT_FALSE(linkMeter(2.0, true)) << "a test in progress shows the button";
    // The rate is shown with one decimal, so 2.345 reads as 2.3.
    EXPECT_NE(linkRoomText(2.345, DisplaySenderLanguage::english).find("2.3"), std::string::npos);
}

TEST(HomeConnectionPage, TheMeterRollsInOver900MsUnlessItMayNotMove) {
    struct Case {
        double elapsedMs;
        bool presentation, reduce, streamed;
        double roll;
    };
    // With no time passed, any one of the three flags alone is enough to give the full meter.
    // Without them it runs from 0 to 1 in 900 ms and stays at 1 afterwards.
    for (const Case c : {Case{0, false, false, false, 0}, Case{900, false, false, false, 1},
                         Case{2000, false, false, false, 1}, Case{0, true, false, false, 1},
                         Case{0, false, true, false, 1}, Case{0, false, false, true, 1}}) {
        EXPECT_DOUBLE_EQ(meterRoll(c.elapsedMs, c.presentation, c.reduce, c.streamed), c.roll) << c.elapsedMs;
    }
    // 150 ms is a sixth of the way, so an even pace would give about 0.167. More than 0.2 shows
    // that the curve is ahead of it.
    const double early = meterRoll(150, false, false, false), middle = meterRoll(450, false, false, false);
    EXPECT_GT(early, 0.2) << "the curve starts quickly";
    EXPECT_LT(early, middle);
    EXPECT_LT(middle, 1.0);
}

TEST(HomeConnectionPage, CableKeys) {
    EXPECT_EQ(cableRowKeys(TarnHomeCable::usbA).title, "sender.connection.usb_short");
    EXPECT_EQ(cableRowKeys(TarnHomeCable::usbA).note, "sender.home.cable_usbA");
    EXPECT_EQ(cableRowKeys(TarnHomeCable::thunderbolt2).title, "sender.home.cable_title_thunderbolt2");
    EXPECT_EQ(cableRowKeys(TarnHomeCable::thunderbolt3).note, "sender.home.cable_thunderbolt3");
    // The network link's row says what carries it under its name, never its name twice.
    const auto network = cableRowKeys(TarnHomeCable::network);
    // A text that equals its own key counts as untranslated. The titles and notes are compared in
    // each language, since two different keys could still have the same wording in one of them.
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::italian, DisplaySenderLanguage::german,
                          DisplaySenderLanguage::french, DisplaySenderLanguage::chinese}) {
        auto& store = LocalizationStore::shared();
        const std::string title = store.text(network.title, language), note = store.text(network.note, language);
        EXPECT_NE(note, network.note) << "untranslated in " << toString(language);
        EXPECT_NE(title, note) << toString(language);
    }
}

// The title and detail keys are built from the id, so an expected "title.b" tells which check was
// picked. The defaults describe a check on this side without a permission.
ConfigurationCheck check(const std::string& id, ConfigurationCheckState state,
                         std::optional<TarnPermission> permission = std::nullopt, bool onIMac = false,
                         bool canOpen = false) {
    ConfigurationCheck c;
    c.id = id;
    c.titleKey = "title." + id;
    c.detailKey = "detail." + id;
    c.state = state;
    c.permission = permission;
    c.onIMac = onIMac;
    c.canOpenOnIMac = canOpen;
    return c;
}

TEST(HomeConnectionPage, SetupCheckSummary) {
    using S = ConfigurationCheckState;
    // Stands for a presentation whose checks have passed, without any check having run.
    HomePresentation passed;
    passed.checksPassed = true;
    // The pill names the first check in attention, so b wins over c. Passed checks get no row,
    // which leaves two of three in that case. Pending checks keep their rows but do not spoil the
    // pill: with nothing in attention it still says that the checks passed.
    const struct {
        const char* name;
        std::vector<ConfigurationCheck> shown;
        bool ran;
        const HomePresentation* presentation;
        std::optional<std::string> pill;
        bool ok;
        std::string button;
        size_t rows;
    } cases[] = {
        {"before the first run", {}, false, nullptr, std::nullopt, false, "sender.v4.run_check", 0},
        {"presented as passed", {}, false, &passed, "sender.settings.all_checks_passed", true,
         "sender.settings.run_again", 0},
        {"two in attention", {check("a", S::passed), check("b", S::attention), check("c", S::attention)}, true,
         nullptr, "title.b", false, "sender.settings.run_again", 2},
        {"only pending", {check("p", S::pending), check("q", S::pending)}, true, nullptr,
         "sender.settings.all_checks_passed", true, "sender.settings.run_again", 2},
    };
    for (const auto& c : cases) {
        const auto row = setupCheckSummaryRow(c.shown, c.ran, c.presentation);
        EXPECT_EQ(row.pillKey, c.pill) << c.name;
        EXPECT_EQ(row.pillOK, c.ok) << c.name;
        EXPECT_EQ(row.buttonKey, c.button) << c.name;
        EXPECT_EQ(setupCheckRows(c.shown).size(), c.rows) << c.name;
    }
}

// A button needs a check in attention that has a permission. If the permission belongs to the
// iMac, the button also needs the iMac to be able to open it; otherwise there is none, as the
// settings here would not help.
TEST(HomeConnectionPage, CheckRowButtons) {
    using S = ConfigurationCheckState;
    using P = TarnPermission;
    EXPECT_EQ(checkRowButton(check("a", S::attention)), CheckRowButton::none) << "no permission";
    EXPECT_EQ(checkRowButton(check("a", S::attention, P::accessibility)), CheckRowButton::openSettings);
    EXPECT_EQ(checkRowButton(check("a", S::attention, P::accessibility, true, true)), CheckRowButton::openOnIMac);
    EXPECT_EQ(checkRowButton(check("a", S::attention, P::accessibility, true, false)), CheckRowButton::none);
    EXPECT_EQ(checkRowButton(check("a", S::pending, P::accessibility)), CheckRowButton::none);
}

// Checks the order of the steps. A held connection is torn down first, then the current key is
// stored as the expected one and the first-run step is written, and opening the setup comes last,
// when both are in place.
TEST(HomeConnectionPage, PairAgain) {
    for (const bool connected : {false, true}) {
        std::vector<std::string> calls;
        std::optional<Bytes> stored;
        PairAgainPorts ports;
        ports.currentPairedKey = [] { return std::optional(Bytes{1, 2, 3}); };
        ports.holdsConnectionOrStreams = [connected] { return connected; };
        ports.teardown = [&] { calls.push_back("teardown"); };
        ports.storeExpectedKey = [&](std::optional<Bytes> key) {
            stored = key;
            calls.push_back("expect key");
        };
        ports.writeFirstRunStep = [&](int64_t step) { calls.push_back("step " + std::to_string(step)); };
        ports.openSetupAtPairing = [&] { calls.push_back("open setup"); };
        pairAgain(ports);
        std::vector<std::string> expected{"expect key", "step 5", "open setup"};
        // Without a connection there is nothing to tear down, and the remaining three steps stay
        // in the same order.
        if (connected) expected.insert(expected.begin(), "teardown");
        EXPECT_EQ(calls, expected) << connected;
        // The key that was paired before is kept as the one to expect, with its bytes unchanged.
        EXPECT_EQ(stored, (Bytes{1, 2, 3}));
    }
}

// The page in the window over a scripted feed.
struct ConnectionHome {
    ScriptedHome home;
    // A test changes these between readings; the feed hands out their current values at each call.
    HomeConnectionFacts facts;
    std::vector<std::string> calls;

    ConnectionHome() {
        home.sessions = {ScriptedHome::imac(1, "Den iMac", true)};
        facts.name = "Den iMac";
        facts.live = true;
        facts.paired = true;
        facts.connectedSeconds = 30;
    }
    std::unique_ptr<MotionWindow> open() {
        auto window = home.open();
        return window;
    }
    // The functions hold a pointer to this object, so it must outlive the pages built over its
    // feed and must stay where it is.
    HomeConnectionFeed feed() {
        HomeConnectionFeed f;
        f.facts = [this] { return facts; };
        f.runCheck = [this] {
            calls.push_back("run check");
            // Running the check leaves its mark in the facts, which is how a second page over the
            // same home knows that it has run.
            facts.checkRan = true;
        };
        // No check is asked for from outside, so a recorded "run check" comes from the page
        // itself.
        f.takeCheckRequest = [] { return false; };
        f.pairAgain = [this] { calls.push_back("pair again"); };
        f.restartPicture = [this] { calls.push_back("restart"); };
        f.startCableTest = [this] { calls.push_back("cable test"); };
        return f;
    }
};

TEST(HomeConnectionPageView, RunsTheCheckOnceAndTicksTheDuration) {
    testing::ensureHomeQtApplication();
    ConnectionHome h;
    HomePageContext context;
    context.text = [](const char* key) { return QString::fromStdString(homeText(key)); };
    HomeConnectionPageView page(context, h.feed(), std::nullopt);
    // Building the page is enough to start the first check; it has not been shown yet.
    EXPECT_EQ(h.calls, std::vector<std::string>{"run check"});
    EXPECT_EQ(page.connectedForShown().toStdString(), homeText("sender.home.just_connected"));
    h.facts.connectedSeconds = 60;
    // The tick is called by hand, so the test need not wait for a timer. The page reads the facts
    // again, and 60 seconds is the first value that shows minutes.
    page.tick();
    EXPECT_NE(page.connectedForShown().toStdString(), homeText("sender.home.just_connected"));
    EXPECT_NE(page.findChild<QWidget*>("home.connection.picture"), nullptr);
    // Built again once the check has run: it does not run again.
    HomeConnectionPageView again(context, h.feed(), std::nullopt);
    EXPECT_EQ(h.calls.size(), 1u);
    // Not live: no duration and no picture row; a presentation skips the check.
    h.facts.live = false;
    HomePresentation presentation;
    presentation.phase = PanelRowPhase::ready;
    presentation.name = "Den iMac";
    HomeConnectionPageView idle(context, h.feed(), presentation);
    EXPECT_EQ(idle.connectedForShown(), QString());
    EXPECT_EQ(idle.findChild<QWidget*>("home.connection.picture"), nullptr);
    EXPECT_EQ(h.calls.size(), 1u);
}

TEST(HomeConnectionPageView, TheMeterStartsEmptyAndFillsAsThePageAppears) {
    testing::ensureHomeQtApplication();
    ConnectionHome h;
    h.facts.cableTestResult = 2.0;
    HomePageContext context;
    context.text = [](const char* key) { return QString::fromStdString(homeText(key)); };
    HomeConnectionPageView page(context, h.feed(), std::nullopt);
    // Checked first because the fill is optional; without a measured rate there is no meter to
    // read.
    ASSERT_TRUE(page.meterFill());
    EXPECT_DOUBLE_EQ(*page.meterFill(), 0) << "it rolls in when the page appears";
    // Outside a window root every motion shows its end.
    page.show();
    // The full value for a rate of 2 is about 0.435, so 0.4 is only passed near the end; the exact
    // value is compared once the wait is over.
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return *page.meterFill() > 0.4; }));
    EXPECT_NEAR(*page.meterFill(), linkMeter(2.0, false)->fraction, 1e-9);
    HomePresentation presentation;
    presentation.phase = PanelRowPhase::live;
    presentation.name = "Den iMac";
    HomeConnectionPageView shown(context, h.feed(), presentation);
    // This page is not shown at all, so its fill cannot come from the roll that starts on
    // appearing.
    EXPECT_NEAR(*shown.meterFill(), linkMeter(2.0, false)->fraction, 1e-9) << "a presentation shows it full at once";
}

TEST(HomeConnectionPageView, TheStrugglingBannerFollowsThePictureWhileLive) {
    testing::ensureHomeQtApplication();
    ConnectionHome h;
    // Both are captured by reference in the feed below, so they are declared before the page that
    // uses it.
    bool struggling = false;
    std::function<void()> changed;
    HomeConnectionFeed feed = h.feed();
    feed.pictureStruggling = [&] { return struggling; };
    // Keeps the page's callback so that the test can report a change itself. The returned token is
    // null, as the test has nothing to release.
    feed.watchPicture = [&](std::function<void()> c) -> std::shared_ptr<void> {
        changed = std::move(c);
        return nullptr;
    };
    HomePageContext context;
    context.text = [](const char* key) { return QString::fromStdString(homeText(key)); };
    HomeConnectionPageView page(context, feed, std::nullopt);
    page.show();
    auto* banner = page.findChild<QWidget*>("home.connection.struggling");
    ASSERT_NE(banner, nullptr);
    // The banner is built with the live page and only hidden, so a change of the picture can show
    // it without a rebuild.
    EXPECT_FALSE(banner->isVisible());
    struggling = true;
    ASSERT_TRUE(changed);
    changed();
    // The flag alone changes nothing; the page asks for it again when the callback runs, and the
    // banner is shown before the call returns.
    EXPECT_TRUE(banner->isVisible());
    h.facts.live = false;
    HomeConnectionPageView idle(context, h.feed(), std::nullopt);
    EXPECT_EQ(idle.findChild<QWidget*>("home.connection.struggling"), nullptr) << "not streaming: no banner";
}

TEST(HomeConnectionPageView, PairAgainAsksFirst) {
    testing::ensureHomeQtApplication();
    for (const bool confirm : {false, true}) {
        ConnectionHome h;
        // Keeps the automatic first check out of the recorded calls, so the list can be compared
        // exactly at the end.
        h.facts.checkRan = true;
        HomePageContext context;
        context.text = [](const char* key) { return QString::fromStdString(homeText(key)); };
        auto* page = new HomeConnectionPageView(context, h.feed(), std::nullopt);
        page->show();
        auto* button = page->findChild<QPushButton*>("home.connection.pairAgain");
        ASSERT_NE(button, nullptr);
        button->click();
        QMessageBox* alert = nullptr;
        // The alert may come up after the click has returned, so it is searched for again in each
        // round until it is visible.
        testing::processHomeEventsUntil([&] {
            alert = page->findChild<QMessageBox*>("home.connection.pairAgainConfirm");
            return alert && alert->isVisible();
        });
        ASSERT_NE(alert, nullptr);
        // The question has to name the iMac it is about.
        EXPECT_TRUE(alert->text().contains("Den iMac"));
        alert->findChild<QPushButton*>(confirm ? "home.connection.pairAgainConfirm.confirm"
                                               : "home.connection.pairAgainConfirm.cancel")
            ->click();
        QApplication::processEvents();
        // Cancelling must leave the list empty, which also shows that the click on the first
        // button alone calls nothing.
        EXPECT_EQ(h.calls, confirm ? std::vector<std::string>{"pair again"} : std::vector<std::string>{});
        delete page;
    }
}

// Without pairing the sleep row leads its group and no pair-again shows.
TEST(HomeConnectionPageView, UnpairedShowsNoPairAgain) {
    testing::ensureHomeQtApplication();
    ConnectionHome h;
    // False means known to be unpaired, which is another case than the absent value in the next
    // test.
    h.facts.paired = false;
    h.facts.checkRan = true;
    HomePageContext context;
    HomeConnectionPageView page(context, h.feed(), std::nullopt);
    EXPECT_EQ(page.findChild<QWidget*>("home.connection.paired"), nullptr);
    EXPECT_NE(page.findChild<QWidget*>("home.connection.sleepWithMac"), nullptr);
}

// A keyring that cannot tell (locked, or its prompt open): the page says the
// pairing is not known now and why, instead of showing the iMac as unpaired;
// no pair-again is offered on a guess.
TEST(HomeConnectionPageView, AKeyringThatCannotTellShowsThePairingAsUnknown) {
    testing::ensureHomeQtApplication();
    ConnectionHome h;
    // The third answer beside yes and no. Neither the paired row nor the button may appear, and
    // the row for an unknown pairing takes their place.
    h.facts.paired = std::nullopt;
    HomePageContext context;
    HomeConnectionPageView page(context, h.feed(), std::nullopt);
    EXPECT_EQ(page.findChild<QWidget*>("home.connection.paired"), nullptr);
    EXPECT_EQ(page.findChild<QWidget*>("home.connection.pairAgain"), nullptr);
    auto* unknown = page.findChild<QWidget*>("home.connection.pairingUnknown");
    ASSERT_NE(unknown, nullptr);
    auto& store = LocalizationStore::shared();
    QStringList shown;
    for (auto* widget : unknown->findChildren<QWidget*>())  // KitText has no meta-object of its own
        if (auto* text = dynamic_cast<KitText*>(widget)) shown << text->text();
    for (const char* key : {"sender.home.pairing_unknown", "sender.home.pairing_unknown_detail"})
        EXPECT_TRUE(shown.contains(QString::fromStdString(store.text(key, DisplaySenderLanguage::english)))) << key;
    const auto children = unknown->findChildren<QWidget*>();
    // PillView is found by a cast as well, among the row's children.
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](QWidget* w) { return dynamic_cast<PillView*>(w); }))
        << "the keyring's pill";
    // Drawn whole at the page's width: the detail wraps inside its row.
    page.resize(640, 1200);
    page.show();
    // The layout has to take the new width before the texts are measured.
    QApplication::processEvents();
    for (auto* widget : unknown->findChildren<QWidget*>()) {
        auto* text = dynamic_cast<KitText*>(widget);
        if (!text) continue;
        // The right edge of the text is mapped into the row, so a line that runs past the row's
        // width fails.
        EXPECT_LE(text->mapTo(unknown, QPoint(text->width(), 0)).x(), unknown->width()) << text->text().toStdString();
        // A wrapped text needs its full height; less than the size hint means that lines are cut
        // off.
        EXPECT_GE(text->height(), text->sizeHint().height()) << "cut: " << text->text().toStdString();
    }
    const auto kept = testing::testArtifacts("home");
    std::filesystem::create_directories(kept);
    unknown->grab().save(QString::fromStdString((kept / "pairing-unknown-row.png").string()));
}

// A light window on a manual clock.
MotionWindow::Sources manualSources(std::shared_ptr<ManualMotionClock> clock, bool reduce) {
    MotionWindow::Sources sources;
    sources.clock = std::move(clock);
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    // Taken by value, so the answer does not depend on a variable of the test.
    sources.reduceMotion = [reduce] { return reduce; };
    return sources;
}

// The cable, pairing and troubleshooting blocks arrive one after another as
// the page first shows; the page drawn again for a session change lands at once.
TEST(HomeConnectionPageView, TheBlocksArriveInTurnOnceAndNotOnARebuild) {
    testing::ensureHomeQtApplication();
    ConnectionHome h;
    h.facts.checkRan = true;
    HomePageContext context;
    // The home is declared before the window and is destroyed after it, so the feed's pointer
    // holds while the window exists.
    auto* page = new HomeConnectionPageView(context, h.feed(), std::nullopt);
    auto clock = std::make_shared<ManualMotionClock>(1000);
    MotionWindow window(page, manualSources(clock, false));
    window.resize(720, 640);
    window.show();
    QApplication::processEvents();
    // Gives the arriving blocks now visible on the page from top to bottom. The widget tree need
    // not follow the layout, so they are sorted by their position on the page; hidden ones are
    // left out.
    auto arrivals = [page] {
        std::vector<ArriveView*> out;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (auto* a = dynamic_cast<ArriveView*>(w); a && a->isVisibleTo(page)) out.push_back(a);
        std::sort(out.begin(), out.end(), [page](auto* a, auto* b) {
            return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
        });
        return out;
    };
    const auto shown = arrivals();
    // Stops the test on another number, because the blocks are read by index below.
    ASSERT_EQ(shown.size(), 3u) << "the cable, the pairing and the troubleshooting blocks";
    EXPECT_TRUE(shown[0]->findChild<QWidget*>("home.connection.cable"));
    EXPECT_TRUE(shown[2]->findChild<QWidget*>("home.connection.troubleshoot"));
    // 40 ms is early enough to fall between the two starts: the first block has begun to show
    // while the last is still fully transparent.
    clock->advance(40);
    EXPECT_GT(shown[0]->currentPose().opacity, 0.0);
    EXPECT_EQ(shown[2]->currentPose().opacity, 0.0) << "the last block waits its turn";
    clock->advance(2000);
    for (auto* block : shown) EXPECT_DOUBLE_EQ(block->currentPose().opacity, 1.0);

    // The rebuild may replace the blocks, so the list is built anew afterwards and the old
    // pointers are not used again.
    page->sessionChanged();
    QApplication::processEvents();
    EXPECT_TRUE(arrivals().empty()) << "a rebuild in place lands at once";
}

// A cable of another kind swaps the cable's words in with the kit's text swap
// and the cable tile dips once; neither the first picture nor the same cable
// drawn again plays anything. Under reduce motion the words come in place.
TEST(HomeConnectionPageView, ANewKindOfCableSwapsItsWordsAndPlaysTheTile) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        testing::ensureHomeQtApplication();
        ConnectionHome h;
        h.facts.checkRan = true;
        h.facts.cable = TarnHomeCable::thunderbolt3;
        HomePageContext context;
        auto* page = new HomeConnectionPageView(context, h.feed(), std::nullopt);
        auto clock = std::make_shared<ManualMotionClock>(1000);
        MotionWindow::Sources sources = manualSources(clock, reduce);
        // With the arrival of the blocks turned off, an opacity below 1 can only come from the
        // swap of the words or the dip of the tile.
        sources.arriveEnabled = false;
        MotionWindow window(page, sources);
        window.resize(720, 640);
        window.show();
        QApplication::processEvents();
        // The page drawn now (one drawn before may wait to be deleted).
        auto shown = [&](const char* name) -> QWidget* {
            // After a rebuild two widgets can have the same name for a while. The one visible to
            // the window is the current drawing.
            for (auto* w : page->findChildren<QWidget*>(name))
                if (w->isVisibleTo(&window)) return w;
            return nullptr;
        };
        // The label sits directly in its swap host, so the host is reached through the parent. It
        // is looked up at each use, because a rebuild can replace it.
        auto words = [&]() -> HomeSwapHost* {
            QWidget* label = shown("home.connection.cableLabel");
            return label ? dynamic_cast<HomeSwapHost*>(label->parentWidget()) : nullptr;
        };
        auto tile = [&] { return dynamic_cast<CableTileView*>(shown("home.connection.cableTile")); };
        auto title = [&] {
            QWidget* label = shown("home.connection.cableLabel");
            auto* text = label ? label->findChild<KitText*>() : nullptr;
            return text ? text->text().toStdString() : std::string();
        };
        ASSERT_TRUE(words() && tile());
        // 30 ms is the moment at which a running swap shows, as the same step after the real
        // change of cable proves further down.
        clock->advance(30);
        EXPECT_EQ(words()->currentPose().opacity, 1.0) << "the first picture swaps nothing";
        EXPECT_EQ(tile()->currentPose().opacity, 1.0);
        page->sessionChanged();
        QApplication::processEvents();  // the new drawing shows
        clock->advance(30);
        EXPECT_EQ(words()->currentPose().opacity, 1.0) << "the same cable";
        // The count follows the kind of cable, not the redraws: it is still 0 after a rebuild with
        // the same cable and 1 after the change to usbA.
        EXPECT_EQ(page->cableChanges(), 0);

        h.facts.cable = TarnHomeCable::usbA;
        page->sessionChanged();
        QApplication::processEvents();
        EXPECT_EQ(page->cableChanges(), 1);
        // The new words are in place at once; only their look is still moving.
        EXPECT_EQ(title(), testing::homeText("sender.connection.usb_short"));
        clock->advance(30);
        ASSERT_TRUE(words() && tile());
        EXPECT_LT(words()->currentPose().opacity, 1.0) << "the new words come in";
        EXPECT_LT(tile()->currentPose().opacity, 1.0) << "the tile dips";
        // Both settings fade the words in; the difference is the rise, which reduce motion leaves
        // out by keeping y at 0.
        if (reduce) {
            EXPECT_EQ(words()->currentPose().y, 0.0) << "in place";
        } else {
            EXPECT_GT(words()->currentPose().y, 0.0) << "rising into place";
        }
        // After 430 ms in all, the words and the tile must be at rest with either setting, with no
        // shift or fading left behind.
        clock->advance(400);
        EXPECT_EQ(words()->currentPose().opacity, 1.0);
        EXPECT_EQ(words()->currentPose().y, 0.0);
        EXPECT_EQ(tile()->currentPose().opacity, 1.0);
    }
}

}  // namespace
}  // namespace tarnwick
