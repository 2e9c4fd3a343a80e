/*
 * Drives the capture watchdog with a manual clock and checks when it trips, when it restarts the
 * capture and when it holds back. ScriptedCapture plays the capture: tests set its health, advance
 * the clock so that timer passes and delayed restarts run, then read the logs, the restart labels
 * and the shared CaptureRestarts state. A trip or request marks a restart as in progress and takes
 * a ticket; after the delay the request is checked again before anything is restarted. A soft
 * restart stays in progress until the test calls finishRestart().
 */
#include "session/CaptureWatchdog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick {
namespace {

// A scripted capture: the test sets its health; a soft restart is recorded
// and finishes when the test says so.
struct ScriptedCapture {
    // Starts at 1000 so that fixed times used in the tests, such as 990, lie in the past.
    ManualClock clock{1000.0};
    CaptureRestarts restarts;
    CaptureHealth health;
    bool streaming = true;
    bool screensAsleep = false;
    // Identifies the current capture pipeline. 0 means there is none, and captureHealth then
    // reports nothing; a changed number means the pipeline was replaced.
    uint64_t pipeline = 1;
    std::vector<std::string> logs;
    std::vector<std::string> restartLabels;
    // Completion of the last soft restart, kept so the test chooses when it ends. It is empty
    // until a soft restart has been asked for.
    std::function<void()> finishRestart;
    std::shared_ptr<CaptureWatchdog> watchdog;

    ScriptedCapture() {
        CaptureWatchdogServices services;
        services.clock = clock.clock();
        services.mayWatch = [this] { return streaming && !screensAsleep; };
        services.isStreaming = [this] { return streaming; };
        services.hasProfile = [] { return true; };
        services.captureHealth = [this]() -> std::optional<CaptureHealth> {
            if (!pipeline) return std::nullopt;
            return health;
        };
        services.pipeline = [this] { return pipeline; };
        services.softRestart = [this](const std::string& label, std::function<void()> done) {
            restartLabels.push_back(label);
            finishRestart = std::move(done);
        };
        services.log = [this](const std::string& line) { logs.push_back(line); };
        // The watchdog works on this same `restarts` object, which is how tests see its flag and
        // tickets. `restarts` is declared before `watchdog` and so is destroyed after it.
        watchdog = CaptureWatchdog::make(std::move(services), restarts);
    }

