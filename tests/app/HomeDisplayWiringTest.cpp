// The display page over the real service, as the app wires it: a session
// whose cable link is denied shows the problem phase on its page (and the
// window's status line for it), and turning the page's sunrise switch off
// reaches the session and comes back to the page's drawing, which then fades
// in instead of playing the sunrise when the session goes live; the
// arrangement row carries the service's word on whether any session streams;
// a colour profile file is read for its name off the main thread and the
// name comes back through the main queue. A session's own lid override, as the
// app wires the sessions' settings port: while a closed lid holds a streaming
// session in iMac only the page's segments are disabled, the panel's row reads
// the lid closed, a display mode chosen is not applied and a remembered mode
// is not restored; the page follows the lid and iMac only turned on elsewhere
// at once, with nothing else changing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <chrono>
#include <thread>

#include "app/AutomationWiring.hpp"
#include "app/HomeDisplayWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/ServiceSeamsBinding.hpp"
#include "app/SettingsMemoryWiring.hpp"
#include "app/TarnApp.hpp"
#include "builtin/LidSessionOverride.hpp"
#include "display/DisplayModeController.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "tests/builtin/ScriptedLid.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeDisplayPageModeContent.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/LiveSessions.hpp"

namespace tarnwick {
namespace {

struct DisplayPageWired {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service;
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> wiring;
    HomeSessionId id = 0;
    std::shared_ptr<DisplaySenderSession> session;

    // `prepare` fills the sessions' host before the service starts.
    explicit DisplayPageWired(const std::function<void(DisplaySenderSessionHost&)>& prepare = {}) {
        if (prepare) prepare(f.setup.sessionHost);
        service = f.start(false);
        testing::ensureQtApplication("offscreen");
        HomeWindowWiring::Parts parts;
        parts.service = service;
        parts.requests = std::make_shared<HomeRequests>();
        wiring = std::make_unique<HomeWindowWiring>(seams, std::move(parts));
        HomeDisplayPorts ports;
        ports.reduceMotion = [] { return false; };
        wireHomeDisplayPage(seams, service, ports);
        const auto added = seams.homeActions.addSession();
        f.pump();
        if (added) id = added->id;
        session = seams.homeSession ? seams.homeSession(id) : nullptr;
    }
    std::unique_ptr<HomeDisplayPageView> page() {
        auto feed = seams.homeDisplayPage(id);
        if (!feed) return nullptr;
        return std::make_unique<HomeDisplayPageView>(std::move(*feed), nullptr);
    }
    std::string statusLine() {
        for (const auto& line : seams.homeLines())
            if (line.id == id) return line.statusLine;
        return {};
    }
    // The page reads again on the next turn of the main loop.
    void settle() {
        f.pump();
        QApplication::processEvents();
    }
};

TEST(HomeDisplayWiring, ADeniedCableLinkShowsTheProblemPhase) {
    DisplayPageWired w;
    ASSERT_TRUE(w.session);
    w.session->link.transportKind.set(TransportKind::thunderboltBridge);
    w.session->link.receiverIP.set("169.254.20.2");
    auto page = w.page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->facts().phase, PanelPhase::idle) << "nothing is wrong with the cable yet";

    w.session->link.isCableLinkDeniedByPolicy.set(true);
    w.settle();
    EXPECT_EQ(page->facts().phase, PanelPhase::problem);
    const auto* line = page->findChild<KitText*>("home.display.line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), w.statusLine());

    w.session->link.isCableLinkDeniedByPolicy.set(false);
    w.settle();
    EXPECT_EQ(page->facts().phase, PanelPhase::idle) << "the issue is gone";
}

TEST(HomeDisplayWiring, TheSunriseSwitchReachesTheSessionAndTheDrawing) {
    DisplayPageWired w;
    ASSERT_TRUE(w.session);
    w.session->tone.sunriseEnabled.set(true);
    auto* view = w.page().release();
    ASSERT_NE(view, nullptr);
    MotionWindow::Sources sources;
    sources.clock = std::make_shared<ManualMotionClock>(1000);
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    sources.reduceMotion = [] { return false; };
    sources.arriveEnabled = false;
    MotionWindow window(view, sources);
    window.resize(720, 900);
    window.show();
    QApplication::processEvents();

    auto* sunrise = view->findChild<SpringSwitch*>("home.display.sunrise");
    ASSERT_NE(sunrise, nullptr);
    ASSERT_TRUE(sunrise->isOn());
    sunrise->onToggle(false);  // the person turns it off
    w.settle();
    EXPECT_FALSE(w.session->tone.sunriseEnabled.get());
    EXPECT_FALSE(sunrise->isOn());

    w.session->capture.firstPictureAt.set(1.0);
    w.session->link.isStreaming.set(true);
    w.settle();
    ASSERT_EQ(view->facts().phase, PanelPhase::streaming);
    DisplayPreviewView* preview = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>())
        if (auto* p = dynamic_cast<DisplayPreviewView*>(child)) preview = p;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->model().move(), std::optional(TWHeaderPictureMove::fadeIn));
    w.session->link.isStreaming.set(false);
}

