// The app object over a real sender service with stand-in ports: the seams
// follow the service's preferences and sessions, and URLs, launch arguments
// and the quit reach the service.

#include <gtest/gtest.h>

#include "app/ServiceSeamsBinding.hpp"
#include "app/TarnApp.hpp"
#include "kit/MotionClock.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {
namespace {

using testing::CountingWindows;
using testing::FakeStatusItem;

// Joins a started service, an automation with stubbed ports and, once makeApp() has run, an app
// bound to both. A test changes one side, calls f.pump() and then reads what reached the other.
class ServiceSeamsTest : public ::testing::Test {
protected:
    ServiceSeamsTest() {
        // Counts the service's request to end the program instead of ending the test process.
        f.setup.ports.terminate = [this] { ++terminations; };
        f.start();
        f.pump();
        AutomationPorts ports;
        // Keeps each question and gives a default answer, so a test can tell whether the
        // automation asked at all.
        ports.prompt = [this](const TrustQuestion& q) {
            questions.push_back(q);
            return TrustAnswer{};
        };
        // Answers within the call itself and with an error text, so no test waits for a
        // measurement.
        ports.measure = [](ConnectionCandidate, std::function<void(AutomationPorts::MeasureResult)> answer) {
            answer(std::string("no probe in unit tests"));
        };
        // This port and the next report no interfaces, which keeps the results independent of the
        // machine's own network.
        ports.addressesByInterface = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
        ports.interfaceKinds = [] { return std::map<std::string, ConnectionPathKind>{}; };
        automation = DisplaySenderAutomation::make(f.service, ports);
    }
    // The app goes first, while the service and automation its binding was given still exist; the
    // pump then runs what its teardown left queued. Leaving this to member destruction would put
    // the pump before the app's end.
    ~ServiceSeamsTest() override {
        app.reset();
        f.pump();
    }

