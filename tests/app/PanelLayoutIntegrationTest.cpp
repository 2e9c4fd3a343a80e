// The menu panel as the app makes it (its window around the view, the app's
// icon in its header) on a private Xvfb with the desktop's fonts, in each of
// its states (a connect waiting at the keyring's prompt among them) and in
// every language (two iMacs, the watch offer and the watch
// card in four of its phases among them): each text is drawn whole, at most
// one session's row shows, each card is its height for its width, the window
// holds exactly the panel (no strip left unpainted at its foot) and the
// divider is drawn in the separator colour. Pictures of each state go to test-artifacts/panel-layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/TarnApp.hpp"
#include "app/WatchWiring.hpp"
#include "app/qt/AppIcon.hpp"
#include "app/qt/MenuPanelWindow.hpp"
#include "kit/KitColor.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/kit/TextsDrawnWhole.hpp"
#include "tests/kit/TextsSpoken.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/XvfbServer.hpp"
#include "ui/panel/PanelWatchPort.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Runs the event loop for the whole of the given time, with no early return once the panel is
// quiet, so layout, show and paint events posted by earlier ones are handled too. The steady clock
// keeps the wait the same length when the system's time is changed.
void settle(std::chrono::milliseconds time = 150ms) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Builds the plain session of a phase, which states() then copies and alters one field at a time.
// Only a streaming session gets controls, measurements and toggles; the other phases keep the
// defaults of PanelSession for those.
PanelSession session(const std::string& id, PanelPhase phase) {
    PanelSession s;
    s.id = id;
    s.name = "Den iMac";
    s.phase = phase;
    // Two wordings cover all phases: a connecting or failed session also carries "Ready on the
    // network" unless its state replaces it.
    s.subtitle = phase == PanelPhase::streaming ? "Live \u00B7 2560 \u00D7 1440 60 Hz" : "Ready on the network";
    s.brightness = 0.6;
    s.volume = 0.5;
    s.arrangement = PanelArrangement::extend;
    if (phase == PanelPhase::streaming) {
        s.showsControls = true;
        s.fps = 60;
        s.cadencePercent = 98;
        s.glassMs = 14.2;
        s.toggles = {{"follow", "Night Shift", "moon", false},
                     {"pink", "Edges", "edges", false},
                     {"sound", "Sound on iMac", "speaker", true},
                     {"keyboard", "Keyboard", "keyboard", true}};
    }
    if (phase == PanelPhase::connecting) s.connectingStep = 1;
    return s;
}

// One row of the table in states(), filled by position: a new field belongs at the end, or every
// row shifts. The last three fields have defaults, so that a row without watching can stop after
// the fourth value.
struct PanelState {
    // Also forms the picture's file name together with the language, so two states with the same
    // name would overwrite each other's picture.
    const char* name;
    std::vector<PanelSession> sessions;
    std::optional<PanelPermissionIssue> permission;
    std::optional<std::string> unfinished;
    // Watching on the iMac is ready for this session.
    std::optional<std::string> watchTarget = std::nullopt;
    // Watching on the iMac has come this far: the watch card fills the body.
    std::optional<WatchViewPhase> watchPhase = std::nullopt;
    // The iMac's name, as its sessions and the watch give it.
    std::string imacName = "Den iMac";
};

