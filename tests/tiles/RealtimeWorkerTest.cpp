/*
 * Tests the helpers around the encoder's worker threads: work group membership, work intervals
 * with a deadline, thread priority, an atomic counter, and a pacer that adapts a send rate.
 * Membership, the result of the last join and the priority outcome are checked on the thread that
 * made the call, which is why some checks run in short-lived threads. A join yields a token that
 * is handed back on leaving, and an interval must be started before it can be finished.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/DispatchQueue.hpp"
#include "tiles/RealtimeWorker.hpp"

namespace tarnwick {
namespace {

TEST(RealtimeWorker, JoiningTwiceReportsAlreadyJoinedAndANullGroupClearsTheFlag) {
    auto wg = makeEncoderWorkInterval(encoderWorkIntervalName);
    ASSERT_TRUE(wg);
    EXPECT_EQ(wg->name(), "Tarnwick tile encoder");

    auto token = joinWorkgroup(wg.get());
    ASSERT_TRUE(token);
    EXPECT_EQ(lastJoinWasAlreadyJoined(), 0);
    EXPECT_TRUE(wg->isMember(std::this_thread::get_id()));

    // Null alone does not say why a join gave no token; the flag does. It is 1 for a thread that
    // is already a member and 0 for a null group.
    EXPECT_EQ(joinWorkgroup(wg.get()), nullptr);
    EXPECT_EQ(lastJoinWasAlreadyJoined(), 1);
    // The flag belongs to the thread that joined.
    std::thread([&] { EXPECT_EQ(lastJoinWasAlreadyJoined(), 0); }).join();

    EXPECT_EQ(joinWorkgroup(nullptr), nullptr);
    EXPECT_EQ(lastJoinWasAlreadyJoined(), 0);

    leaveWorkgroup(wg.get(), std::move(token));
    EXPECT_FALSE(wg->isMember(std::this_thread::get_id()));
    leaveWorkgroup(wg.get(), nullptr);  // nothing to leave
    auto again = joinWorkgroup(wg.get());
    EXPECT_TRUE(again);
    leaveWorkgroup(wg.get(), std::move(again));

    // The release also empties the caller's pointer, and the second call shows that an empty one
    // is accepted.
    releaseWorkgroup(wg);
    EXPECT_FALSE(wg);
    releaseWorkgroup(wg);
}

TEST(RealtimeWorker, WorkIntervalDeadlineIsTheGivenNanosecondsAfterItsStart) {
    auto wg = makeEncoderWorkInterval("test");
    EXPECT_EQ(startWorkInterval(nullptr, 1), -1);
    EXPECT_EQ(finishWorkInterval(nullptr), -1);
    // A null group gives -1, while a call in the wrong state gives EINVAL: finishing with no
    // interval running, or starting a second one below.
    EXPECT_EQ(finishWorkInterval(wg.get()), EINVAL);

    EXPECT_EQ(startWorkInterval(wg.get(), 2'000'000), 0);
    EXPECT_TRUE(wg->intervalRunning());
    EXPECT_EQ(wg->intervalDeadlineNs() - wg->intervalStartNs(), 2'000'000u);
    EXPECT_EQ(startWorkInterval(wg.get(), 5), EINVAL);
    EXPECT_EQ(finishWorkInterval(wg.get()), 0);
    EXPECT_FALSE(wg->intervalRunning());
    EXPECT_EQ(makeWorkgroupWorkloop("app.tarnwick.test", nullptr), nullptr);
    auto loop = makeWorkgroupWorkloop("app.tarnwick.monitor.sender.tiles.workloop", wg.get());
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->label(), "app.tarnwick.monitor.sender.tiles.workloop");
    int ran = 0;
    // sync() returns only after the block has run, so a plain int is enough.
    loop->sync([&] { ran += 1; });
    EXPECT_EQ(ran, 1);
}

TEST(RealtimeWorker, TimeConstraintPolicyNeverFails) {
    // Asked for the normal priority, a thread does not try to raise it.
    std::thread([] {
        // A thread of its own keeps the change of policy away from the thread that runs the tests.
        setTimeConstraintPolicy(encoderWorkerPeriodNs, encoderWorkerComputationNs, encoderWorkerConstraintNs,
                                WorkerPriority::normal);
        EXPECT_EQ(lastRealtimePolicyOutcome(), RealtimePolicyOutcome::normal);
    }).join();
    // Asked to raise it, it gets either (a refusal is not a failure).
    std::thread([] {
        setTimeConstraintPolicy(encoderWorkerPeriodNs, encoderWorkerComputationNs, encoderWorkerConstraintNs,
                                WorkerPriority::raised);
        // Whether raising succeeds depends on the rights of the process, so only the outcome that
        // says nobody asked is ruled out.
        EXPECT_NE(lastRealtimePolicyOutcome(), RealtimePolicyOutcome::notAsked);
    }).join();
}

TEST(RealtimeWorker, AtomicCounterReturnsThePreviousValue) {
    std::atomic<uint64_t> cell{0};
    storeCounter(&cell, 10);
    EXPECT_EQ(atomicFetchAdd(&cell, 5), 10u);
    // The cell is unsigned, so adding -3 works by wrapping around: 15 is returned and 12 remains.
    EXPECT_EQ(atomicFetchAdd(&cell, -3), 15u);
    EXPECT_EQ(cell.load(), 12u);

    std::atomic<uint64_t> shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) atomicFetchAdd(&shared, 1);
        });
    }
    for (auto& t : threads) t.join();
    // A lost update between the four threads would leave less than 4 * 1000.
    EXPECT_EQ(shared.load(), 4000u);
}

TEST(SendRatePacer, InitClampsAndNullPacersAnswerZero) {
    SendRatePacer pacer;
    sendRatePacerInit(&pacer, 5'000'000);
    EXPECT_EQ(pacer.rateBitsPerSecond, 20'000'000);
    EXPECT_EQ(pacer.floorBitsPerSecond, 20'000'000);
    EXPECT_EQ(pacer.ceilingBitsPerSecond, 3e9);
    sendRatePacerInit(&pacer, 4e9);
    EXPECT_EQ(sendRatePacerRate(&pacer), 3e9);

    sendRatePacerSetBounds(&pacer, 0, 1e6);
    // The floor of 0 is lifted to 20 Mbit/s, the ceiling of 1 Mbit/s is then lifted to that floor,
    // and the rate, 3 Gbit/s until now, is pulled down into the new bounds.
    EXPECT_EQ(pacer.floorBitsPerSecond, 20'000'000);
    EXPECT_EQ(pacer.ceilingBitsPerSecond, 20'000'000);
    EXPECT_EQ(pacer.rateBitsPerSecond, 20'000'000);

    EXPECT_EQ(sendRatePacerUpdate(nullptr, 1, 1, 0), 0);
    EXPECT_EQ(sendRatePacerRate(nullptr), 0);
    EXPECT_EQ(sendRatePacerMeasured(nullptr), 0);
    EXPECT_EQ(sendRatePacerSamples(nullptr), 0u);
    // These two return nothing; the check is that the calls come back.
    sendRatePacerInit(nullptr, 1);
    sendRatePacerSetBounds(nullptr, 1, 2);
}

TEST(SendRatePacer, UpdatesSmoothTheMeasurementAndBackOffOnBacklog) {
    SendRatePacer pacer;
    sendRatePacerInit(&pacer, 100'000'000);
    SendRatePacer before = pacer;
    // With a duration of zero there is no speed to compute: the current rate is returned and the
    // pacer stays unchanged, sample count included.
    EXPECT_EQ(sendRatePacerUpdate(&pacer, 1000, 0, 0), 100'000'000);
    EXPECT_EQ(pacer, before);

    // 12.5 MB in 1 s = 100 Mbit/s measured; target 85 Mbit/s (below the rate).
    EXPECT_DOUBLE_EQ(sendRatePacerUpdate(&pacer, 12'500'000, 1'000'000'000, 0), 85'000'000);
    // The first sample is taken as it is; averaging starts with the second.
    EXPECT_DOUBLE_EQ(pacer.measuredBitsPerSecond, 100'000'000);
    // Second: 300 Mbit/s raw, averaged with 100 -> 200; t = 170 > 85, so the rate
    // grows by at most 5 % + 5 Mbit/s.
    EXPECT_DOUBLE_EQ(sendRatePacerUpdate(&pacer, 37'500'000, 1'000'000'000, 12'000'000), 85e6 * 1.05 + 5e6);
    EXPECT_DOUBLE_EQ(pacer.measuredBitsPerSecond, 200'000'000);
    EXPECT_EQ(sendRatePacerSamples(&pacer), 2u);

    double rate = pacer.rateBitsPerSecond;
    // A backlog of 12,000,000 still let the rate grow above; one more cuts it by 30 %, from 94.25
    // to about 65.98 Mbit/s, although the sample itself measured 300.
    EXPECT_DOUBLE_EQ(sendRatePacerUpdate(&pacer, 37'500'000, 1'000'000'000, 12'000'001), rate * 0.7);
}

}  // namespace
}  // namespace tarnwick
