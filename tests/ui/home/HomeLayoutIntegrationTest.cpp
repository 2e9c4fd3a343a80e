// The layout check of the home window on a private Xvfb with the desktop's
// fonts: every page (the empty state, This Mac, an iMac's status page, and
// its display, sound, keyboard, camera, drive and connection pages, live and
// not, and an iMac whose connect waits at the keyring's prompt) at the
// window's default size and at its smallest, in English and in German (its
// longest words): each visible text is drawn whole and each card is its
// height for its width; and, in each language, every page of an iMac whose
// name, error and the things the system names are long. Pictures go to
// test-artifacts/home-layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/kit/TextsDrawnWhole.hpp"
#include "tests/kit/TextsSpoken.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/XvfbServer.hpp"
#include "tests/ui/home/HomeWindowFixture.hpp"
#include "ui/home/HomeStatusLines.hpp"
#include "ui/settings/StatusTextSplit.hpp"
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

// What the pages show of the world outside: the iMac's name, a problem's
// status line and what the system names (a sound output, folders, disks, an app).
struct OutsideTexts {
    std::string name = "Den iMac";
    std::optional<std::string> problem;  // the status line of a session in trouble
    std::string soundOutput = "Built-in Audio Analog Stereo";
    std::vector<std::string> folders;     // the drive's folders shown in the file manager
    std::vector<std::string> disks;       // the iMac's disks not chosen yet
    std::vector<std::string> unplugged;   // disks chosen and not attached now
    std::optional<std::string> cameraApp;  // the app using the camera
};