// Makes the table anew on each call, in two parts: first the states with short texts, then the
// ones pushed behind them whose long names and messages strain the layout.
std::vector<PanelState> states() {
    auto problem = session("a", PanelPhase::problem);
    problem.problemSince = 1'800'000'000;
    // Copied after problemSince is set, so the retried problem keeps the same start and differs
    // only in its count of retries.
    auto retried = problem;
    retried.failedRetries = 1;
    auto imacOnly = session("a", PanelPhase::streaming);
    imacOnly.arrangement = PanelArrangement::imacOnly;
    // Starts from the iMac-only session and not from a plain one, so the closed lid is shown
    // together with that arrangement.
    auto lidClosed = imacOnly;
    lidClosed.lidClosed = true;
    auto locked = session("a", PanelPhase::streaming);
    locked.receiverCondition = 0x01;
    auto asking = session("a", PanelPhase::streaming);
    asking.iMacAsking = true;
    auto files = session("a", PanelPhase::streaming);
    files.driveFilesOpen = true;
    auto keyring = session("a", PanelPhase::connecting);
    keyring.waitingForKeyring = true;
    auto network = session("a", PanelPhase::idle);
    network.cableIssue = CableGuide::Issue::localNetworkDenied;
    const PanelPermissionIssue screen{"Allow screen recording", "Tarnwick needs it to show this computer on the iMac.",
                                      "Open Settings", TarnPermission::screenRecording};
    // Values go by position: name, sessions, permission, unfinished name, watch target, watch
    // phase. A watch target without a phase, as in "watch-ready", gives the offer; a target with a
    // phase gives the card. The two-iMac rows come in both orders, so the streaming session is not
    // always the first.
    std::vector<PanelState> out{
        {"no-imac", {}, std::nullopt, std::nullopt},
        {"ready", {session("a", PanelPhase::idle)}, std::nullopt, std::string("Den iMac")},
        {"connecting", {session("a", PanelPhase::connecting)}, std::nullopt, std::nullopt},
        {"connecting-keyring", {keyring}, std::nullopt, std::nullopt},
        {"live", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt},
        {"problem", {problem}, std::nullopt, std::nullopt},
        {"problem-retried", {retried}, std::nullopt, std::nullopt},
        {"imac-only", {imacOnly}, std::nullopt, std::nullopt},
        {"imac-only-lid-closed", {lidClosed}, std::nullopt, std::nullopt},
        {"imac-locked", {locked}, std::nullopt, std::nullopt},
        {"imac-asking", {asking}, std::nullopt, std::nullopt},
        {"files-open", {files}, std::nullopt, std::nullopt},
        {"local-network", {network}, std::nullopt, std::nullopt},
        {"screen-recording", {session("a", PanelPhase::streaming)}, screen, std::nullopt},
        {"two-imacs", {session("a", PanelPhase::streaming), session("b", PanelPhase::idle)}, std::nullopt, std::nullopt},
        {"two-imacs-idle-first", {session("b", PanelPhase::idle), session("a", PanelPhase::streaming)}, std::nullopt,
         std::nullopt},
        {"two-imacs-locked", {locked, session("b", PanelPhase::idle)}, std::nullopt, std::nullopt},
        {"watch-ready", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt, std::string("a")},
        {"watch-watching", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt, std::string("a"),
         WatchViewPhase::watching},
        {"watch-failed", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt, std::string("a"),
         WatchViewPhase::failed},
        {"watch-open-lid", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt, std::string("a"),
         WatchViewPhase::openLid},
        {"watch-permission", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt, std::string("a"),
         WatchViewPhase::permissionRequired},
    };
    // A long iMac name in the watch's states, whose header statuses carry it.
    const std::string longName = "The iMac in the upstairs room by the door";  // 41 characters
    // Takes the state by value and renames it in both places: the sessions' names feed the panel's
    // rows, while imacName feeds the watch model. Changing only one would leave the other text
    // short and untested.
    auto named = [&](PanelState state) {
        for (PanelSession& s : state.sessions) s.name = longName;
        state.imacName = longName;
        return state;
    };
    out.push_back(named({"long-name-watching", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt,
                         std::string("a"), WatchViewPhase::watching}));
    out.push_back(named({"long-name-watch-failed", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt,
                         std::string("a"), WatchViewPhase::failed}));
    // The row's one-line name ends with "…" where it does not fit.
    out.push_back(named({"long-name-live", {session("a", PanelPhase::streaming)}, std::nullopt, std::nullopt}));
    out.push_back(named({"long-name-ready", {session("a", PanelPhase::idle)}, std::nullopt, std::nullopt}));
    // A 60-character name failing with a 300-character error from the system,
    // its dial's facts as details, and live with the camera used by an app of a long name.
    const std::string longerName = "Anna's iMac Pro in the upstairs study by the window (office)";
    // Keeps the problem phase and its start from the short problem; only the name, the headline
    // and the details grow.
    auto failing = problem;
    failing.name = longerName;
    // The adjacent literals join into one string without line breaks, so the panel has to wrap it
    // by itself, long paths included.
    failing.problemHeadline =
        "Connection failed: the Secret Service at /org/freedesktop/secrets/collection/login answered "
        "org.freedesktop.Secret.Error.IsLocked for the item app.tarnwick.pairing.identity while the session bus at "
        "unix:path=/run/user/1000/bus handed its name to a newer instance from "
        "/usr/share/dbus-1/services/org.freedesktop.secrets.service";
    failing.problemDetails = "Details: dialed 192.168.178.21:54321 from 192.168.178.20 (enp0s31f6) [networkLink]";
    // The two extra nullopts stand for the watch target and phase; they are spelled out only to
    // reach imacName, the seventh field.
    out.push_back({"long-problem", {failing}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, longerName});
    // Has to be copied after the long name, headline and details are set, or the retried state
    // would lose them.
    auto retriedLong = failing;
    retriedLong.failedRetries = 1;
    out.push_back({"long-problem-retried", {retriedLong}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, longerName});
    auto filming = session("a", PanelPhase::streaming);
    filming.name = longerName;
    filming.cameraInUseBy = "Chromium Web Browser (meet.example.org: the weekly planning call of the office)";
    out.push_back({"long-camera", {filming}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, longerName});
    auto connectingLong = session("a", PanelPhase::connecting);
    connectingLong.name = longerName;
    out.push_back({"long-name-connecting", {connectingLong}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   longerName});
    return out;
}

