/*
 * Drives runStreamingStart with recording callbacks in place of a real display and capture, and
 * checks which steps run, in what order, and how the sequence ends. RecordedStart holds both the
 * scripted answers and the record; the callbacks built by its steps() write back into that same
 * object. A test sets the answers, starts the sequence, then reads the calls, statuses, teardowns
 * and errors. The display and mirror steps can keep their continuation instead of calling it, so a
 * test can look at the halted sequence and resume it by hand.
 */
#include "session/StreamingStart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace tarnwick {
namespace {

// Records every step the sequence takes, in order, with scripted answers.
struct RecordedStart {
    // Three answers: true for created, false for failed, and empty when the connection changed
    // while the display was being made. The last two end differently: a failure tears down, a
    // changed connection does not.
    std::optional<bool> displayCreated = true;
    bool captureStarts = true;
    // Holds for one question only: takeRefusedForScreenRecording clears it as it reads it.
    bool permissionRefused = false;
    // Only steps that call note() land here. Statuses, teardowns, errors and the permission
    // question are recorded elsewhere or not at all, so calls.back() is the last noted step, not
    // the last callback.
    std::vector<std::string> calls;
    std::vector<DisplaySenderStatusState> statuses;
    std::vector<std::string> errors;
    struct Teardown {
        std::optional<DisplaySenderStatusState> status;
        bool saveArrangement;
        std::string reason;
    };
    std::vector<Teardown> teardowns;
    bool markerRemoved = false;
    // When set, the display step keeps its answer here instead of answering at once.
    bool answerLater = false;
    // Calling this resumes the sequence from the display step with the given answer.
    std::function<void(std::optional<bool>)> pendingAnswer;
    // When set, the step after the display (its mirror) keeps its go-on here.
    bool mirrorLater = false;
    std::function<void()> pendingMirror;

