// The capture across a watch-on-iMac episode: a pause stops and drains; a
// resume starts a fresh capture that counts as streaming only once its first
// picture went out and the iMac confirmed it, within the 5 s deadline; a late
// step of an older generation changes nothing; a failure stops, drains and
// gives the session up.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/WatchCaptureLifecycle.hpp"

using namespace tarnwick;
using State = WatchCaptureLifecycle::State;

namespace {

// Operations that log what they do; the asynchronous ones wait for the test to finish them.
struct Session {
    // Tests compare this list whole, so its order is part of what they check: each operation notes
    // itself before it answers or holds its completion.
    std::vector<std::string> calls;
    // Filled only while `holdSteps` is set, one entry for each call still to be answered. Calling
    // an entry through `front()` leaves it in the list; `take` removes it first.
    std::vector<std::function<void(bool)>> stops, drains, starts;
    // Generation and seconds of the deadline now armed, empty after a cancel. No timer runs behind
    // it: a test lets the deadline expire by calling `resumeDeadlineExpired` itself.
    std::optional<std::pair<uint64_t, double>> deadline;
    bool holdSteps = false;  // stop, drain and start wait to be finished by hand

    // The lambdas keep a pointer to this Session, so it must stay at its address for as long as a
    // lifecycle uses them. Assigning a new value to it in place is fine.
    WatchCaptureLifecycle::Operations operations() {
        WatchCaptureLifecycle::Operations ops;
        ops.stopProducers = [this] { calls.push_back("stopProducers"); };
        ops.stopCapture = [this](std::function<void(bool)> done) {
            calls.push_back("stopCapture");
            // The completion is kept and the call returns unanswered. The flag is read on each
            // call, so setting it after `operations()` still takes effect.
            if (holdSteps) return stops.push_back(std::move(done));
            // Answered inside the call, so a chain of steps runs to its end before the lifecycle
            // method that began it returns.
            done(true);
        };
        ops.drain = [this](std::function<void(bool)> done) {
            calls.push_back("drain");
            if (holdSteps) return drains.push_back(std::move(done));
            done(true);
        };
        ops.startFreshCapture = [this](uint64_t g, std::function<void(bool)> done) {
            calls.push_back("start " + std::to_string(g));
            if (holdSteps) return starts.push_back(std::move(done));
            done(true);
        };
        ops.restartAuxiliaries = [this] { calls.push_back("restartAuxiliaries"); };
        ops.armResumeDeadline = [this](uint64_t g, double seconds) {
            calls.push_back("arm");
            deadline = {g, seconds};
        };
        ops.cancelResumeDeadline = [this] {
            calls.push_back("cancel");
            deadline.reset();
        };
        ops.disconnect = [this] { calls.push_back("disconnect"); };
        return ops;
    }
    bool called(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
};

// Empty if the step has not answered by the time it returns. The callback writes to a local of
// this function, so this is only for steps that answer at once, not for `holdSteps`.
std::optional<bool> run(const std::function<void(std::function<void(bool)>)>& step) {
    std::optional<bool> answer;
    step([&](bool ok) { answer = ok; });
    return answer;
}

// The first waiting completion, taken off its list.
std::function<void(bool)> take(std::vector<std::function<void(bool)>>& waiting) {
    // `at` throws on an empty list, so a step that was not asked for fails the test. The
    // completion leaves the list before it is called, because running it can add another entry to
    // that same list.
    auto first = std::move(waiting.at(0));
    waiting.erase(waiting.begin());
    return first;
}

class WatchCaptureLifecycleTest : public ::testing::Test {
protected:
    std::shared_ptr<WatchCaptureLifecycle> make(bool enabled = true) {
        return WatchCaptureLifecycle::make(enabled, session_.operations());
    }
    // Paused and resumed: the fresh capture of generation 2 runs, its picture awaited.
    std::shared_ptr<WatchCaptureLifecycle> resumed() {
        auto watch = make();
        // The pause makes generation 1 and the resume generation 2, which is why the tests pass 2
        // for the current capture and 1 for an outdated one.
        EXPECT_EQ(run([&](auto done) { watch->pause(done); }), true);
        EXPECT_EQ(run([&](auto done) { watch->resume(done); }), true);
        EXPECT_EQ(watch->state(), State::awaitingPicture);
        // Tests that start from here see only the calls made afterwards. The deadline armed by the
        // resume stays in place.
        session_.calls.clear();
        return watch;
    }
    Session session_;
};

TEST_F(WatchCaptureLifecycleTest, APauseStopsDrainsAndResumeWaitsForThePictureAndTheIMac) {
    auto watch = make();
    EXPECT_EQ(run([&](auto done) { watch->pause(done); }), true);
    EXPECT_EQ(watch->state(), State::paused);
    EXPECT_TRUE(watch->holdsCapture());
    // The cancel comes first even though no deadline was armed yet. What feeds the capture stops
    // before the capture does, and the drain comes last.
    EXPECT_EQ(session_.calls, (std::vector<std::string>{"cancel", "stopProducers", "stopCapture", "drain"}));
    session_.calls.clear();

    EXPECT_EQ(run([&](auto done) { watch->resume(done); }), true);
    EXPECT_EQ(session_.deadline, (std::pair<uint64_t, double>{2, 5.0}));
    // The deadline is armed before the capture starts, so the time the start takes counts towards
    // the 5 s. The resume has already answered true here, while the picture is still awaited.
    EXPECT_EQ(session_.calls, (std::vector<std::string>{"arm", "start 2"}));
    // A confirmation before the picture is dropped; the picture alone is not enough.
    watch->receiverConfirmed(2);
    watch->pictureArrived(2, true);
    // Had the early confirmation been remembered, the picture would have completed the pair and
    // the state would be streaming here.
    EXPECT_EQ(watch->state(), State::awaitingPicture);
    EXPECT_TRUE(watch->holdsCapture());
    watch->receiverConfirmed(2);
    EXPECT_EQ(watch->state(), State::streaming);
    EXPECT_FALSE(watch->holdsCapture());
    EXPECT_FALSE(session_.deadline) << "the deadline is cancelled once both are in";
    EXPECT_TRUE(session_.called("restartAuxiliaries"));
    // The deadline that fires late does nothing.
    watch->resumeDeadlineExpired(2);
    EXPECT_EQ(watch->state(), State::streaming);
    EXPECT_FALSE(session_.called("disconnect"));
}

TEST_F(WatchCaptureLifecycleTest, ConfirmationsThatDoNotCountChangeNothing) {
    struct Row {
        const char* what;
        std::function<void(WatchCaptureLifecycle&)> confirm;
    };
    // Each row leaves out one half of the pair for generation 2. In the first, the picture belongs
    // to generation 1 and is dropped, so the last confirmation, though of the right generation,
    // has no picture to confirm.
    const Row rows[] = {
        {"a picture of an older generation, then the iMac",
         [](WatchCaptureLifecycle& w) { w.pictureArrived(1, true); w.receiverConfirmed(1); w.receiverConfirmed(2); }},
        {"a picture that is not self-contained", [](WatchCaptureLifecycle& w) { w.pictureArrived(2, false); w.receiverConfirmed(2); }},
        {"the iMac before any picture", [](WatchCaptureLifecycle& w) { w.receiverConfirmed(2); w.receiverConfirmed(2); }},
        {"the picture without the iMac", [](WatchCaptureLifecycle& w) { w.pictureArrived(2, true); w.pictureArrived(2, true); }},
    };
    for (const auto& row : rows) {
        auto watch = resumed();
        row.confirm(*watch);
        EXPECT_EQ(watch->state(), State::awaitingPicture) << row.what;
        EXPECT_FALSE(session_.called("restartAuxiliaries")) << row.what;
    }
}

TEST_F(WatchCaptureLifecycleTest, AMissedDeadlineStopsDrainsAndDisconnects) {
    auto watch = resumed();
    // Half of what the resume needs is in, which does not hold off the deadline.
    watch->pictureArrived(2, true);
    watch->resumeDeadlineExpired(1);  // an older generation's timer
    EXPECT_EQ(watch->state(), State::awaitingPicture);
    watch->resumeDeadlineExpired(2);
    EXPECT_EQ(watch->state(), State::failed);
    // The same four steps as in a pause, then the disconnect. They all ran inside the expiry call,
    // since no step is held.
    EXPECT_EQ(session_.calls, (std::vector<std::string>{"cancel", "stopProducers", "stopCapture", "drain", "disconnect"}));
    // Failed is final: neither pause nor resume is taken, a late confirmation does nothing.
    watch->receiverConfirmed(2);
    EXPECT_EQ(run([&](auto done) { watch->pause(done); }), false);
    EXPECT_EQ(run([&](auto done) { watch->resume(done); }), false);
    EXPECT_EQ(watch->state(), State::failed);
}

TEST_F(WatchCaptureLifecycleTest, BothConfirmationsDuringTheRebuildEndItStreaming) {
    session_.holdSteps = true;
    auto watch = make();
    watch->pause([](bool) {});
    session_.stops.front()(true);
    session_.drains.front()(true);
    ASSERT_EQ(watch->state(), State::paused);
    std::optional<bool> started;
    watch->resume([&](bool ok) { started = ok; });
    // The start has not answered yet, so both confirmations arrive while the capture is still
    // being rebuilt. They are kept for later, but the state does not move until the start answers.
    watch->pictureArrived(2, true);
    watch->receiverConfirmed(2);
    EXPECT_EQ(watch->state(), State::rebuilding);
    // With the picture and the confirmation already in, this answer leads straight to streaming
    // and the deadline is cancelled.
    session_.starts.front()(true);
    EXPECT_EQ(started, true);
    EXPECT_EQ(watch->state(), State::streaming);
    EXPECT_FALSE(session_.deadline);
}

TEST_F(WatchCaptureLifecycleTest, FailedStepsGiveTheSessionUp) {
    struct Row {
        const char* what;
        bool stopOK, drainOK, startOK;
    };
    const Row rows[] = {
        {"the stop fails", false, true, true},
        {"the drain fails", true, false, true},
        {"no fresh capture starts", true, true, false},
    };
    for (const auto& row : rows) {
        // Assigned in place, so the fixture's Session keeps its address. This also drops the last
        // row's calls and held completions and resets `holdSteps`, which must be set again.
        session_ = Session{};
        session_.holdSteps = true;
        auto watch = make();
        std::optional<bool> paused;
        watch->pause([&](bool ok) { paused = ok; });
        take(session_.stops)(row.stopOK);
        // A step is answered only if the one before it succeeded, so the row's single false is the
        // last answer the pause or resume gets.
        if (row.stopOK) take(session_.drains)(row.drainOK);
        if (row.stopOK && row.drainOK) {
            EXPECT_EQ(paused, true) << row.what;
            watch->resume([](bool) {});
            take(session_.starts)(row.startOK);
        } else {
            // The caller hears of the failure at once, while the steps that give the session up
            // are still held.
            EXPECT_EQ(paused, false) << row.what;
        }
        EXPECT_EQ(watch->state(), State::failed) << row.what;
        // Stop, drain and disconnect follow, each once the one before is done.
        while (!session_.stops.empty() || !session_.drains.empty()) {
            // `exchange` empties the list before its completions run, so a step they queue lands
            // in the new list and does not disturb this loop. A drain queued by a stop is answered
            // on the next line, in the same round.
            for (auto& s : std::exchange(session_.stops, {})) s(true);
            for (auto& d : std::exchange(session_.drains, {})) d(true);
        }
        EXPECT_TRUE(session_.called("disconnect")) << row.what;
    }
}

TEST_F(WatchCaptureLifecycleTest, ASessionStopDuringThePauseLeavesTheLateStepsNothingToDo) {
    session_.holdSteps = true;
    auto watch = make();
    std::optional<bool> paused;
    watch->pause([&](bool ok) { paused = ok; });
    session_.stops.front()(true);
    // The stop has answered and the drain is still out. Its later success must not turn the pause
    // into a success.
    watch->sessionStopped();
    session_.drains.front()(true);
    EXPECT_EQ(paused, false);
    EXPECT_EQ(watch->state(), State::failed);
    EXPECT_FALSE(session_.called("disconnect")) << "the teardown that stopped the session owns the rest";
}

TEST_F(WatchCaptureLifecycleTest, AFailureDuringTheRebuildWaitsForItAndIgnoresItsOutcome) {
    session_.holdSteps = true;
    auto watch = make();
    watch->pause([](bool) {});
    session_.stops.front()(true);
    session_.drains.front()(true);
    std::optional<bool> started;
    watch->resume([&](bool ok) { started = ok; });
    session_.calls.clear();
    // Removes the pause's used completion, so the count of 1 below can only be the failure's own
    // stop. The drains are not cleared, hence `back()` further down.
    session_.stops.clear();
    watch->resumeDeadlineExpired(2);
    EXPECT_EQ(watch->state(), State::failed);
    EXPECT_FALSE(session_.called("stopCapture")) << "the stop waits for the rebuild to end";
    session_.starts.front()(true);
    // The start itself succeeded, but the deadline had already failed the session, so the resume
    // answers false.
    EXPECT_EQ(started, false);
    ASSERT_EQ(session_.stops.size(), 1u);
    session_.stops.front()(true);
    session_.drains.back()(true);
    EXPECT_TRUE(session_.called("disconnect"));
}

TEST_F(WatchCaptureLifecycleTest, SwitchedOffOrTwiceNothingHappens) {
    auto off = make(false);
    EXPECT_EQ(run([&](auto done) { off->pause(done); }), false);
    EXPECT_EQ(off->state(), State::streaming);
    // Not even a cancel is made when the lifecycle is switched off.
    EXPECT_TRUE(session_.calls.empty());

    auto watch = make();
    EXPECT_EQ(run([&](auto done) { watch->resume(done); }), false) << "nothing to resume while streaming";
    EXPECT_EQ(run([&](auto done) { watch->pause(done); }), true);
    session_.calls.clear();
    EXPECT_EQ(run([&](auto done) { watch->pause(done); }), false);
    EXPECT_TRUE(session_.calls.empty());
    // Refused calls use up no generation: neither the resume before the pause nor the second pause
    // moved the count.
    EXPECT_EQ(watch->generation(), 1u);
}

}  // namespace
