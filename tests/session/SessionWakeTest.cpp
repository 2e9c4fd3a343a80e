// Wake, screen sleep and display reconfiguration on a session, the soft
// capture restart and the watch-on-iMac hooks. The machine's events come from
// a scripted watch (from another thread, as the real one delivers them); the
// capture side is scripted through the streaming port; time is the pumped
// main queue's manual clock.
#include <gtest/gtest.h>

#include <thread>

#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplayChangeFlags.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

// The constructor raises the caller's flag and the destructor lowers it, so a test can read from
// outside whether a watch still exists. The pointer is borrowed: the flag has to outlive the
// watch, which the fixture ensures by dropping the session in TearDown.
struct ScriptedWatch : SystemEventWatch {
    explicit ScriptedWatch(bool* alive) : alive(alive) { *alive = true; }
    ~ScriptedWatch() override { *alive = false; }
    bool* alive;
};

// Drives a real session through scripted ports. The port lambdas capture the fixture and read its
// fields when called, not when installed, so a test can change ownDisplay_, trackpadSynced_ or the
// watch flags after the session was made and the next call sees the new value.
class SessionWake : public ::testing::Test {
protected:
    static constexpr uint32_t kOwnDisplay = 77;

    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        discoveredAlready(host_);
        auto& streaming = host_.neighbours.streaming;
        streaming.virtualDisplayID = [this] { return ownDisplay_; };
        streaming.startPipeline = [](const CapturePicture&, const MonitorDisplayProfile&) { return true; };
        // Reports the stream as started from inside the start call itself. This needs session_ to
        // be assigned already, which holds because makeStreamingSession stores the session before
        // it calls startStreaming.
        streaming.startCaptureStream = [this](const CapturePicture&) {
            session_->streamingStarted();
            return true;
        };
        streaming.createReceiverDisplay = [](const MonitorDisplayProfile&) { return std::optional<bool>(true); };
        // Only notes the label and parks the completion, so a restart stays in flight until
        // finishRestarts runs. That gap lets a test look at the session between the stop and the
        // rebuilt capture.
        streaming.softRestartCapture = [this](const std::string& label, std::function<void()> done) {
            restartLabels_.push_back(label);
            pending_.push_back(std::move(done));
        };
        auto& events = host_.neighbours.systemEvents;
        // The fixture keeps the handlers, not the watch, so a test can fire an event even after
        // the session and its watch are gone.
        events.watch = [this](SystemEventHandlers handlers) {
            handlers_ = std::move(handlers);
            return std::make_unique<ScriptedWatch>(&watchAlive_);
        };
        events.onlineDisplayIDs = [] { return std::vector<uint32_t>{1, kOwnDisplay}; };
        events.displayStateSummary = [](uint32_t id) {
            return std::optional<std::string>("state of " + std::to_string(id));
        };
        // The settings snapshot reads the display's mode afresh.
        streaming.displayOnline = [](uint32_t) { return true; };
        // Answers with no reading; what counts is the recorded id, which shows that a refresh
        // asked for this display's mode.
        events.displayMode = [this](uint32_t id) {
            refreshed_.push_back(id);
            return std::optional<SessionSystemEventsPort::DisplayModeReading>();
        };
        events.trackpadChoicesSynchronised = [this] { return trackpadSynced_; };
        host_.neighbours.watchCapture.capturePaused = [this] { return watchPaused_; };
        host_.neighbours.watchCapture.holdsSession = [this] { return watchHolds_; };
        host_.neighbours.watchCapture.pauseCapture = [](std::function<void(bool)> done) { done(true); };
        host_.neighbours.watchCapture.sessionStopped = [this] { ++watchStopped_; };
        host_.neighbours.automation.userStoppedSession = [this](const std::string&) { ++autoConnectTold_; };
    }
    // The order matters: open sends complete while the session still exists, then the session
    // goes, and the last advance runs what is still queued without it, so nothing is left on the
    // shared main queue for the next test.
    void TearDown() override {
        finishSends();
        session_.reset();
        MainQueue::pumped()->advance(10.0);
    }

    // A connected session that streams.
    void makeStreamingSession(bool autoRestartOnWake) {
        // Puts the session in the connected state by hand instead of going through a handshake.
        // The connection, the connected flag and the profile are set before startStreaming, and
        // the first encoded frame is reported last.
        DisplaySenderSession::Options options;
        options.autoRestartOnWake = autoRestartOnWake;
        session_ = DisplaySenderSession::make(host_, options);
        connection_ = std::make_shared<RecordingConnection>();
        session_->link.connection = connection_;
        session_->link.isConnected.set(true);
        MonitorDisplayProfile profile;
        profile.tileProtocol = 1;
        session_->receiver.activeProfile = profile;
        session_->startStreaming(profile);
        session_->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
        session_->firstEncodedFrameReceived();
        // A fatal assertion inside a helper returns from the helper only. The failure is recorded,
        // but the calling test body goes on.
        ASSERT_TRUE(session_->link.isStreaming.get());
    }
    // The port finishes the rebuilds asked so far.
    void finishRestarts() {
        // The exchange empties pending_ before the loop, so a completion that asks for another
        // restart adds to the fresh list and not to the one being walked. Each completion runs
        // after the new pipeline is in place and the stream is reported started.
        for (auto& done : std::exchange(pending_, {})) {
            session_->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
            session_->streamingStarted();
            done();
        }
    }
    // Does nothing in a test that never made a connection. The completions are moved out first,
    // for the same reason as in finishRestarts, and the clock then moves 3 seconds for the work
    // that follows them.
    void finishSends() {
        if (!connection_) return;
        for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
        MainQueue::pumped()->advance(3.0);
    }
    // A handler run on another thread, as the machine's watch runs them, then the main queue.
    void deliver(const std::function<void()>& handler) {
        // Joining before the queue is pumped means the handler has returned, and whatever it
        // posted is already waiting. It also lets callers pass lambdas that refer to their own
        // locals.
        std::thread(handler).join();
        MainQueue::pumped()->advance(0.0);
    }

    // The host holds a plain pointer to this monitor, so it is declared first and destroyed last.
    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<RecordingConnection> connection_;
    SystemEventHandlers handlers_;
    bool watchAlive_ = false;
    uint32_t ownDisplay_ = kOwnDisplay;
    std::vector<std::string> restartLabels_;
    // Completions of restarts asked for but not yet finished.
    std::vector<std::function<void()>> pending_;
    std::vector<uint32_t> refreshed_;
    bool trackpadSynced_ = false;
    bool watchPaused_ = false, watchHolds_ = false;
    int watchStopped_ = 0, autoConnectTold_ = 0;
    LogRecorder logs_;
};

