// The display page over the real service, as the app wires it: a session
// whose cable link is denied shows the problem phase on its page (and the
// window's status line for it), and turning the page's sunrise switch off
// reaches the session and comes back to the page's drawing, which then fades
// in instead of playing the sunrise when the session goes live; the
// arrangement row carries the service's word on whether any session streams;
// a colour profile file is read for its name off the main thread and the
// name comes back through the main queue.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <thread>

#include "app/HomeDisplayWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/ServiceSeamsBinding.hpp"
#include "app/TarnApp.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeDisplayPageModeContent.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {
namespace {

struct DisplayPageWired {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service = f.start(false);
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> wiring;
    HomeSessionId id = 0;
    std::shared_ptr<DisplaySenderSession> session;

    DisplayPageWired() {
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

}  // namespace
}  // namespace tarnwick