// The pages of one iMac as the app feeds them, live or ready on the network.
void installPages(testing::ScriptedHome& h, const bool& live, const DisplaySenderLanguage& language,
                  const OutsideTexts& outside = {}) {
    h.displayPage = [&live, &language, outside](HomeSessionId) -> QWidget* {
        HomeDisplayPageFeed feed;
        feed.language = [&language] { return language; };
        feed.facts = [&live, outside] {
            HomeDisplayFacts f;
            f.name = outside.name;
            f.phase = outside.problem ? PanelPhase::problem : live ? PanelPhase::streaming : PanelPhase::idle;
            f.statusLine = outside.problem ? *outside.problem
                           : live          ? "Showing 2560 \u00D7 1440 at 60 Hz"
                                           : "Not connected";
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
    h.soundPage = [&live, &language, outside](HomeSessionId) -> QWidget* {
        HomeSoundPageFeed feed;
        feed.language = [&language] { return language; };
        feed.values = [&live, outside] {
            HomeSoundValues v;
            v.playSound = live;
            v.soundAvailable = true;
            v.disconnected = !live;
            v.soundOutputName = outside.soundOutput;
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
    h.cameraPage = [&live, &language, outside](HomeSessionId) -> QWidget* {
        HomeCameraPageFeed feed;
        feed.language = [&language] { return language; };
        feed.state = [&live, outside] {
            if (outside.cameraApp) return CameraPageState::inUse(*outside.cameraApp);
            return CameraPageState::of(live ? CameraPageState::Case::ready : CameraPageState::Case::off);
        };
        feed.extensionInstalled = [] { return true; };
        feed.showOnIMac = [] { return true; };
        return new HomeCameraPage(std::move(feed));
    };
    h.drivePage = [&live, &language, outside](HomeSessionId) -> QWidget* {
        DrivePageFeed feed;
        feed.language = [&language] { return language; };
        feed.state = [&live, outside] {
            if (!outside.folders.empty()) return DrivePageState{DrivePageState::Case::inFinder, outside.folders, "anna"};
            return DrivePageState::of(live ? DrivePageState::Case::connecting : DrivePageState::Case::off);
        };
        feed.actions = [outside] {
            DrivePageActions a;
            a.imacName = outside.name;
            a.chosenFolders = outside.folders;
            for (const auto& folder : outside.folders) a.mountedFolders.push_back({folder, "/run/user/1000/tarnwick/" + folder});
            a.disks.reported = !outside.disks.empty();
            a.disks.attached = outside.disks;
            a.disks.chosen = a.disks.unplugged = outside.unplugged;
            return a;
        };
        return makeDrivePage(std::move(feed));
    };
    h.connectionFeed = [&live, &language, outside](HomeSessionId) -> std::optional<HomeConnectionFeed> {
        HomeConnectionFeed feed;
        feed.facts = [&live, &language, outside] {
            HomeConnectionFacts f;
            f.language = language;
            f.name = outside.name;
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

// The program's one Qt application, on a private Xvfb; empty when it runs
// there, otherwise why not.
std::string onXvfb() {
    static testing::XvfbServer xvfb(1600, 1200);
    if (!xvfb.started()) return "Xvfb did not start: " + xvfb.failure();
    if (!QApplication::instance()) {
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char program[] = "tarnwick-home-layout-test";
        static char* argv[] = {program, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
    }
    if (QGuiApplication::platformName() != "xcb") return "this program's Qt runs offscreen: run this test alone";
    return {};
}

// The window's content below the menu bar at the default size, and its smallest.
const std::pair<const char*, QSize> kSizes[] = {{"default", {1000, 701}}, {"smallest", {900, 620}}};

// The window laid out after every arrival and page change, its pictures kept
// as `name`; each visible text drawn whole.
void expectDrawnWhole(testing::ScriptedHome& h, QWidget& window, const std::filesystem::path& pictures,
                      const std::string& name) {
    h.clock->advance(3000);  // every arrival and page change is over
    settle(300ms);
    h.clock->advance(3000);
    settle(100ms);
    window.grab().save(QString::fromStdString((pictures / (name + ".png")).string()));
    settle(200ms);  // what the picture's polish asked for is laid out
    window.grab().save(QString::fromStdString((pictures / (name + "-after.png")).string()));
    const auto cut = testing::textsNotDrawnWhole(window);
    EXPECT_TRUE(cut.empty()) << testing::describeAll(cut);
    const auto unspoken = testing::textsNotSpoken(window);
    EXPECT_TRUE(unspoken.empty()) << testing::describeAll(unspoken);
    const auto outOfOrder = testing::readingOrderBreaks(window);
    EXPECT_TRUE(outOfOrder.empty()) << testing::describeAll(outOfOrder);
}

TEST(HomeLayoutIntegration, EveryPageAtTheDefaultAndTheSmallestSizeIsDrawnWhole) {
    if (auto why = onXvfb(); !why.empty()) GTEST_SKIP() << why;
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
    for (const DisplaySenderLanguage language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german}) {
        for (const Place& place : places) {
            for (const auto& [sizeName, size] : kSizes) {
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
                expectDrawnWhole(h, *window, pictures, name);
                ASSERT_EQ(window->size(), size);
            }
        }
    }
}

// An iMac with a 60-character name, failing with an error of 300 characters
// from the system, and what the system names long (this computer, a sound
// output, folders, disks, an app): each page, the iMac's status page first,
// stays inside the window at its default size and its smallest in each
// language, each text drawn whole.
class HomeLongTextsIntegration : public ::testing::TestWithParam<DisplaySenderLanguage> {};

TEST_P(HomeLongTextsIntegration, EveryPageStaysInsideTheWindowWithEachTextWhole) {
    if (auto why = onXvfb(); !why.empty()) GTEST_SKIP() << why;
    const DisplaySenderLanguage language = GetParam();
    const std::filesystem::path pictures = testing::testArtifacts("home-layout");
    std::filesystem::create_directories(pictures);
    const std::string name = "Anna's iMac Pro in the upstairs study by the window (office)";
    const std::string error =
        "the Secret Service at /org/freedesktop/secrets/collection/login answered "
        "org.freedesktop.Secret.Error.IsLocked for the item app.tarnwick.pairing.identity while the session bus at "
        "unix:path=/run/user/1000/bus handed its name to a newer instance from "
        "/usr/share/dbus-1/services/org.freedesktop.secrets.service";
    ASSERT_EQ(name.size(), 60u);
    ASSERT_GE(error.size(), 300u);
    // As the session words its failed connect, and the window splits it.
    const auto split = splitStatusText(
        LocalizationStore::shared().text("sender.status.connection_failed", language, {{"error", error}}), language);
    ASSERT_GE(split.headline.size(), 300u) << "the whole error is the headline";
    OutsideTexts outside;
    outside.name = name;
    outside.soundOutput = "Family 17h (Models 10h-1fh) HD Audio Controller Digital Stereo (HDMI 3) on " + name;
    outside.folders = {"/home/anna/Documents/Projects/2024 client work for the upstairs office/Drafts and notes"};
    outside.disks = {"Anna's Time Machine backup drive (4 TB, USB-C, formatted APFS, encrypted)"};
    outside.unplugged = {"The photo library disk from the upstairs office (2 TB, Thunderbolt 3)"};
    outside.cameraApp = "Chromium Web Browser (meet.example.org: the weekly planning call of the office)";
    struct Place {
        const char* name;
        HomeSelection selection;
        bool live;  // else failing with the error
    };
    const Place places[] = {
        {"status", HomeSelection::session(1), false},
        {"display-problem", HomeSelection::onPage(1, HomePage::display), false},
        {"this-mac", HomeSelection::thisMac(), true},
        {"display-live", HomeSelection::onPage(1, HomePage::display), true},
        {"sound", HomeSelection::onPage(1, HomePage::sound), true},
        {"camera", HomeSelection::onPage(1, HomePage::camera), true},
        {"drive", HomeSelection::onPage(1, HomePage::drive), true},
        {"connection", HomeSelection::onPage(1, HomePage::connection), true},
    };
    for (const Place& place : places) {
        for (const auto& [sizeName, size] : kSizes) {
            const std::string shot = std::string(languageCode(language)) + "-long-" + place.name + "-" + sizeName;
            SCOPED_TRACE(shot);
            testing::ScriptedHome h;
            h.language = language;
            h.computerName = "annas-workstation-in-the-upstairs-study-next-to-the-window";
            h.thisMacTitle = h.computerName + " \u00B7 Host";
            bool live = place.live;
            auto pageLanguage = language;
            OutsideTexts shown = outside;
            if (!place.live) shown.problem = split.headline;
            installPages(h, live, pageLanguage, shown);
            h.sessions = {testing::ScriptedHome::imac(1, name, live)};
            auto& line = h.sessions[0].line;
            line.hasReceiver = true;
            if (!place.live) {
                line.phase = PanelPhase::problem;
                line.liveOrProblem = true;
                line.summary = sessionStatusSummary({std::nullopt, PanelPhase::problem, true, false, false}, language);
                line.statusLine = split.headline;
                line.explanation = split.detail.value_or("");
            }
            auto window = h.open(size.width(), size.height());
            h.home->root().select(place.selection);
            expectDrawnWhole(h, *window, pictures, shot);
            ASSERT_EQ(window->size(), size);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, HomeLongTextsIntegration,
                         ::testing::Values(DisplaySenderLanguage::english, DisplaySenderLanguage::italian,
                                           DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                                           DisplaySenderLanguage::chinese),
                         [](const auto& info) { return std::string(languageCode(info.param)); });

}  // namespace
}  // namespace tarnwick