// Holds one app whose panel hooks all read state_. A test changes what the panel shows by
// assigning state_ and then making a panel; the app itself is not rebuilt between states.
class PanelLayoutIntegration : public ::testing::Test {
protected:
    // The server is a static of this function: it starts at the first call, is shared by every
    // test of the fixture in this process and ends with the process.
    static testing::XvfbServer& server() {
        static testing::XvfbServer xvfb(1600, 1200);
        return xvfb;
    }
    void SetUp() override {
        // A skip leaves SetUp here and the test's body does not run, so nothing below has to cope
        // with a missing display.
        if (!server().started()) GTEST_SKIP() << "Xvfb did not start: " << server().failure();
        // Qt's xcb platform reads DISPLAY when the application is constructed. Once one exists it
        // keeps its display, so the variable is set only before that.
        if (!QApplication::instance()) ::setenv("DISPLAY", server().display().c_str(), 1);
        // Comes after DISPLAY is set and before the icon is made, because a QPixmap needs a
        // running GUI application.
        testing::ensureQtApplication("xcb");
        // The app's own icon leads the panel's header, as in the app.
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(appIconImage(256))));
        auto parts = testing::countingAppParts(defaults_, &windows_, std::make_shared<testing::FakeStatusItem::Record>());
        app_ = std::make_unique<TarnApp>(std::vector<std::string>{"tarnwick"}, std::move(parts));
        // This hook and the two below read state_ at each call and ignore the language they are
        // given, so the sessions' own texts stay English in every language; what changes is the
        // wording the app adds.
        app_->service.panelSessions = [this](DisplaySenderLanguage) { return state_.sessions; };
        app_->service.panelPermissionIssue = [this](DisplaySenderLanguage) { return state_.permission; };
        app_->service.setupUnfinishedName = [this] { return state_.unfinished; };
        auto watch = std::make_shared<PanelWatchPort>();
        // The feature counts as on exactly when the state names a watch target, so states without
        // one show neither offer nor card.
        watch->featureSwitch = [this] { return state_.watchTarget.has_value(); };
        // The watch's card as the watch wiring words it, in the app's language.
        watch->watch = [this]() -> std::optional<PanelWatch> {
            if (!state_.watchTarget) return std::nullopt;
            // A target with no phase falls back to ready, which is how "watch-ready" gets its
            // offer without the card.
            const WatchViewModel model{state_.watchPhase.value_or(WatchViewPhase::ready), state_.imacName, true};
            return panelWatch(model, app_->language());
        };
        watch->target = [this] { return state_.watchTarget; };
        app_->service.panelWatch = watch;
    }

    // Shared by the app and by each panel the test makes, and ephemeral, so a run neither reads
    // nor changes the user's stored settings.
    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::ephemeral();
    testing::CountingWindows* windows_ = nullptr;
    std::unique_ptr<TarnApp> app_;
    PanelState state_;
};