TEST_F(SessionWake, TheWatchLivesAsLongAsTheSession) {
    makeStreamingSession(false);
    EXPECT_TRUE(watchAlive_);
    // If a second watch were assigned over the first, its constructor would raise the flag and the
    // old one's destructor would then lower it, so the check below would fail.
    session_->installSystemObservers();  // once only
    EXPECT_TRUE(watchAlive_);
    // The flag can fall only when the last owner of the session lets go, so open sends are
    // finished before session_ is reset.
    finishSends();
    session_.reset();
    EXPECT_FALSE(watchAlive_);
    // There is no expectation on the outcome: the kept handler just has to run, and its queued
    // work too, without a session to act on.
    handlers_.screensDidWake();  // a late event finds no session
    MainQueue::pumped()->advance(0.0);
}

TEST_F(SessionWake, AWakeRestartsTheCaptureThatSleepStoppedEvenWithoutRestartOnWake) {
    makeStreamingSession(false);
    // Set by hand to stand for a capture that ended with the screens. It brings a restart although
    // the option is off, and under its own label instead of "system wake".
    session_->capture.captureStoppedBySleep = true;
    deliver(handlers_.screensDidWake);
    EXPECT_FALSE(session_->capture.captureStoppedBySleep);
    EXPECT_EQ(restartLabels_, std::vector<std::string>{"screens woke after the capture stopped with them"});
    EXPECT_TRUE(logs_.contains(
        "Tarnwick: screens woke after the capture stopped with them — soft restart of capture pipeline"));
    // The soft restart stopped the stream until the rebuilt capture starts.
    EXPECT_FALSE(session_->link.isStreaming.get());
    finishRestarts();
    EXPECT_TRUE(session_->link.isStreaming.get());

    // Without the sleep stop and with restart on wake off, a wake only clears the flag.
    deliver(handlers_.screensDidWake);
    EXPECT_EQ(restartLabels_.size(), 1u);
}

// A wake during a running restart asks for nothing. The labels count 1 after the first wake, still
// 1 after the second, and 2 once finishRestarts has run and a third wake arrives.
TEST_F(SessionWake, RestartOnWakeAsksAgainOnlyOnceTheRestartFinished) {
    makeStreamingSession(true);
    deliver(handlers_.screensDidWake);
    EXPECT_EQ(restartLabels_, std::vector<std::string>{"system wake"});
    // A screen unlock right after: the first restart is still running.
    deliver(handlers_.screensDidWake);
    EXPECT_EQ(restartLabels_.size(), 1u);
    finishRestarts();
    deliver(handlers_.screensDidWake);
    EXPECT_EQ(restartLabels_, (std::vector<std::string>{"system wake", "system wake"}));
}

