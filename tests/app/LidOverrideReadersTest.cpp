// A session's own lid override as the app wires the sessions' settings port:
// while a closed lid holds a streaming session in iMac only, the display
// page's arrangement segments are disabled, the panel's row reads the lid
// closed, a display mode chosen is not applied and a remembered mode is not
// restored; the page follows the lid and iMac only turned on elsewhere at
// once, with nothing else changing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include "app/AutomationWiring.hpp"
#include "app/HomeDisplayWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/SettingsMemoryWiring.hpp"
#include "app/TarnApp.hpp"
#include "builtin/LidSessionOverride.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "display/DisplayModeController.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/LiveSessions.hpp"

namespace tarnwick {
namespace {

// A lid the test opens and closes by hand. It serves both ways of reading, the current snapshot
// and the subscription.
struct ScriptedLid : LidStateSource {
    LidSnapshot now;
    Published<LidSnapshot> changes;
    LidSnapshot snapshot() const override { return now; }
    Subscription subscribe(std::function<void(const LidSnapshot&)> handler) override {
        return changes.subscribe(std::move(handler));
    }
    void set(bool closed) {
        // Stored before it is published, so a handler that calls snapshot() while being notified
        // already reads the new state.
        now = {closed, false};
        changes.set(now);
    }
};

// The shared iMac-only controller's session, as the hand-off port reads it.
struct IMacOnlyRecord {
    Published<std::optional<std::string>> sessionID;
    // The lambdas hold a plain `this`, so the record must stay in place for as long as the port
    // can call them.
    void install(SessionHandOffPort& p) {
        p.iMacOnlySessionID = [this] { return sessionID.get(); };
        p.watchIMacOnly = [this](std::function<void()> changed) {
            // The handler drops the value and reports only that something changed; the reader
            // fetches the id through iMacOnlySessionID. The shared pointer lets the returned
            // subscription's callback hold the inner one and end it.
            auto token = std::make_shared<Subscription>(sessionID.subscribe([changed](const auto&) { changed(); }));
            return Subscription([token] { token->reset(); });
        };
    }
};

// One service with one session, wired to the home window and its display page, with the lid and
// the iMac-only record in the test's hands.
struct LidRig {
    testing::ServiceFixture f;
    std::shared_ptr<ScriptedLid> lid = std::make_shared<ScriptedLid>();
    IMacOnlyRecord imacOnly;
    std::shared_ptr<DisplaySenderService> service;
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> wiring;
    HomeSessionId id = 0;
    std::shared_ptr<DisplaySenderSession> session;

    LidRig() {
        testing::ensureQtApplication("offscreen");
        auto& host = f.setup.sessionHost;
        // The override shares the rig's own lid object, so a later lid->set reaches the session.
        host.neighbours.services.handOff.makeLidOverride = [lid = lid](SessionLidActions actions) {
            return std::shared_ptr<SessionLidOverride>(
                LidSessionOverride::make(std::move(actions), lid, nullptr, "session 1", [](const std::string&) {}));
        };
        // The ports and the settings memory go into the host before the service starts, so that
        // the session added below is made with them.
        imacOnly.install(host.neighbours.services.handOff);
        wireSettingsMemory(host);
        service = f.start(false);
        HomeWindowWiring::Parts parts;
        parts.service = service;
        parts.requests = std::make_shared<HomeRequests>();
        wiring = std::make_unique<HomeWindowWiring>(seams, std::move(parts));
        HomeDisplayPorts ports;
        ports.reduceMotion = [] { return false; };
        wireHomeDisplayPage(seams, service, ports);
        const auto added = seams.homeActions.addSession();
        f.pump();
        // If no session was added, id stays 0 and the lookup still runs, which is why each test
        // asserts the session before using it.
        if (added) id = added->id;
        session = seams.homeSession ? seams.homeSession(id) : nullptr;
    }
    // Streaming in Extend, so that a closing lid takes the session over.
    void stream() {
        session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
        session->link.isConnected.set(true);
        session->setStreaming(true);
        settle();
    }
    // Each call builds a new view from a new feed, null when there is no feed for the session.
    std::unique_ptr<HomeDisplayPageView> page() {
        auto feed = seams.homeDisplayPage(id);
        return feed ? std::make_unique<HomeDisplayPageView>(std::move(*feed), nullptr) : nullptr;
    }
    // Pumped on both sides of the Qt events: the first round delivers the change, Qt's handlers
    // may queue more work, and the second round runs that.
    void settle() {
        f.pump();
        QApplication::processEvents();
        f.pump();
    }
    bool panelReadsLidClosed() {
        return livePanelSession(*service, session, DisplaySenderLanguage::english, LiveRowFacts{}).lidClosed;
    }
};

// Which of the three segments take a click.
std::vector<bool> segmentsEnabled(HomeDisplayPageView& page) {
    std::vector<bool> out;
    for (int i = 0; i < 3; ++i) {
        auto* b = page.findChild<QAbstractButton*>(QStringLiteral("home.display.useAs.%1").arg(i));
        // A missing button reads as disabled, so three falses mean something only once three trues
        // have been seen, as the lid test asserts first.
        out.push_back(b && b->isEnabled());
    }
    return out;
}

// Gives the index of the first checked segment: 0 is Extend and 2 is iMac only in the tests below.
// None checked, or no buttons found, gives nullopt.
std::optional<int> checkedSegment(HomeDisplayPageView& page) {
    for (int i = 0; i < 3; ++i)
        if (auto* b = page.findChild<QAbstractButton*>(QStringLiteral("home.display.useAs.%1").arg(i));
            b && b->isChecked())
            return i;
    return std::nullopt;
}

TEST(LidOverrideReaders, TheClosedLidDisablesThePagesSegmentsAtOnceAndOpeningEnablesThem) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    // Released because the window is given the page as a plain pointer; the test goes on reading
    // the page through this one.
    auto* page = rig.page().release();
    ASSERT_TRUE(page);
    MotionWindow::Sources sources;
    // The clock is never advanced, motion is reduced and the arrival is off, so the picture
    // grabbed below does not depend on timing.
    sources.clock = std::make_shared<ManualMotionClock>(1000);
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    sources.reduceMotion = [] { return true; };
    sources.arriveEnabled = false;
    MotionWindow window(page, sources);
    window.resize(720, 560);
    window.show();
    rig.stream();
    ASSERT_EQ(segmentsEnabled(*page), (std::vector<bool>{true, true, true}));
    ASSERT_EQ(checkedSegment(*page), 0) << "Extend";