    // Left to each test rather than the constructor, so that a test can set preferences before the
    // app starts and choose its arguments. The first argument is the program's name.
    void makeApp(std::vector<std::string> arguments = {"tarnwick"}) {
        auto parts = testing::countingAppParts(f.defaults, &windows, tray);
        // Counted apart from terminations, so a test can tell which of the two ways out a quit
        // took.
        parts.quitNow = [this] { ++quitsWithoutService; };
        // The binding is returned as a shared_ptr<void>: the app's parts can keep it alive without
        // knowing its type, and it is still destroyed as a ServiceSeamsBinding.
        parts.connectService = [this](ServiceSeams& seams) -> std::shared_ptr<void> {
            return std::make_shared<ServiceSeamsBinding>(seams, f.service, automation);
        };
        app = std::make_unique<TarnApp>(std::move(arguments), std::move(parts));
        app->start();
        f.pump();
    }
    // Gathers matching lines from the whole test in the order logged. Comparing the full list
    // therefore also catches an extra or misplaced line.
    std::vector<std::string> automationLines() const {
        std::vector<std::string> out;
        for (const auto& l : logs.lines())
            if (l.find("[automation]") != std::string::npos) out.push_back(l);
        return out;
    }
    // Takes the last entry as the new session, which relies on the service appending to its list;
    // sessions present from the start come before it.
    std::shared_ptr<DisplaySenderSession> addSession() {
        f.service->addSession(TransportKind::networkLink);
        f.pump();
        return f.service->sessions.get().back();
    }

    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderAutomation> automation;
    std::vector<TrustQuestion> questions;
    int terminations = 0;
    int quitsWithoutService = 0;
    std::shared_ptr<FakeStatusItem::Record> tray = std::make_shared<FakeStatusItem::Record>();
    // Null until makeApp() has run, so only tests that make an app may use it.
    CountingWindows* windows = nullptr;
    testing::LogRecorder logs{std::string("automation")};
    std::unique_ptr<TarnApp> app;
};

TEST_F(ServiceSeamsTest, LanguageAndTraySwitchFollowTheServicePreferences) {
    // Set before the app exists, so the first check covers reading the stored language, not
    // following a change.
    f.service->setLanguage(DisplaySenderLanguage::german);
    makeApp();
    EXPECT_EQ(app->language(), DisplaySenderLanguage::german) << "the service's stored language at start";
    EXPECT_TRUE(tray->installed);

    // Only growth is checked below, since starting may already have retitled windows and one
    // change may do so more than once.
    const int retitles = windows->opened["retitle"];
    f.service->setLanguage(DisplaySenderLanguage::italian);
    f.pump();
    EXPECT_EQ(app->language(), DisplaySenderLanguage::italian);
    EXPECT_GT(windows->opened["retitle"], retitles);

    f.service->preferences.showsMenuBarIcon.set(false);
    f.pump();
    EXPECT_FALSE(app->service.showsMenuBarIcon.get());
    EXPECT_FALSE(tray->installed);
}

TEST_F(ServiceSeamsTest, WindowURLsStayInTheAppAndCommandURLsReachTheAutomation) {
    makeApp();
    app->handleOpenURL("tarnwick://about");
    app->handleOpenURL("tarnwick://panel");
    f.pump();
    EXPECT_EQ(windows->opened["about"], 1);
    EXPECT_TRUE(tray->panelShown);
    // Has to come before the command URLs below, because the recorded lines add up over the test.
    EXPECT_TRUE(automationLines().empty());

    app->handleOpenURL("tarnwick://disconnect?session=9");
    app->handleOpenURL("tarnwick://fly");
    f.pump();
    const std::vector<std::string> want = {"[automation] invalid session '9' — disconnect refused",
                                           "[automation] unknown action 'fly' (known: connect, disconnect, snapshot, "
                                           "cabletest, displaymode)"};
    EXPECT_EQ(automationLines(), want);

    // Asks the seam directly: a foreign scheme and a tarnwick URL without an action both come back
    // as not handled.
    EXPECT_FALSE(app->service.handleURL("https://example.org/connect", {}));
    EXPECT_FALSE(app->service.handleURL("tarnwick://", {}));
}

// What a URL or a command handed over by another copy came to, as that copy
// hears it: once each, done with what it does or refused with why.
TEST_F(ServiceSeamsTest, EveryHandedOverURLAndCommandIsAnsweredOnceWithWhatItCameTo) {
    makeApp();
    std::vector<std::pair<std::string, AutomationOutcome>> answers;
    // Tags each answer with what was handed over, so a missing, doubled or swapped answer shows in
    // the list.
    const auto recorder = [&answers](const std::string& what) {
        return [&answers, what](const AutomationOutcome& outcome) { answers.emplace_back(what, outcome); };
    };
    for (const char* url : {"tarnwick://about", "tarnwick://settings?tab=advanced", "tarnwick://disconnect?session=9",
                            "tarnwick://fly", "https://example.org/"})
        app->handleOpenURL(url, recorder(url));
    app->handleHandedOverCommand({"--disconnect"}, recorder("--disconnect"));
    app->handleHandedOverCommand({"--connect", "--session", "4", "--receiver", "10.0.0.2"}, recorder("--connect"));
    app->handleHandedOverCommand({"--receiver", "10.0.0.2"}, recorder("no command"));
    f.pump();
    // Listed in the order the answers arrive, not the order of the calls: "no command" is handed
    // over last, yet its refusal comes before that of "--connect". The flag in each outcome is
    // true for a refusal.
    const std::vector<std::pair<std::string, AutomationOutcome>> want = {
        {"tarnwick://about", {false, "the about window opens"}},
        {"tarnwick://settings?tab=advanced", {false, "the settings open"}},
        {"tarnwick://disconnect?session=9", {true, "invalid session '9' — disconnect refused"}},
        {"tarnwick://fly",
         {true, "unknown action 'fly' (known: connect, disconnect, snapshot, cabletest, displaymode)"}},
        {"https://example.org/", {true, "nothing handles https://example.org/"}},
        {"--disconnect", {false, "the session disconnects"}},
        {"no command", {true, "no connect or disconnect among the arguments"}},
        {"--connect", {true, "invalid session '4' — connect aborted"}},
    };
    // Stops the test on a missing or extra answer, which also keeps the loop's index within both
    // lists.
    ASSERT_EQ(answers.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(answers[i], want[i]) << answers[i].first << ": " << toString(answers[i].second);
}

// The refusal is the wanted result: it shows that the arguments got as far as the automation
// without needing a session to disconnect.
TEST_F(ServiceSeamsTest, LaunchArgumentsRunTheirAutomationAtStart) {
    makeApp({"tarnwick", "--disconnect", "--session", "9"});
    const std::vector<std::string> want = {"[automation] launch argument action 'disconnect'",
                                           "[automation] invalid session '9' — disconnect refused"};
    EXPECT_EQ(automationLines(), want);
    EXPECT_TRUE(questions.empty()) << "a launch argument is not asked about";
}

// With a service connected, the app must leave the ending to it: the service's terminate port is
// called once and the app's own quitNow not at all.
TEST_F(ServiceSeamsTest, QuitStopsTheServiceWhichEndsTheApp) {
    makeApp();
    app->quit();
    f.pump();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(quitsWithoutService, 0);
}

TEST_F(ServiceSeamsTest, TrayPhasesFollowTheSessions) {
    using P = PanelPhase;
    makeApp();
    // The service may already hold sessions when it starts, so their number is read, not assumed.
    // With one of them, phases(idle, connecting) below is {idle, idle, connecting}.
    const auto restored = f.service->sessions.get().size();
    EXPECT_EQ(app->service.sessionPhases.get(), std::vector<P>(restored, P::idle));
    auto first = addSession();
    auto second = addSession();
    auto phases = [&](P a, P b) {
        auto want = std::vector<P>(restored, P::idle);
        want.push_back(a);
        want.push_back(b);
        return want;
    };
    EXPECT_EQ(app->service.sessionPhases.get(), phases(P::idle, P::idle));

    // A link that is up but not yet streaming counts as connecting, and one such session is enough
    // to change the tray icon while the other is idle.
    second->link.isConnected.set(true);
    f.pump();
    EXPECT_EQ(app->service.sessionPhases.get(), phases(P::idle, P::connecting));
    ASSERT_FALSE(tray->icons.empty());
    EXPECT_EQ(tray->icons.back().state, MenuBarIconState::connecting);

    // Streaming needs both the stream and a first picture; both are set before the pump, so the
    // phase is read only once they hold together.
    second->capture.firstPictureAt.set(1.0);
    second->link.isStreaming.set(true);
    f.pump();
    EXPECT_EQ(app->service.sessionPhases.get(), phases(P::idle, P::streaming));
    EXPECT_EQ(tray->icons.back().state, MenuBarIconState::live);

    // The state is written before the text is set, so whatever follows the text's change finds the
    // new state in place.
    first->link.statusState = DisplaySenderStatusState::connecting("10.0.0.2");
    first->link.statusText.set("Connecting to 10.0.0.2…");
    // The test leaves firstPictureAt set: an earlier picture alone must not keep a session out of
    // idle.
    second->link.isStreaming.set(false);
    second->link.isConnected.set(false);
    f.pump();
    EXPECT_EQ(app->service.sessionPhases.get(), phases(P::connecting, P::idle));
}

// Calls panelPhase() on a session directly, so neither an app nor a pump after each change is
// needed.
TEST_F(ServiceSeamsTest, PhaseOfOneSession) {
    using P = PanelPhase;
    using S = DisplaySenderStatusState;
    // Each row with a connection has the ready status, so the table does not settle which wins
    // when a connected session also reports a failure.
    struct Case {
        const char* name;
        bool connected, streaming, firstFrame;
        S status;
        P want;
    } cases[] = {
        {"ready", false, false, false, S::ready(), P::idle},
        {"dialling", false, false, false, S::connecting("10.0.0.2"), P::connecting},
        {"connected", true, false, false, S::ready(), P::connecting},
        {"streaming, no picture yet", true, true, false, S::ready(), P::connecting},
        {"streaming", true, true, true, S::ready(), P::streaming},
        {"no virtual display", false, false, false, S::of(S::Case::virtualDisplayCreationFailed), P::problem},
        {"connection failed", false, false, false, S::connectionFailed("refused"), P::problem},
        {"stopped by the person", false, false, false, S::of(S::Case::stopped), P::idle},
    };
    auto session = addSession();
    // One session serves all the rows, so each pass sets all four inputs; nullopt also takes away
    // the picture an earlier row left.
    for (const auto& c : cases) {
        session->link.isConnected.set(c.connected);
        session->link.isStreaming.set(c.streaming);
        session->capture.firstPictureAt.set(c.firstFrame ? std::optional(1.0) : std::nullopt);
        session->link.statusState = c.status;
        EXPECT_EQ(panelPhase(*session), c.want) << c.name;
    }
    session->link.isStreaming.set(false);
    session->link.isConnected.set(false);
}

TEST_F(ServiceSeamsTest, PanelRowsNameEachSessionWithItsPhaseAndCableHelp) {
    makeApp();
    // Gives help only while the link is down, so the help text too shows whether a row was rebuilt
    // after the connection changed.
    app->service.panelCableHelp = [](const DisplaySenderSession& s) {
        return s.link.isConnected.get() ? std::string() : "help for " + s.wiring.id;
    };
    auto session = addSession();
    // The title and status texts come from the service and PanelCopy, so rewording them does not
    // break this test.
    const auto title = f.service->sessionTitle(session);
    const PanelCopy english(DisplaySenderLanguage::english);
    ASSERT_FALSE(app->service.panelRows.get().empty());
    EXPECT_EQ(app->service.panelRows.get().back(), (PanelRowLine{title, english.ready, "help for " + session->wiring.id}));
    session->link.isConnected.set(true);
    f.pump();
    EXPECT_EQ(app->service.panelRows.get().back(), (PanelRowLine{title, english.connecting, ""}));
    // No session changes here: the new language alone must rebuild the rows.
    f.service->setLanguage(DisplaySenderLanguage::german);
    f.pump();
    EXPECT_EQ(app->service.panelRows.get().back().statusLine, PanelCopy(DisplaySenderLanguage::german).connecting);
    session->link.isConnected.set(false);
    f.pump();
}

}  // namespace
}  // namespace tarnwick
