/*
 * Runs the display-choosing and waiting functions against scripted services and checks which
 * display they take, how often they look and what they log. ScriptedDisplays supplies the
 * listings, the virtual and main IDs and the online set; a test fills its fields, passes
 * services() to a function, then reads the counters and log lines the lambdas left behind.
 * Scripted pauses just add up numbers, so waits of 3 and 20 seconds take no real time. The
 * main-queue test differs: it uses real threads and short real waits, because it checks blocking
 * between a worker and a queue.
 */
#include "session/CaptureDisplayChoice.hpp"

#include "display/fake/SyntheticCaptureBackend.hpp"
#include "platform/PumpedQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

namespace tarnwick {
namespace {

// Has its own type so that EXPECT_THROW proves the cancellation itself reached the caller and was
// not turned into a "display missing" error.
struct CancelledTask : std::runtime_error {
    CancelledTask() : std::runtime_error("cancelled") {}
};

// A scripted backend: each query answers the next listing (the last repeats).
struct ScriptedDisplays {
    std::vector<std::vector<DisplayID>> listings;
    DisplayID virtualID = 0;
    DisplayID mainID = 1;
    std::set<DisplayID> online{1};
    SyntheticCaptureBackend backend;
    int queries = 0;
    int unmirrors = 0;
    double paused = 0;
    // How many pauses still succeed before one throws: 0 throws at the first pause, 2 lets two
    // pass and throws at the third. It is counted down in place, so one run uses it up. Left
    // empty, pauses never throw.
    std::optional<int> cancelAtPause;
    std::vector<std::string> logs;