// Another session streaming is what the page's arrangement row is told: the
// flag is the service's, over all its sessions (the app's seams tell the page
// of every session's phase).
TEST(HomeDisplayWiring, TheSegmentsAreToldWhetherAnySessionOfTheServiceStreams) {
    DisplayPageWired w;
    ASSERT_TRUE(w.session);
    ServiceSeamsBinding binding(w.seams, w.service, nullptr);
    const auto other = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(other);
    auto second = w.seams.homeSession(other->id);
    ASSERT_TRUE(second && second != w.session);
    auto page = w.page();
    ASSERT_TRUE(page);
    HomeDisplayModeContent* content = nullptr;
    for (QWidget* child : page->findChildren<QWidget*>())
        if (auto* c = dynamic_cast<HomeDisplayModeContent*>(child)) content = c;
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->streaming());

    second->link.isStreaming.set(true);
    w.settle();
    ASSERT_TRUE(w.service->isAnySessionStreaming());
    EXPECT_EQ(page->facts().phase, PanelPhase::idle) << "this page's own session does not stream";
    EXPECT_TRUE(content->streaming());

    second->link.isStreaming.set(false);
    w.settle();
    EXPECT_FALSE(content->streaming());
}

// The read runs on a queue of the shared pool: its name reaches the page only
// as the main queue runs, on the main queue's thread.
TEST(HomeDisplayWiring, AProfileFilesNameComesBackThroughTheMainQueue) {
    DisplayPageWired w;
    auto feed = w.seams.homeDisplayPage(w.id);
    ASSERT_TRUE(feed && feed->readProfileName);
    struct Case {
        std::filesystem::path file;
        std::optional<std::string> name;
    } cases[] = {
        {testing::inSource("resources/Display P3.icc"), "Display P3"},
        {w.f.folder / "missing.icc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        std::optional<std::optional<std::string>> named;
        std::thread::id namedOn;
        feed->readProfileName(c.file, [&](std::optional<std::string> name) {
            named = std::move(name);
            namedOn = std::this_thread::get_id();
        });
        EXPECT_FALSE(named) << "nothing before the main queue runs";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!named && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w.f.pump();
        }
        ASSERT_TRUE(named) << "the read came back";
        EXPECT_EQ(namedOn, std::this_thread::get_id());
        EXPECT_EQ(*named, c.name);
    }
}

// ---- the lid and iMac only

// The shared iMac-only controller's session, as the hand-off port reads it.
struct IMacOnlyRecord {
    Published<std::optional<std::string>> sessionID;
    void install(SessionHandOffPort& p) {
        p.iMacOnlySessionID = [this] { return sessionID.get(); };
        p.watchIMacOnly = [this](std::function<void()> changed) {
            auto token = std::make_shared<Subscription>(sessionID.subscribe([changed](const auto&) { changed(); }));
            return Subscription([token] { token->reset(); });
        };
    }
};

struct LidRig {
    std::shared_ptr<testing::ScriptedLid> lid = std::make_shared<testing::ScriptedLid>();
    IMacOnlyRecord imacOnly;
    // The sessions' lid overrides over the scripted lid, the settings port as the app wires it.
    DisplayPageWired w{[this](DisplaySenderSessionHost& host) {
        host.neighbours.services.handOff.makeLidOverride = [lid = lid](SessionLidActions actions) {
            return std::shared_ptr<SessionLidOverride>(
                LidSessionOverride::make(std::move(actions), lid, nullptr, "session 1", [](const std::string&) {}));
        };
        imacOnly.install(host.neighbours.services.handOff);
        wireSettingsMemory(host);
    }};
    std::shared_ptr<DisplaySenderSession>& session = w.session;