    // A capture that delivered frames until `at`, then fell silent in `state`.
    void stallAt(CaptureHealth::State state, double at, std::optional<double> lastFrame) {
        // Sets the health by hand; `at` is the moment from which lack of progress is counted. The
        // fixed counts 120 and 3 are the ones that the expected log lines spell out.
        health.state = state;
        health.frameCount = 120;
        health.idleCount = 3;
        health.lastFrameAt = lastFrame;
        health.progressAnchor = at;
    }
    void resume() {
        // Stamps both times with the current clock, so the capture looks healthy just for now. As
        // the clock moves on, the stamps age and a test must call this again to stay healthy.
        health.state = CaptureHealth::State::active;
        health.lastFrameAt = clock.now();
        health.progressAnchor = clock.now();
    }
    int count(const std::string& prefix) const {
        // rfind with position 0 matches only at the start of the line, so this counts lines by
        // prefix and ignores what follows.
        return static_cast<int>(std::count_if(logs.begin(), logs.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST(CaptureWatchdogTest, StalledCaptureTripsOnceAndRestartsOnceWithItsOwnReason) {
    ScriptedCapture capture;
    capture.stallAt(CaptureHealth::State::idle, capture.clock.now(), std::nullopt);
    capture.watchdog->startTimer();

    capture.clock.advance(5.0);  // 5 s of no progress: not yet stalled
    // The first timer pass comes at 5 s. It logs the health but finds just 5 s without progress,
    // which is below the limit.
    EXPECT_EQ(capture.logs, std::vector<std::string>{"Tarnwick: capture health state=idle frames=120 idleEvents=3"});
    capture.clock.advance(5.0);  // 10 s: trips
    ASSERT_EQ(capture.count("Tarnwick: capture watchdog tripped — state=idle frames=120 idleEvents=3"), 1);
    // The flag is set at the trip, before the delay has passed, so later passes already see a
    // restart under way.
    EXPECT_TRUE(capture.restarts.inProgress);
    capture.clock.advance(0.5);  // the restart's delay: still stalled
    EXPECT_EQ(capture.count("Tarnwick: watchdog (idle) — soft restart of capture pipeline"), 1);
    ASSERT_EQ(capture.restartLabels, std::vector<std::string>{"watchdog (idle)"});

    // Time for several more passes while finishRestart() is still outstanding. The capture is
    // stalled all along, so without the flag each pass could trip again.
    capture.clock.advance(20.0);  // passes while the restart runs do nothing
    EXPECT_EQ(capture.count("Tarnwick: capture watchdog tripped"), 1);
    EXPECT_EQ(capture.restartLabels.size(), 1u);
    capture.finishRestart();
    EXPECT_FALSE(capture.restarts.inProgress);
}

TEST(CaptureWatchdogTest, FramesResumingWithinTheDelayCancelTheRecovery) {
    ScriptedCapture capture;
    // Progress ended 9 s before the timer starts, so the first pass at 5 s finds 14 s of silence
    // and trips straight away.
    capture.stallAt(CaptureHealth::State::idle, capture.clock.now() - 9.0, std::nullopt);
    capture.watchdog->startTimer();
    capture.clock.advance(5.0);
    ASSERT_EQ(capture.count("Tarnwick: capture watchdog tripped"), 1);
    capture.clock.advance(0.3);
    // Falls 0.3 s into the 0.5 s delay. The check at the end of the delay then sees an active
    // capture and drops the restart.
    capture.resume();
    capture.clock.advance(0.2);
    EXPECT_EQ(capture.count("Tarnwick: capture watchdog recovery cancelled — capture is healthy"), 1);
    EXPECT_TRUE(capture.restartLabels.empty());
    EXPECT_FALSE(capture.restarts.inProgress);
}

TEST(CaptureWatchdogTest, StatesThatNeverTripAndOneThatAlwaysDoes) {
    struct Case {
        CaptureHealth::State state;
        std::optional<double> lastFrameAt;
        bool trips;
    };
    const std::vector<Case> cases = {
        {CaptureHealth::State::blank, std::nullopt, false},
        {CaptureHealth::State::suspended, std::nullopt, false},
        {CaptureHealth::State::idle, 990.0, false},  // idle after frames: a still screen
        {CaptureHealth::State::idle, std::nullopt, true},
        {CaptureHealth::State::stopped, 999.0, true},
        {CaptureHealth::State::active, 990.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.state)));
        ScriptedCapture capture;
        // 100 s without progress is far past the limit, so the state and the last frame time alone
        // decide each case. An idle capture trips if it never had a frame but not if it had one;
        // an active one whose last frame is 10 s old trips.
        capture.stallAt(c.state, capture.clock.now() - 100.0, c.lastFrameAt);
        // Called directly, without a timer or clock advance, so exactly one pass runs.
        capture.watchdog->checkCaptureHealth();
        EXPECT_EQ(capture.count("Tarnwick: capture watchdog tripped"), c.trips ? 1 : 0);
        EXPECT_EQ(capture.restarts.inProgress, c.trips);
    }
}

TEST(CaptureWatchdogTest, HealthLineOnlyOnChangeAndNoPassWhileScreensSleep) {
    ScriptedCapture capture;
    capture.health.state = CaptureHealth::State::active;
    capture.watchdog->startTimer();
    capture.clock.advance(4.0);
    // Refreshed at 4 s and again at 5 s, so neither the pass at 5 s nor the one at 10 s finds a
    // stall. Both see the same state, which gives a single health line.
    capture.resume();
    capture.clock.advance(1.0);
    capture.resume();
    capture.clock.advance(5.0);
    EXPECT_EQ(capture.count("Tarnwick: capture health state=active"), 1);

    // Makes mayWatch false. The state changes to stopped as well, so a pass that ran anyway would
    // show up as a new health line.
    capture.screensAsleep = true;
    capture.health.state = CaptureHealth::State::stopped;
    capture.clock.advance(15.0);
    EXPECT_EQ(capture.count("Tarnwick: capture health state=stopped"), 0);

    // A restarted timer logs the state again, whatever it is.
    capture.screensAsleep = false;
    capture.resume();
    // Starting again forgets the last logged state, so "active" is logged a second time although
    // it did not change.
    capture.watchdog->startTimer();
    capture.clock.advance(5.0);
    EXPECT_EQ(capture.count("Tarnwick: capture health state=active"), 2);

    capture.watchdog->stopTimer();
    capture.health.state = CaptureHealth::State::stopped;
    capture.clock.advance(30.0);
    EXPECT_EQ(capture.count("Tarnwick: capture health state=stopped"), 0);
}

TEST(CaptureWatchdogTest, RestartRequestsFollowTheirTicket) {
    ScriptedCapture capture;
    capture.stallAt(CaptureHealth::State::stopped, capture.clock.now(), std::nullopt);

    // Refused while not streaming: nothing changes.
    capture.streaming = false;
    capture.watchdog->requestCaptureRestart("auto-config: capture settings", 0, false);
    // A refused request takes no ticket, so the count still starts at 0 for the next one.
    EXPECT_EQ(capture.restarts.newestTicket, 0u);
    capture.streaming = true;

    // A second request while one is pending is dropped.
    capture.watchdog->requestCaptureRestart("hdr mode: capture format", 0.2, false);
    capture.watchdog->requestCaptureRestart("auto-config: capture settings", 0, false);
    // Just the first request drew a ticket. The dropped one does not replace the pending reason or
    // delay, as the label after 0.2 s shows.
    EXPECT_EQ(capture.restarts.newestTicket, 1u);
    capture.clock.advance(0.2);
    ASSERT_EQ(capture.restartLabels, std::vector<std::string>{"hdr mode: capture format"});
    // Ends the running restart and clears the flag; otherwise the next request would be dropped as
    // a second one.
    capture.finishRestart();

    // A cancellation makes a sleeping restart a no-op.
    capture.watchdog->requestCaptureRestart("watchdog (stopped)", 0.5, true);
    capture.watchdog->cancelRecovery();
    // Runs well past the 0.5 s delay, so the sleeping restart wakes and finds that it was
    // cancelled.
    capture.clock.advance(1.0);
    EXPECT_EQ(capture.restartLabels.size(), 1u);
    EXPECT_FALSE(capture.restarts.inProgress);

    // A pipeline replaced during the delay: only the flag is cleared.
    capture.watchdog->requestCaptureRestart("watchdog (stopped)", 0.5, true);
    // The request was made for pipeline 1. When the delay ends the number is 2, so restarting
    // would hit a capture the request was not about.
    capture.pipeline = 2;
    capture.clock.advance(0.5);
    EXPECT_EQ(capture.restartLabels.size(), 1u);
    EXPECT_FALSE(capture.restarts.inProgress);
}

TEST(CaptureWatchdogTest, TheRestartHooksSeeEveryRequestAndMayTakeOverItsTiming) {
    ScriptedCapture capture;
    std::vector<std::pair<std::string, double>> told;
    // Called for every request, even one that is then dropped, which is why two entries are
    // expected below for one restart.
    capture.watchdog->onScheduleCaptureRestart = [&](const std::string& reason, double delay) {
        told.emplace_back(reason, delay);
    };
    std::vector<std::string> performed;
    capture.watchdog->onPerformCaptureRestart = [&](const std::string& reason) { performed.push_back(reason); };

    // Without a scheduler: the hook replaces the soft restart; a second request is dropped but told.
    capture.watchdog->requestCaptureRestart("hdr mode: capture format", 0.2, false);
    capture.watchdog->requestCaptureRestart("auto-config: capture settings", 0, false);
    capture.clock.advance(0.2);
    EXPECT_EQ(told, (std::vector<std::pair<std::string, double>>{{"hdr mode: capture format", 0.2},
                                                                 {"auto-config: capture settings", 0}}));
    EXPECT_EQ(performed, std::vector<std::string>{"hdr mode: capture format"});
    EXPECT_TRUE(capture.restartLabels.empty());
    // With the perform hook in place the flag clears without finishRestart(), because no soft
    // restart was started.
    EXPECT_FALSE(capture.restarts.inProgress);

    // A scheduler takes the timing, needs no stream, and only the newest ticket acts.
    capture.streaming = false;
    std::vector<std::function<void()>> runs;
    // Stores the run instead of timing it, so the test fires it by hand and the clock plays no
    // part. `streaming` is false by now, yet the requests are accepted.
    capture.watchdog->captureRestartScheduler = [&](const std::string&, double, std::function<void()> run) {
        runs.push_back(std::move(run));
    };
    capture.watchdog->requestCaptureRestart("wake", 1.0, true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(capture.restarts.inProgress);
    // Makes the stored run's ticket out of date and frees the flag, so the same request can be
    // made again below.
    capture.watchdog->cancelRecovery();
    runs[0]();
    EXPECT_EQ(performed.size(), 1u) << "a cancelled request does nothing";
    capture.watchdog->requestCaptureRestart("wake", 1.0, true);
    // Cleared between the request and its run. The hook is looked up when the run happens, so this
    // one falls back to the soft restart.
    capture.watchdog->onPerformCaptureRestart = nullptr;
    ASSERT_EQ(runs.size(), 2u);
    runs[1]();
    EXPECT_EQ(capture.restartLabels, std::vector<std::string>{"wake"}) << "the soft restart, with the request's reason";
    EXPECT_FALSE(capture.restarts.inProgress) << "cleared without waiting for the restart";
}

}  // namespace
}  // namespace tarnwick