    // The lambdas hold `this`, so the script must stay in place for as long as the services are
    // used. They read the fields when called, so a field changed after this call still takes
    // effect.
    CaptureDisplayChoiceServices services() {
        CaptureDisplayChoiceServices s;
        s.shareableDisplays = [this] {
            // The index stops at the last listing, which therefore repeats. At least one listing
            // is needed before a query: `{{}}` is one listing without displays, while an empty
            // `listings` makes at() throw.
            backend.displays = listings.at(std::min<size_t>(static_cast<size_t>(queries), listings.size() - 1));
            ++queries;
            return backend.shareableDisplays();
        };
        s.virtualDisplayID = [this] { return virtualID; };
        s.mainDisplayID = [this] { return mainID; };
        s.isOnline = [this](DisplayID id) { return online.contains(id); };
        s.onlineDisplayIDs = [this] { return std::vector<DisplayID>(online.begin(), online.end()); };
        s.unmirrorIfNeeded = [this] { ++unmirrors; };
        s.pause = [this](double seconds) {
            // Throws before adding to `paused`, so a cancelled pause leaves no time behind. With 2
            // stored, the count goes 1, 0, -1 and the third pause throws.
            if (cancelAtPause && --*cancelAtPause < 0) throw CancelledTask();
            paused += seconds;
        };
        s.log = [this](const std::string& line) { logs.push_back(line); };
        return s;
    }
};

// Turns "no display" into 0, so a case can expect a missing display with a plain ID comparison.
DisplayID idOf(const std::shared_ptr<CaptureDisplay>& display) {
    return display ? display->displayID() : 0;
}

// The wait off the main queue hands the unmirroring to the main queue: it
// returns only once the step ran there (so its next query sees the outcome),
// gives up when the choice is no longer wanted, and runs at once on the queue
// itself.
TEST(CaptureDisplayChoiceTest, AStepHandedToTheMainQueueIsWaitedFor) {
    // Work given to this queue waits until the test calls runUntilIdle(), which lets the test
    // decide when the "main queue" is busy.
    PumpedQueue main("app.tarnwick.test.main", false);
    std::atomic<bool> ran{false}, wanted{true};
    auto waiting = std::async(std::launch::async, [&] {
        return runOnQueueAndWait(main, [&] { ran = true; }, [&] { return wanted.load(); });
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "returned before the main queue ran the step";
    EXPECT_FALSE(ran);
    while (waiting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) main.runUntilIdle();
    // The loop above pumps again and again because the worker needs time to queue its step and
    // then to notice that it ran; a single pump could come too early.
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(ran);

    // Cancelled while the main queue is busy elsewhere: the wait ends without the step.
    ran = false;
    auto cancelled = std::async(std::launch::async, [&] {
        return runOnQueueAndWait(main, [&] { ran = true; }, [&] { return wanted.load(); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wanted = false;
    // Nothing pumps the queue here, so the wait can end only by noticing that `wanted` turned
    // false. Two seconds is an upper bound, not an expected duration.
    EXPECT_EQ(cancelled.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(cancelled.get());
    // Pumping now also runs the leftover step while `ran`, which it writes by reference, is still
    // in scope.
    main.runUntilIdle();  // the step still runs later, harmlessly

    // On the queue itself: at once, no waiting for itself.
    bool inline_ = false;
    // This block occupies the queue while it calls the wait. If the step were queued and waited
    // for, nothing could ever run it and the test would hang.
    main.async([&] { inline_ = runOnQueueAndWait(main, [] {}, [] { return true; }); });
    main.runUntilIdle();
    EXPECT_TRUE(inline_);
}

// Each case makes one query and one choice, without waiting. With virtual ID 7 and displays 1 and
// 3 listed, 7 is absent and main display 1 is taken; with 3 and 4 listed neither is there, so the
// result is null.
TEST(CaptureDisplayChoiceTest, MirrorPrefersTheVirtualDisplayElseTheMainDisplay) {
    struct Case {
        DisplayID virtualID;
        std::vector<DisplayID> listed;
        DisplayID expected;
        std::string log;
    };
    const std::vector<Case> cases = {
        {7, {1, 7}, 7, "capture: using receiver-native mirrored display id=7"},
        {7, {1, 3}, 1, "capture: using main display id=1"},
        {0, {0, 1}, 1, "capture: using main display id=1"},  // no virtual display: ID 0 is not looked for
        {7, {3, 4}, 0, ""},
    };
    for (const Case& c : cases) {
        ScriptedDisplays script;
        script.virtualID = c.virtualID;
        script.listings = {c.listed};
        const auto services = script.services();
        EXPECT_EQ(idOf(chooseCaptureDisplay(services.shareableDisplays(), services)), c.expected);
        // An empty `log` in a case expects no line at all, so finding no display must stay silent.
        EXPECT_EQ(script.logs, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
}

TEST(CaptureDisplayChoiceTest, MirrorWaitRetriesThirtyTimesAndLogsTheWakingLineOnce) {
    ScriptedDisplays script;
    script.listings = {{}};
    EXPECT_EQ(waitForCaptureDisplay(script.services()), nullptr);
    EXPECT_EQ(script.queries, 30);
    // Three seconds over 30 queries is 0.1 s per query. The comparison allows a tiny error because
    // repeated sums of such fractions are not exact.
    EXPECT_NEAR(script.paused, 3.0, 1e-9);
    EXPECT_EQ(script.logs, std::vector<std::string>{"capture: graphical session is waking; waiting for a shareable display"});

    ScriptedDisplays late;
    late.virtualID = 9;
    late.listings = {{}, {}, {9}};
    EXPECT_EQ(idOf(waitForCaptureDisplay(late.services())), 9u);
    EXPECT_EQ(late.queries, 3);

    ScriptedDisplays cancelled;
    cancelled.listings = {{}};
    // Two pauses pass and the third throws. Three queries by then show that the wait looks first
    // and pauses afterwards.
    cancelled.cancelAtPause = 2;
    EXPECT_THROW(waitForCaptureDisplay(cancelled.services()), CancelledTask);
    EXPECT_EQ(cancelled.queries, 3);
}

TEST(CaptureDisplayChoiceTest, ExtendedWaitAcceptsOnlyTheVirtualDisplay) {
    ScriptedDisplays listedLate;
    listedLate.virtualID = 42;
    // The baseline passed below is {1}, so 5 is new in the second listing and still must be
    // refused: being new is not enough, the ID has to be 42.
    listedLate.listings = {{1}, {1, 5}, {5, 1, 42}};  // a new unrelated display first, then ours
    EXPECT_EQ(idOf(virtualCaptureDisplay(listedLate.services(), {1})), 42u);
    EXPECT_EQ(listedLate.queries, 3);
    // One unmirroring per query, so the step is repeated on every attempt and not just at the
    // start.
    EXPECT_EQ(listedLate.unmirrors, 3);

    // An empty baseline and the target never listed: the first listed display
    // (this machine's own screen) is not taken; the wait gives up instead.
    ScriptedDisplays neverListed;
    neverListed.virtualID = 42;
    neverListed.listings = {{1, 5}};
    try {
        virtualCaptureDisplay(neverListed.services(), {});
        FAIL() << "expected CaptureDisplayMissing";
    } catch (const CaptureDisplayMissing& missing) {
        // The online list comes from the script's default set {1}, independent of what was listed.
        EXPECT_EQ(missing.details(),
                  "no virtual SCDisplay available (target=42, baseline=[], available=[1, 5], online=[1])");
        EXPECT_STREQ(missing.what(), missing.details().c_str());
    }
    EXPECT_EQ(neverListed.queries, 80);
    // 80 queries over 20 seconds is 0.25 s per query, a longer wait than the mirror's 30 queries.
    EXPECT_NEAR(neverListed.paused, 20.0, 1e-9);
}

TEST(CaptureDisplayChoiceTest, ExtendedWaitWithoutAVirtualDisplayFailsAtOnce) {
    ScriptedDisplays script;
    script.virtualID = 0;
    script.mainID = 1;
    script.listings = {{1, 2}};
    try {
        virtualCaptureDisplay(script.services(), {1, 2, 10});
        FAIL() << "expected CaptureDisplayMissing";
    } catch (const CaptureDisplayMissing& missing) {
        // Lists sort as text: 10 before 2.
        EXPECT_EQ(missing.details(),
                  "no virtual SCDisplay available (target=0, baseline=[1, 10, 2], available=[1, 2], online=[1])");
    }
    // No time paused means no retry: with target 0 there is nothing that a later listing could
    // bring.
    EXPECT_EQ(script.paused, 0.0);
}

TEST(CaptureDisplayChoiceTest, ListingErrorsAndCancellationReachTheCaller) {
    ScriptedDisplays script;
    script.virtualID = 42;
    auto services = script.services();
    // Replaces the listing in this copy of the services, so the script's own empty `listings` is
    // not touched. Both waits must pass the error on and not treat it as an empty listing worth
    // retrying.
    services.shareableDisplays = []() -> std::vector<std::shared_ptr<CaptureDisplay>> {
        throw CaptureError(CaptureErrorCode::unavailable, "no X display");
    };
    EXPECT_THROW(virtualCaptureDisplay(services, {}), CaptureError);
    EXPECT_THROW(waitForCaptureDisplay(services), CaptureError);

    ScriptedDisplays cancelled;
    cancelled.virtualID = 42;
    // Display 42 is not listed, so the wait has to pause, and that first pause throws.
    cancelled.listings = {{1}};
    cancelled.cancelAtPause = 0;
    EXPECT_THROW(virtualCaptureDisplay(cancelled.services(), {}), CancelledTask);
}

TEST(CaptureDisplayChoiceTest, DirectFallbackAndTileBandCount) {
    ScriptedDisplays script;
    script.virtualID = 7;
    script.online = {1};
    // Virtual display 7 is set but offline, so main display 1 is used; once 7 is online it wins,
    // and with nothing online there is no ID. `listings` stays empty throughout, so the choice
    // rests on the IDs and the online set.
    EXPECT_EQ(directCaptureDisplayID(script.services()), std::optional<DisplayID>(1));
    script.online = {1, 7};
    EXPECT_EQ(directCaptureDisplayID(script.services()), std::optional<DisplayID>(7));
    script.online = {};
    EXPECT_EQ(directCaptureDisplayID(script.services()), std::nullopt);

    // Fractions are cut off, then the count is held between 1 and 16: 0.5 gives 1, 7.9 gives 7 and
    // 40 gives 16. Infinity and NaN give no count.
    EXPECT_EQ(tileBandCount(0.5), 1);
    EXPECT_EQ(tileBandCount(7.9), 7);
    EXPECT_EQ(tileBandCount(40), 16);
    EXPECT_EQ(tileBandCount(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(tileBandCount(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