// Goes through 5 languages times 30 states, so 150 panels, each made afresh. An EXPECT that fails
// lets the remaining combinations run; an ASSERT ends the whole test at that one.
TEST_F(PanelLayoutIntegration, EveryStateInEveryLanguageIsDrawnWholeOnItsOwnBackground) {
    const std::filesystem::path pictures = testing::testArtifacts("panel-layout");
    std::filesystem::create_directories(pictures);
    // Resolved for the light appearance, the same one the panel is made with; the two must agree
    // for the divider's check to mean anything.
    const QColor separator = toQColor(TWColor::resolve(TWColorToken::separator, KitAppearance::light));
    for (const DisplaySenderLanguage language :
         {DisplaySenderLanguage::english, DisplaySenderLanguage::italian, DisplaySenderLanguage::german,
          DisplaySenderLanguage::french, DisplaySenderLanguage::chinese}) {
        // Set before any panel of this language is made; the watch hook asks the app for its
        // language at each call and so follows.
        app_->service.language.set(language);
        for (const PanelState& state : states()) {
            const std::string name = std::string(languageCode(language)) + "-" + state.name;
            SCOPED_TRACE(name);
            // Must precede makeMenuPanel, since the hooks hand out whatever state_ holds when the
            // panel asks.
            state_ = state;
            // Each panel gets its own manual clock, which the test never advances. The unique_ptr
            // destroys the panel at the end of the pass, before state_ changes for the next one.
            std::unique_ptr<QWidget> panel(
                makeMenuPanel(*app_, defaults_, std::make_shared<ManualMotionClock>(1000), KitAppearance::light));
            panel->move(100, 100);
            panel->show();
            settle();
            QWidget* view = panel->findChild<QWidget*>("panel.view");
            ASSERT_NE(view, nullptr);
            // Taken after settling, and used for both the saved file and the colour checks, so a
            // failed colour can be looked up in the very picture it was read from.
            const QImage picture = panel->grab().toImage();
            picture.save(QString::fromStdString((pictures / (name + ".png")).string()));

            // This helper and the two after it return the offending texts, so an empty result is a
            // pass and a failure lists each text.
            const auto cut = testing::textsNotDrawnWhole(*panel);
            EXPECT_TRUE(cut.empty()) << testing::describeAll(cut);
            const auto unspoken = testing::textsNotSpoken(*panel);
            EXPECT_TRUE(unspoken.empty()) << testing::describeAll(unspoken);
            const auto outOfOrder = testing::readingOrderBreaks(*panel);
            EXPECT_TRUE(outOfOrder.empty()) << testing::describeAll(outOfOrder);
            // One session's row at most: the body's own.
            EXPECT_LE(panel->findChildren<QWidget*>("panel.row").size(), 1u);
            // Tested before watchTarget because every state with a phase also has a target; the
            // second branch is thus left with "watch-ready" alone.
            if (state.watchPhase) {
                QWidget* card = panel->findChild<QWidget*>("watch.card");
                ASSERT_NE(card, nullptr);
                // isVisibleTo looks at the hidden flags between the widget and the panel, so a
                // card that exists but sits in a hidden parent fails.
                EXPECT_TRUE(card->isVisibleTo(panel.get())) << "the watch card fills the body";
                QWidget* button = panel->findChild<QWidget*>("watch.card.button");
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisibleTo(panel.get())) << "the phase's command";
                EXPECT_GE(card->height(), card->heightForWidth(card->width())) << "the card is its height for its width";
            } else if (state.watchTarget) {
                QWidget* button = panel->findChild<QWidget*>("panel.watch.button");
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisibleTo(panel.get())) << "watching is offered under the live session";
            }
            // Equality catches both a view larger than its window, which would be cut, and a
            // smaller one, which would leave a strip uncovered.
            EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), panel->size())) << "the window holds exactly the panel";
            EXPECT_GE(view->height(), view->heightForWidth(view->width())) << "the panel is its height for its width";
            // The divider in the separator colour, over the panel's own background.
            QWidget* divider = panel->findChild<QWidget*>("panel.divider");
            ASSERT_NE(divider, nullptr);
            // The middle of the divider's top pixel row, turned into the panel's coordinates,
            // which are the ones the picture is read in.
            const QPoint middle = divider->mapTo(panel.get(), QPoint(divider->width() / 2, 0));
            const QColor drawn = picture.pixelColor(middle);
            // Three pixels higher lies above the divider, so this gives the background actually
            // drawn there instead of an assumed one.
            const QColor under = picture.pixelColor(middle + QPoint(0, -3));
            // Sums the differences of the three channels: 246, 244, 240 against 240, 238, 234
            // gives 18 and passes, while 10 off in each channel gives 30 and fails. This leaves
            // room for rounding in the blend.
            auto near = [](const QColor& a, const QColor& b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
            };
            // The separator may be translucent, so its bare colour is not what lands on screen.
            // Each channel is mixed by alpha: at 0.1, black over 246 gives 0.9 × 246, about 221.
            const double alpha = separator.alphaF();
            const QColor blended = QColor::fromRgbF(under.redF() * (1 - alpha) + separator.redF() * alpha,
                                                    under.greenF() * (1 - alpha) + separator.greenF() * alpha,
                                                    under.blueF() * (1 - alpha) + separator.blueF() * alpha);
            EXPECT_TRUE(near(drawn, blended)) << "the divider is " << drawn.name().toStdString() << ", the separator over "
                                              << under.name().toStdString() << " is " << blended.name().toStdString();
            const QColor background(246, 244, 240);  // the panel's light background
            // Reads the second row from the bottom at half the width: in a panel 400 high that is
            // row 398 of 0 to 399. A strip left unpainted at the foot would show another colour
            // here.
            EXPECT_TRUE(near(picture.pixelColor(panel->width() / 2, panel->height() - 2), background))
                << "the foot is the panel's own background";
        }
    }
}

}  // namespace
}  // namespace tarnwick