TEST_F(SessionWake, ScreensSleepingAreRememberedAndASystemSleepEndsOnlyAWatchSession) {
    makeStreamingSession(false);
    deliver(handlers_.screensDidSleep);
    EXPECT_TRUE(session_->capture.macScreensAsleep);
    // watchHolds_ is false here, so the sleep handler finds no watch session to end. The wake that
    // follows clears the sleep flag even with restart on wake off.
    deliver(handlers_.systemWillSleep);
    EXPECT_TRUE(session_->link.isConnected.get()) << "no watch on iMac: the session stays";
    deliver(handlers_.screensDidWake);
    EXPECT_FALSE(session_->capture.macScreensAsleep);
}

TEST_F(SessionWake, ReconfigurationsOfTheOwnDisplayAreLoggedAndRefreshTheTexts) {
    makeStreamingSession(false);
    struct Step {
        uint32_t display;
        uint32_t flags;
        bool verbose;
        const char* line;  // nullptr: not logged
        bool refreshes;
    };
    // Another display is logged only in verbose mode, the own display every time. The mode is read
    // again only when the beginConfiguration bit (1) is absent: 16 | 1 contains it and refreshes
    // nothing, while 8 and 0 do refresh. The state text is renewed for the own display in all four
    // of its rows, the beginning ones included.
    const Step steps[] = {
        {5, 8, false, nullptr, false},
        {5, 4 | 8, true, "Tarnwick: display reconfiguration displayID=5 ours=no flags=setMain|setMode online=[1,77]",
         false},
        {kOwnDisplay, 1, false,
         "Tarnwick: display reconfiguration displayID=77 ours=yes flags=beginConfiguration online=[1,77]", false},
        {kOwnDisplay, 16 | 1, false,
         "Tarnwick: display reconfiguration displayID=77 ours=yes flags=add|beginConfiguration online=[1,77]", false},
        {kOwnDisplay, 8, false, "Tarnwick: display reconfiguration displayID=77 ours=yes flags=setMode online=[1,77]",
         true},
        {kOwnDisplay, 0, false, "Tarnwick: display reconfiguration displayID=77 ours=yes flags=none online=[1,77]",
         true},
    };
    for (const auto& step : steps) {
        session_->capture.verboseDisplayLogging.set(step.verbose);
        session_->link.displayStateText.set("before");
        refreshed_.clear();
        // The recorder accumulates over the steps, so a silent step is checked by an unchanged
        // count. The expected lines all differ, so a match cannot come from an earlier step.
        const size_t linesBefore = logs_.count("Tarnwick: display reconfiguration");
        deliver([&] { handlers_.displayReconfigured(step.display, step.flags); });
        if (step.line) {
            EXPECT_TRUE(logs_.contains(step.line)) << step.line;
        } else {
            EXPECT_EQ(logs_.count("Tarnwick: display reconfiguration"), linesBefore) << step.display;
        }
        const bool ours = step.display == kOwnDisplay;
        EXPECT_EQ(session_->link.displayStateText.get(), ours ? "state of 77" : "before") << step.flags;
        EXPECT_EQ(refreshed_, step.refreshes ? std::vector<uint32_t>{kOwnDisplay} : std::vector<uint32_t>{})
            << step.flags;
    }
    // Without a virtual display, display 0 is nobody's own.
    ownDisplay_ = 0;
    // Both ids are now 0, so comparing them alone would call this display our own and log it. The
    // last step left verbose logging off, so a foreign display stays silent.
    deliver([&] { handlers_.displayReconfigured(0, 8); });
    EXPECT_EQ(logs_.count("displayID=0 ours"), 0u);
}

TEST_F(SessionWake, TheScrollDirectionIsSentOnlyWhileTheIMacHoldsTheInputAndChoicesAreSynchronised) {
    makeStreamingSession(false);
    struct Case {
        InputControlRole role;
        bool synced;
        std::optional<bool> stored;
        bool natural;
        bool sends;
    };
    // The direction follows the stored setting and counts as natural when none is stored, as in
    // the second row. It is taken over in every row, but sent only when the role is receiverMaster
    // and the choices are synchronised, which holds for the first two.
    const Case cases[] = {
        {InputControlRole::receiverMaster, true, false, false, true},
        {InputControlRole::receiverMaster, true, std::nullopt, true, true},
        {InputControlRole::receiverMaster, false, false, false, false},
        {InputControlRole::senderMaster, true, false, false, false},
        {InputControlRole::off, true, true, true, false},
    };
    for (const auto& c : cases) {
        session_->pointer.inputControlRole.set(c.role);
        trackpadSynced_ = c.synced;
        if (c.stored) {
            host_.standardDefaults->set("com.apple.swipescrolldirection", *c.stored);
        } else {
            host_.standardDefaults->removeObject("com.apple.swipescrolldirection");
        }
        // Starting from the opposite value makes each case a real change, so the check below
        // cannot pass on a leftover.
        session_->pointer.macNaturalScrolling = !c.natural;
        // Counted after the role is set, so anything that change may send is left out.
        const size_t sentBefore = connection_->sent.size();
        session_->refreshNaturalScrolling();
        EXPECT_EQ(session_->pointer.macNaturalScrolling, c.natural);
        EXPECT_EQ(connection_->sent.size(), sentBefore + (c.sends ? 1 : 0)) << static_cast<int>(c.role);
    }
}

