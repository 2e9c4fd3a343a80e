// The layout check of the home window on a private Xvfb with the desktop's
// fonts: every page (the empty state, This Mac, an iMac's status page, and
// its display, sound, keyboard, camera, drive and connection pages, live and
// not, and an iMac whose connect waits at the keyring's prompt) at the
// window's default size and at its smallest, in English and in German (its
// longest words): each visible text is drawn whole and each card is its
// height for its width. Pictures go to test-artifacts/home-layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/kit/TextsDrawnWhole.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/XvfbServer.hpp"
#include "tests/ui/home/HomeWindowFixture.hpp"
#include "ui/home/HomeStatusLines.hpp"
#include "ui/home/qt/DrivePage.hpp"
#include "ui/home/qt/HomeCameraPage.hpp"
#include "ui/home/qt/HomeConnectionPage.hpp"
#include "ui/home/qt/HomeDisplayPageView.hpp"
#include "ui/home/qt/HomeKeyboardPage.hpp"
#include "ui/home/qt/HomeSoundPageView.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

void settle(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The pages of one iMac as the app feeds them, live or ready on the network.
void installPages(testing::ScriptedHome& h, const bool& live, const DisplaySenderLanguage& language) {
    h.displayPage = [&live, &language](HomeSessionId) -> QWidget* {
        HomeDisplayPageFeed feed;
        feed.language = [&language] { return language; };
        feed.facts = [&live] {
            HomeDisplayFacts f;
            f.name = "Den iMac";
            f.phase = live ? PanelPhase::streaming : PanelPhase::idle;
            f.statusLine = live ? "Showing 2560 \u00D7 1440 at 60 Hz" : "Not connected";
            f.model = "iMac20,1";
            f.panelWidth = 5120;
            f.panelHeight = 2880;
            f.refreshHz = 60;
            f.displayMode = DisplayMode::extend;
            f.brightness = 0.7;
            return f;
        };
        return makeHomeDisplayPage(std::move(feed), [](auto) {});
    };
    h.soundPage = [&live, &language](HomeSessionId) -> QWidget* {
        HomeSoundPageFeed feed;
        feed.language = [&language] { return language; };
        feed.values = [&live] {
            HomeSoundValues v;
            v.playSound = live;
            v.soundAvailable = true;
            v.disconnected = !live;
            v.soundOutputName = std::string("Built-in Audio Analog Stereo");
            return v;
        };
        return new HomeSoundPageView(std::move(feed));
    };
    h.keyboardPage = [&live, &language](HomeSessionId) -> QWidget* {
        HomeKeyboardPageFeed feed;
        feed.live = [&live, &language] {
            HomeKeyboardLive k;
            k.language = language;
            k.isConnected = live;
            return k;
        };
        return new HomeKeyboardPage(std::move(feed));
    };
    h.cameraPage = [&live, &language](HomeSessionId) -> QWidget* {
        HomeCameraPageFeed feed;
        feed.language = [&language] { return language; };
        feed.state = [&live] { return CameraPageState::of(live ? CameraPageState::Case::ready : CameraPageState::Case::off); };
        feed.extensionInstalled = [] { return true; };
        feed.showOnIMac = [] { return true; };
        return new HomeCameraPage(std::move(feed));
    };
    h.drivePage = [&live, &language](HomeSessionId) -> QWidget* {
        DrivePageFeed feed;
        feed.language = [&language] { return language; };
        feed.state = [&live] {
            return DrivePageState::of(live ? DrivePageState::Case::connecting : DrivePageState::Case::off);
        };
        return makeDrivePage(std::move(feed));
    };
    h.connectionFeed = [&live, &language](HomeSessionId) -> std::optional<HomeConnectionFeed> {
        HomeConnectionFeed feed;
        feed.facts = [&live, &language] {
            HomeConnectionFacts f;
            f.language = language;
            f.name = "Den iMac";
            f.live = live;
            f.cable = TarnHomeCable::network;
            f.paired = true;
            f.encrypted = true;
            if (live) f.connectedSeconds = 3600;
            return f;
        };
        return feed;
    };
}

TEST(HomeLayoutIntegration, EveryPageAtTheDefaultAndTheSmallestSizeIsDrawnWhole) {
    static testing::XvfbServer xvfb(1600, 1200);
    if (!xvfb.started()) GTEST_SKIP() << "Xvfb did not start: " << xvfb.failure();
    if (!QApplication::instance()) {
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char program[] = "tarnwick-home-layout-test";
        static char* argv[] = {program, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
    }
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "this program's Qt runs offscreen: run this test alone";
    const std::filesystem::path pictures = testing::testArtifacts("home-layout");
    std::filesystem::create_directories(pictures);

    struct Place {
        const char* name;
        std::optional<HomeSelection> selection;  // none: what the window chooses
        bool live;
        bool withIMac;
        bool waitingForKeyring = false;
    };
    const Place places[] = {
        {"empty", std::nullopt, false, false},
        {"this-mac", HomeSelection::thisMac(), false, true},
        {"status", HomeSelection::session(1), false, true},
        {"display-live", HomeSelection::onPage(1, HomePage::display), true, true},
        {"display-ready", HomeSelection::onPage(1, HomePage::display), false, true},
        {"sound", HomeSelection::onPage(1, HomePage::sound), true, true},
        {"keyboard", HomeSelection::onPage(1, HomePage::keyboard), true, true},
        {"camera", HomeSelection::onPage(1, HomePage::camera), true, true},
        {"drive", HomeSelection::onPage(1, HomePage::drive), true, true},
        {"connection-live", HomeSelection::onPage(1, HomePage::connection), true, true},
        {"connection-ready", HomeSelection::onPage(1, HomePage::connection), false, true},
        {"status-keyring", HomeSelection::session(1), false, true, true},
        {"display-keyring", HomeSelection::onPage(1, HomePage::display), false, true, true},
    };
    // The window's content below the menu bar at the default size, and its smallest.
    const std::pair<const char*, QSize> sizes[] = {{"default", {1000, 701}}, {"smallest", {900, 620}}};
    for (const DisplaySenderLanguage language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german}) {
        for (const Place& place : places) {
            for (const auto& [sizeName, size] : sizes) {
                const std::string name = std::string(languageCode(language)) + "-" + place.name + "-" + sizeName;
                SCOPED_TRACE(name);
                testing::ScriptedHome h;
                h.language = language;
                bool live = place.live;
                auto pageLanguage = language;
                installPages(h, live, pageLanguage);
                if (place.withIMac) {
                    h.sessions = {testing::ScriptedHome::imac(1, "Den iMac", live)};
                    h.sessions[0].line.hasReceiver = true;
                }
                if (place.waitingForKeyring) {
                    // As the app words a connect that waits at the keyring's prompt.
                    auto& line = h.sessions[0].line;
                    line.phase = PanelPhase::connecting;
                    line.summary = sessionStatusSummary({std::nullopt, PanelPhase::connecting, true, false, true}, language);
                    HomeStatusFacts facts;
                    facts.phase = PanelPhase::connecting;
                    facts.hasReceiver = true;
                    facts.waitingForKeyring = true;
                    line.statusLine = homeStatusLine(facts, language);
                    line.steps = homeStepLines(0, language);
                    line.busy = true;
                }
                auto window = h.open(size.width(), size.height());
                if (place.selection) h.home->root().select(*place.selection);
                h.clock->advance(3000);  // every arrival and page change is over
                settle(300ms);
                h.clock->advance(3000);
                settle(100ms);
                window->grab().save(QString::fromStdString((pictures / (name + ".png")).string()));
                settle(200ms);  // what the picture's polish asked for is laid out
                window->grab().save(QString::fromStdString((pictures / (name + "-after.png")).string()));
                ASSERT_EQ(window->size(), size);
                const auto cut = testing::textsNotDrawnWhole(*window);
                EXPECT_TRUE(cut.empty()) << testing::describeAll(cut);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