    // Nothing but the lid changes here, and the page already on show has to follow: the checked
    // segment goes from 0 to 2 and all three stop taking clicks.
    rig.lid->set(true);
    rig.settle();
    EXPECT_TRUE(page->facts().lidHolds);
    EXPECT_EQ(segmentsEnabled(*page), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(checkedSegment(*page), 2) << "the lid holds the session in iMac only";
    EXPECT_TRUE(rig.panelReadsLidClosed());
    const auto folder = testing::testArtifacts("app");
    std::filesystem::create_directories(folder);
    // The picture is for looking at; its save result is not checked, so a failed write does not
    // fail the test.
    window.grab().save(QString::fromStdString((folder / "display-lid-holds.png").string()));

    rig.lid->set(false);
    rig.settle();
    EXPECT_FALSE(page->facts().lidHolds);
    EXPECT_EQ(segmentsEnabled(*page), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(checkedSegment(*page), 0) << "Extend is back";
    EXPECT_FALSE(rig.panelReadsLidClosed());
}

TEST(LidOverrideReaders, IMacOnlyTurnedOnElsewhereShowsOnThePage) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    rig.stream();
    auto page = rig.page();
    ASSERT_TRUE(page);
    page->show();
    rig.settle();
    ASSERT_EQ(checkedSegment(*page), 0);

    // Only the shared record changes, not the lid or the page. The page hears of it through
    // watchIMacOnly and then reads the id, which must be this session's own.
    rig.imacOnly.sessionID.set(rig.session->wiring.id);  // the panel or the hot key
    rig.settle();
    EXPECT_EQ(page->facts().displayMode, DisplayMode::imacOnly);
    EXPECT_EQ(checkedSegment(*page), 2);

    rig.imacOnly.sessionID.set(std::nullopt);
    rig.settle();
    EXPECT_EQ(checkedSegment(*page), 0);
}

// While the lid holds, the mode choice and the restore of a remembered mode
// leave the capture source alone; once it opens they apply again.
TEST(LidOverrideReaders, TheModeChoiceAndTheRestoredModeWaitForTheLid) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    rig.stream();
    rig.lid->set(true);
    rig.settle();
    // A remembered mode other than the running Extend is stored first; without it the restore
    // below would have nothing to apply and the check would pass for the wrong reason.
    DisplayModeManager(rig.session->host().defaults).setLastMode(DisplayMode::mirror, rig.session->wiring.pairingRecordID);

    applyDisplayModeChoice(*rig.session, DisplayMode::mirror);
    rig.session->restoreDisplayMode();
    // One check covers both calls. The source is still Extend's although the page shows iMac only
    // during the hold, so the hold does not overwrite it.
    EXPECT_EQ(rig.session->capture.captureSource.get(), DisplayCaptureSource::extendedDesktop);

    rig.lid->set(false);
    rig.settle();
    // The same call that did nothing under the closed lid now applies mirror, so holding it back
    // did not lose the remembered mode.
    rig.session->restoreDisplayMode();
    EXPECT_EQ(rig.session->capture.captureSource.get(), DisplayCaptureSource::desktopMirror);
}

}  // namespace
}  // namespace tarnwick