    // The callbacks hold a plain pointer to this object, while the sequence may keep the returned
    // steps beyond the call. The RecordedStart must therefore outlive the sequence and stay at the
    // same address, kept continuations included.
    std::shared_ptr<StreamingStartSteps> steps() {
        auto shared = std::make_shared<StreamingStartSteps>();
        auto& s = *shared;
        s.preset = DisplayCapturePreset::standard1440p;
        s.source = DisplayCaptureSource::desktopMirror;
        // The comma notes the call and then returns false, which lets the start go on. True ends
        // it at once as stopped.
        s.runRequestedCableTest = [this](const MonitorDisplayProfile&) { return note("cableTest"), false; };
        s.beginStreamingActivity = [this](bool wake) { note(wake ? "activity(wake)" : "activity"); };
        s.beginStreamingSession = [this](const MonitorDisplayProfile&, std::function<void(std::optional<bool>)> created) {
            note("createDisplay");
            // Answering here runs the following steps inside this call, so with the default flags
            // the whole sequence is over when runStreamingStart returns.
            if (answerLater) pendingAnswer = std::move(created);
            else created(displayCreated);
        };
        s.afterDisplayCreated = [this](std::function<void()> next) {
            note("afterDisplayCreated");
            if (mirrorLater) pendingMirror = std::move(next);
            else next();
        };
        s.resetFirstFrame = [this] { note("resetFirstFrame"); };
        s.startCapturePipeline = [this](const MonitorDisplayProfile&) {
            note("startCapture");
            return captureStarts;
        };
        // The exchange returns the old value and leaves false, so a second question about the same
        // refusal would get no.
        s.takeRefusedForScreenRecording = [this] { return std::exchange(permissionRefused, false); };
        // Reached in the permission case; markerRemoved lets the table tell that case from a plain
        // capture failure.
        s.suspendAutoReconnect = [this](const std::string& reason) {
            EXPECT_EQ(reason, "Screen Recording permission is required");
            markerRemoved = true;
        };
        s.afterCaptureStarted = [this] { note("afterCaptureStarted"); };
        s.armFirstFrameTimeout = [this] { note("armFirstFrame"); };
        s.restartVirtualClockGuard = [this] { note("clockGuard"); };
        s.setStatus = [this](const DisplaySenderStatusState& status) { statuses.push_back(status); };
        s.teardown = [this](std::optional<DisplaySenderStatusState> status, bool save, const std::string& reason) {
            teardowns.push_back({std::move(status), save, reason});
        };
        s.logError = [this](const std::string& line) { errors.push_back(line); };
        return shared;
    }
    void note(const std::string& call) { calls.push_back(call); }
    // Drops the status texts, so a test can compare the order of states alone.
    std::vector<DisplaySenderStatusState::Case> statusKinds() const {
        std::vector<DisplaySenderStatusState::Case> kinds;
        for (const auto& s : statuses) kinds.push_back(s.kind);
        return kinds;
    }
};

// The default of 1 is enough to get past the tile check; 0 and an absent value are both refused.
MonitorDisplayProfile tileProfile(std::optional<int64_t> tileProtocol = 1) {
    MonitorDisplayProfile profile;
    profile.tileProtocol = tileProtocol;
    return profile;
}

using C = DisplaySenderStatusState::Case;

// The outcome the sequence reports; none while the display step has not answered.
std::optional<StreamingStartOutcome> run(const MonitorDisplayProfile& profile,
                                         std::shared_ptr<StreamingStartSteps> steps) {
    std::optional<StreamingStartOutcome> outcome;
    // The callback refers to a local, so this helper suits only starts that finish before it
    // returns. Tests that hold back an answer keep the outcome in their own scope.
    runStreamingStart(profile, std::move(steps), [&outcome](StreamingStartOutcome o) { outcome = o; });
    return outcome;
}

TEST(StreamingStartTest, WalksFromDisplayCreationToWaitingForTheFirstFrame) {
    RecordedStart start;
    EXPECT_EQ(run(tileProfile(), start.steps()), StreamingStartOutcome::streaming);
    EXPECT_EQ(start.calls, (std::vector<std::string>{"cableTest", "activity(wake)", "createDisplay",
                                                     "afterDisplayCreated", "resetFirstFrame", "startCapture",
                                                     "afterCaptureStarted", "armFirstFrame", "clockGuard"}));
    EXPECT_EQ(start.statusKinds(), (std::vector<C>{C::creatingVirtualDisplay, C::startingCapture,
                                                   C::captureStartedWaitingFirstFrame}));
    // The second status is startingCapture. Its text is checked separately because statusKinds
    // leaves texts out.
    EXPECT_EQ(start.statuses[1].text, "Standard");
    EXPECT_TRUE(start.teardowns.empty());
}

// Each row departs from a successful start in one respect, except the refused permission, which
// also needs captureStarts to be false: the refusal explains a capture that failed.
TEST(StreamingStartTest, RefusalsEndInTheOneTeardownWithTheirReasons) {
    struct Case {
        std::string name;
        std::optional<int64_t> tileProtocol;
        std::optional<bool> displayCreated;
        bool captureStarts;
        bool permissionRefused;
        // The last state passed to setStatus. A missing tile offer leaves noFirstFrame, while a
        // failed capture leaves startingCapture standing, since no further status is set.
        C lastStatus;
        // False only for the refused permission, which also ends with the user-stop reason instead
        // of the internal one.
        bool saveArrangement;
        std::string reason;
        bool markerRemoved;
    };
    const std::vector<Case> cases = {
        {"no tileProtocol", std::nullopt, true, true, false, C::noFirstFrame, true, "sender_internal_stop", false},
        {"tileProtocol 0", 0, true, true, false, C::noFirstFrame, true, "sender_internal_stop", false},
        {"display not created", 1, false, true, false, C::virtualDisplayCreationFailed, true, "sender_internal_stop",
         false},
        {"capture failed", 1, true, false, false, C::startingCapture, true, "sender_internal_stop", false},
        {"permission refused", 1, true, false, true, C::startingCapture, false, "sender_user_stop", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedStart start;
        start.displayCreated = c.displayCreated;
        start.captureStarts = c.captureStarts;
        start.permissionRefused = c.permissionRefused;
        EXPECT_EQ(run(tileProfile(c.tileProtocol), start.steps()), StreamingStartOutcome::stopped);
        // An assertion, because the checks below read the first teardown.
        ASSERT_EQ(start.teardowns.size(), 1u);
        // The teardown carries no status of its own, so the reason on show stays the one given
        // through setStatus.
        EXPECT_EQ(start.teardowns[0].status, std::nullopt);
        EXPECT_EQ(start.teardowns[0].saveArrangement, c.saveArrangement);
        EXPECT_EQ(start.teardowns[0].reason, c.reason);
        EXPECT_EQ(start.markerRemoved, c.markerRemoved);
        ASSERT_FALSE(start.statuses.empty());
        EXPECT_EQ(start.statuses.back().kind, c.lastStatus);
        EXPECT_EQ(std::count(start.calls.begin(), start.calls.end(), "armFirstFrame"), 0);
    }
}

TEST(StreamingStartTest, NoTilesLogsTheProtocolLevelAndCreatesNoDisplay) {
    RecordedStart start;
    // Started without an outcome callback, which the sequence has to accept.
    runStreamingStart(tileProfile(std::nullopt), start.steps());
    // An absent tileProtocol is logged as level 0, the same as an offer of 0.
    EXPECT_EQ(start.errors, std::vector<std::string>{"capture: Tarnwick Display offers no tiles (tileProtocol 0): "
                                                     "this build sends tiles only, never video, so no picture"});
    EXPECT_EQ(std::count(start.calls.begin(), start.calls.end(), "createDisplay"), 0);
}

TEST(StreamingStartTest, ConnectionChangedDuringCreationEndsQuietly) {
    RecordedStart start;
    start.displayCreated = std::nullopt;
    EXPECT_EQ(run(tileProfile(), start.steps()), StreamingStartOutcome::connectionChanged);
    EXPECT_TRUE(start.teardowns.empty());
    // Nothing is noted after the display step: no mirror, no capture, no clock guard.
    EXPECT_EQ(start.calls.back(), "createDisplay");

    RecordedStart cable;
    auto steps = cable.steps();
    // This replacement does not note itself, so the empty call list below proves that neither the
    // streaming activity nor the display creation was begun.
    steps->runRequestedCableTest = [](const MonitorDisplayProfile&) { return true; };
    EXPECT_EQ(run(tileProfile(), steps), StreamingStartOutcome::stopped);
    EXPECT_TRUE(cable.calls.empty());
}

// The display step may answer on a later turn (after its wait for discovery):
// nothing past it runs before the answer, and the sequence then goes on from it
// with steps it still holds although its caller let them go.
TEST(StreamingStartTest, TheStepsAfterTheDisplayWaitForItsLaterAnswer) {
    for (const std::optional<bool> answer : {std::optional<bool>(true), std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(answer ? (*answer ? "created" : "failed") : "connection changed");
        RecordedStart start;
        start.answerLater = true;
        std::optional<StreamingStartOutcome> outcome;
        runStreamingStart(tileProfile(), start.steps(), [&outcome](StreamingStartOutcome o) { outcome = o; });
        EXPECT_FALSE(outcome);
        EXPECT_EQ(start.calls.back(), "createDisplay");
        // The creating status is set before the display answers, so it is visible during the wait.
        EXPECT_EQ(start.statusKinds(), std::vector<C>{C::creatingVirtualDisplay});
        ASSERT_TRUE(start.pendingAnswer);
        // Taken out of the recorder before it runs, so the recorder no longer holds the
        // continuation while the later steps execute.
        auto answerNow = std::exchange(start.pendingAnswer, nullptr);
        answerNow(answer);
        const auto expected = !answer ? StreamingStartOutcome::connectionChanged
                              : *answer ? StreamingStartOutcome::streaming
                                        : StreamingStartOutcome::stopped;
        EXPECT_EQ(outcome, expected);
        // An empty optional equals neither true nor false, so the changed connection expects no
        // timeout armed here and no teardown on the next line.
        EXPECT_EQ(std::count(start.calls.begin(), start.calls.end(), "armFirstFrame"), answer == true ? 1 : 0);
        EXPECT_EQ(start.teardowns.size(), answer == false ? 1u : 0u);
    }
}

// The mirror of a new display waits for it to come online: the capture starts
// only once that step goes on, and never when it does not (a newer connection).
TEST(StreamingStartTest, TheCaptureWaitsForTheDisplaysMirror) {
    RecordedStart start;
    // The display itself answers at once; only the step after it is held, so the sequence halts
    // one step later than in the test above.
    start.mirrorLater = true;
    std::optional<StreamingStartOutcome> outcome;
    runStreamingStart(tileProfile(), start.steps(), [&outcome](StreamingStartOutcome o) { outcome = o; });
    EXPECT_FALSE(outcome);
    EXPECT_EQ(start.calls.back(), "afterDisplayCreated");
    EXPECT_EQ(std::count(start.calls.begin(), start.calls.end(), "startCapture"), 0);
    ASSERT_TRUE(start.pendingMirror);
    // The continuation takes no answer: going on is the only thing it can say.
    std::exchange(start.pendingMirror, nullptr)();
    EXPECT_EQ(outcome, StreamingStartOutcome::streaming);
    // The clock guard is the last noted step, so reaching it shows the rest of the sequence ran
    // after the release.
    EXPECT_EQ(start.calls.back(), "clockGuard");
}

}  // namespace
}  // namespace tarnwick
