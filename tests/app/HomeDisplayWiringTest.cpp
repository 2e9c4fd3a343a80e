// The display page over the real service, as the app wires it: a session
// whose cable link is denied shows the problem phase on its page (and the
// window's status line for it), and turning the page's sunrise switch off
// reaches the session and comes back to the page's drawing, which then fades
// in instead of playing the sunrise when the session goes live.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/HomeDisplayWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/TarnApp.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/service/ServiceFixture.hpp"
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

}  // namespace
}  // namespace tarnwick