    // Streaming in Extend, so that a closing lid takes the session over.
    void stream() {
        session->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
        session->link.isConnected.set(true);
        session->setStreaming(true);
        settle();
    }
    std::unique_ptr<HomeDisplayPageView> page() { return w.page(); }
    void settle() {
        w.settle();
        w.f.pump();
    }
    bool panelReadsLidClosed() {
        return livePanelSession(*w.service, session, DisplaySenderLanguage::english, LiveRowFacts{}).lidClosed;
    }
};

// Which of the three segments take a click.
std::vector<bool> segmentsEnabled(HomeDisplayPageView& page) {
    std::vector<bool> out;
    for (int i = 0; i < 3; ++i) {
        auto* b = page.findChild<QAbstractButton*>(QStringLiteral("home.display.useAs.%1").arg(i));
        out.push_back(b && b->isEnabled());
    }
    return out;
}

std::optional<int> checkedSegment(HomeDisplayPageView& page) {
    for (int i = 0; i < 3; ++i)
        if (auto* b = page.findChild<QAbstractButton*>(QStringLiteral("home.display.useAs.%1").arg(i));
            b && b->isChecked())
            return i;
    return std::nullopt;
}

TEST(HomeDisplayWiring, TheClosedLidDisablesThePagesSegmentsAtOnceAndOpeningEnablesThem) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    auto* page = rig.page().release();
    ASSERT_TRUE(page);
    MotionWindow::Sources sources;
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

    rig.lid->set(true);
    rig.settle();
    EXPECT_TRUE(page->facts().lidHolds);
    EXPECT_EQ(segmentsEnabled(*page), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(checkedSegment(*page), 2) << "the lid holds the session in iMac only";
    EXPECT_TRUE(rig.panelReadsLidClosed());
    const auto folder = testing::testArtifacts("app");
    std::filesystem::create_directories(folder);
    window.grab().save(QString::fromStdString((folder / "display-lid-holds.png").string()));

    rig.lid->set(false);
    rig.settle();
    EXPECT_FALSE(page->facts().lidHolds);
    EXPECT_EQ(segmentsEnabled(*page), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(checkedSegment(*page), 0) << "Extend is back";
    EXPECT_FALSE(rig.panelReadsLidClosed());
}

// The input role the person chooses while the closed lid holds the session
// (through the service, as the keyboard page and the panel choose it) is the
// one the lid's opening keeps; the one from before the lid is not put back.
TEST(HomeDisplayWiring, AnInputRoleChosenWhileTheLidIsClosedOutlastsTheLid) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    rig.session->setInputControlRole(InputControlRole::receiverMaster);
    rig.stream();
    rig.lid->set(true);
    rig.settle();
    ASSERT_TRUE(rig.session->services->handOff().lidOverrideActive());
    rig.w.service->setInputControlRole(InputControlRole::off, rig.session);
    rig.lid->set(false);
    rig.settle();
    EXPECT_FALSE(rig.session->services->handOff().lidOverrideActive());
    EXPECT_EQ(rig.session->pointer.inputControlRole.get(), InputControlRole::off);
}

TEST(HomeDisplayWiring, IMacOnlyTurnedOnElsewhereShowsOnThePage) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    rig.stream();
    auto page = rig.page();
    ASSERT_TRUE(page);
    page->show();
    rig.settle();
    ASSERT_EQ(checkedSegment(*page), 0);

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
TEST(HomeDisplayWiring, TheModeChoiceAndTheRestoredModeWaitForTheLid) {
    LidRig rig;
    ASSERT_TRUE(rig.session);
    rig.stream();
    rig.lid->set(true);
    rig.settle();
    DisplayModeManager(rig.session->host().defaults).setLastMode(DisplayMode::mirror, rig.session->wiring.pairingRecordID);

    applyDisplayModeChoice(*rig.session, DisplayMode::mirror);
    rig.session->restoreDisplayMode();
    EXPECT_EQ(rig.session->capture.captureSource.get(), DisplayCaptureSource::extendedDesktop);

    rig.lid->set(false);
    rig.settle();
    rig.session->restoreDisplayMode();
    EXPECT_EQ(rig.session->capture.captureSource.get(), DisplayCaptureSource::desktopMirror);
}

}  // namespace
}  // namespace tarnwick