TEST_F(SessionWake, ASoftRestartWhileWatchHoldsTheCapturePausedLeavesItAlone) {
    makeStreamingSession(true);
    watchPaused_ = true;
    bool done = false;
    session_->softRestartCapture("after wake", [&] { done = true; });
    // The completion has run before the call returns, with no pumping of the queue, so a skipped
    // restart does not leave its caller waiting.
    EXPECT_TRUE(done);
    EXPECT_TRUE(restartLabels_.empty());
    EXPECT_TRUE(session_->link.isStreaming.get());
    EXPECT_EQ(logs_.count("capture: stays paused for protected video; soft restart skipped"), 1u);
}

TEST_F(SessionWake, AFailedRebuildStopsTheSessionNamingItsOwnReason) {
    makeStreamingSession(false);
    session_->requestCaptureRestart("auto-config: capture settings", 0, false);
    // The request reaches the port through the main queue, so even with a delay of 0 it needs this
    // pump.
    MainQueue::pumped()->advance(0.0);
    ASSERT_EQ(restartLabels_, std::vector<std::string>{"auto-config: capture settings"});
    EXPECT_FALSE(session_->capture.firstPictureAt.get().has_value());

    // A newer capture start owns the capture: nothing more happens.
    session_->capture.captureStartLostOwnership = true;
    // The same call is made twice with the same label, so only the lost-ownership flag decides
    // between doing nothing and the full stop.
    session_->captureRestartFailed("auto-config: capture settings");
    EXPECT_TRUE(session_->link.isConnected.get());

    session_->capture.captureStartLostOwnership = false;
    session_->captureRestartFailed("auto-config: capture settings");
    EXPECT_TRUE(
        logs_.contains("Tarnwick: soft restart auto-config: capture settings failed — falling back to full stop"));
    EXPECT_EQ(logs_.count("connect: teardown reason=sender_internal_stop"), 1u);
    // The teardown is logged under the general reason sender_internal_stop, yet the status keeps
    // the capture error with the restart's label, so the person sees what failed.
    EXPECT_EQ(session_->link.statusState.kind, Case::captureError);
    EXPECT_EQ(session_->link.statusState.text, "capture restart auto-config: capture settings failed");
}

TEST_F(SessionWake, WatchHooksNeedTheSwitchAndAWatchThatHoldsTheSession) {
    makeStreamingSession(false);
    std::vector<bool> answers;
    auto record = [&](bool ok) { answers.push_back(ok); };
    // Cleared first, since the variable may be set in the environment the tests run in. With the
    // switch off, pause and resume still answer, with false, and the stop is ignored although a
    // watch holds the session.
    Environment::unset("TK_WATCH_ON_IMAC");
    watchHolds_ = true;
    session_->pauseCaptureForWatch(record);
    session_->resumeCaptureAfterWatch(record);
    session_->stopForWatchSleep();
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_TRUE(session_->link.isConnected.get());

    Environment::set("TK_WATCH_ON_IMAC", "1");
    session_->pauseCaptureForWatch(record);
    session_->resumeCaptureAfterWatch(record);  // the scripted port has no adapter to resume
    // The list keeps growing: two refusals from before the switch, then true from the scripted
    // pause and false from the resume.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, false}));
    watchHolds_ = false;
    session_->stopForWatchSleep();
    EXPECT_TRUE(session_->link.isConnected.get()) << "a watch that does not hold this session";
    watchHolds_ = true;
    deliver(handlers_.systemWillSleep);
    // The environment belongs to the whole process, so the switch is cleared before the checks and
    // does not carry over into other tests.
    Environment::unset("TK_WATCH_ON_IMAC");
    EXPECT_TRUE(session_->link.watchReconnectInhibited);
    // Exactly one, which shows that the two ignored stops above told neither the watch nor the
    // automation.
    EXPECT_EQ(watchStopped_, 1);
    EXPECT_EQ(autoConnectTold_, 1);
    EXPECT_EQ(logs_.count("connect: teardown reason=sender_watch_sleep"), 1u);
}

}  // namespace
