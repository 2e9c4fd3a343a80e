/*
 * Checks the lock file that keeps a single copy running, on real files in temporary folders, and
 * then the wait built on it, on a rig with a manual clock. In the wait tests a test sets the rig's
 * fields, runs waitForSingleInstance to its end without any real delay, and reads back the
 * attempts, sleeps and activations the rig collected. Time moves there only when the wait sleeps,
 * from a start of 1000 seconds.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "app/SingleInstanceWait.hpp"
#include "app/TarnSingleInstance.hpp"
#include "platform/Clock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using testing::TempDir;

TEST(TarnSingleInstance, ParsesThePidOfTheFirstBytes) {
    // Blanks around the number and one sign are let through; anything else left over, or a number
    // too large for an int, gives 0. So 0 stands for "no pid", while a negative number such as -12
    // comes back as it is and callers have to cope with it.
    const struct {
        std::string text;
        int pid;
    } cases[] = {
        {"812\n", 812}, {"  812  \n", 812}, {"+812", 812}, {"-12\n", -12},     {"abc", 0},         {"", 0},
        {"12a", 0},     {"+-3", 0},         {"--3", 0},    {"99999999999", 0}, {"\n\t 7 \r\n", 7}, {"1 2", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TarnSingleInstance::parsePid(c.text), c.pid) << "'" << c.text << "'";
}

TEST(TarnSingleInstance, HolderWritesItsPidAndASecondAttemptLearnsIt) {
    TempDir dir;
    const auto file = dir / "nested/folders/app.lock";
    {
        std::filesystem::create_directories(file.parent_path());
        // Longer than any pid line, so the exact comparison below also shows that the old text is
        // cut off and not just overwritten at its start.
        std::ofstream(file) << "4242424\nleft over from an earlier run\n";  // a stale file
    }
    // This variable owns the lock: it has to live through the refused attempts below.
    auto first = TarnSingleInstance::acquire(file);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<TarnSingleInstance>>(first));
    EXPECT_EQ(testing::readFile(file), std::to_string(::getpid()) + "\n");

    // Each attempt opens the file anew, so the same process is refused too.
    auto second = TarnSingleInstance::acquire(file);
    ASSERT_TRUE(std::holds_alternative<TarnSingleInstance::HeldBy>(second));
    EXPECT_EQ(std::get<TarnSingleInstance::HeldBy>(second).pid, ::getpid());

    // Foreign content in a held file yields pid 0.
    std::ofstream(file, std::ios::trunc) << "not a pid";
    // The stream empties the file in place, so the lock on it still stands and only the pid is
    // lost. std::get would throw if the attempt had got the lock.
    EXPECT_EQ(std::get<TarnSingleInstance::HeldBy>(TarnSingleInstance::acquire(file)).pid, 0);

    // Assigning the other alternative drops the only shared_ptr to the holder, whose destruction
    // frees the lock.
    first = TarnSingleInstance::HeldBy{};  // the holder goes: the lock goes with it
    auto third = TarnSingleInstance::acquire(file);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<TarnSingleInstance>>(third));
}

TEST(TarnSingleInstance, ANewFileIsTheOwnersAloneAndOnlyItsFirst32BytesAreRead) {
    TempDir dir;
    const auto file = dir / "app.lock";
    // Kept in a named variable so that the lock is still held at the second attempt, which must
    // come back as HeldBy.
    auto held = TarnSingleInstance::acquire(file);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // 31 blanks and "1" fill the 32 bytes. One byte more would read 12, one byte less only blanks
    // and so 0.
    std::ofstream(file, std::ios::trunc) << std::string(31, ' ') << "12";  // "1" is byte 32
    EXPECT_EQ(std::get<TarnSingleInstance::HeldBy>(TarnSingleInstance::acquire(file)).pid, 1);
}

TEST(TarnSingleInstance, AFolderThatCannotBeMadeIsAnError) {
    TempDir dir;
    // A regular file stands where the folder would have to be. Filesystem errors derive from
    // std::system_error, so the check accepts them as well.
    std::ofstream(dir / "file") << "x";
    EXPECT_THROW(TarnSingleInstance::acquire(dir / "file" / "app.lock"), std::system_error);
}

// The wait on a manual clock: `heldFor` attempts are refused, then the lock comes free.
struct WaitRig {
    ManualClock clock;
    int refusals = 0;
    // Far more refusals than one wait can use up, so by default the lock never comes free.
    int heldFor = 1 << 30;
    int pid = 77;
    int unansweredActivations = 0;  // the holder answers from the activation after these on
    std::vector<int> activations;
    std::vector<double> sleeps;
    // The ports point back into this rig, so the rig must outlive them and stay where it is.
    SingleInstanceWaitPorts ports() {
        SingleInstanceWaitPorts p;
        p.acquire = [this]() -> TarnSingleInstance::Outcome {
            // Compares before counting: with heldFor at 3, calls one to three are refused and the
            // fourth gets the lock.
            if (refusals++ < heldFor) return TarnSingleInstance::HeldBy{pid};
            return std::make_shared<TarnSingleInstance>(-1);
        };
        p.now = [this] { return clock.now(); };
        // The only place where the clock moves. A wait that retried without sleeping would never
        // reach its deadline here.
        p.sleep = [this](double s) {
            sleeps.push_back(s);
            clock.advance(s);
        };
        p.activate = [this](int pid) {
            activations.push_back(pid);
            // The call is already in the list when it is counted: with 3 unanswered, the fourth is
            // the first to succeed (4 > 3).
            return static_cast<int>(activations.size()) > unansweredActivations;
        };
        return p;
    }
};

TEST(SingleInstanceWait, GivesWayAfterTenSecondsActivatingTheHolderOnce) {
    WaitRig rig;
    const auto result = waitForSingleInstance(rig.ports());
    EXPECT_EQ(result.kind, SingleInstanceWaitResult::Kind::gaveWay);
    EXPECT_EQ(result.pid, 77);
    EXPECT_EQ(rig.activations, std::vector<int>{77});
    EXPECT_NEAR(rig.clock.now() - 1000.0, 10.0, 1e-9);
    for (double s : rig.sleeps) EXPECT_LE(s, 0.2 + 1e-12);
    // 50 sleeps of 0.2 s make up the 10 s; the margins here only absorb rounding in the sums.
    EXPECT_EQ(rig.sleeps.size(), 50u);
}

// Two copies started at once: the holder may not listen yet at the first
// attempts. The one that gives way asks again at each attempt until the
// holder answers, and then no more.
TEST(SingleInstanceWait, AHolderStillStartingIsAskedToComeForwardOnceItListens) {
    WaitRig rig;
    rig.unansweredActivations = 3;
    const auto result = waitForSingleInstance(rig.ports());
    EXPECT_EQ(result.kind, SingleInstanceWaitResult::Kind::gaveWay);
    EXPECT_TRUE(result.activated);
    // Three requests without an answer and the one that got through; the attempts after it ask no
    // more.
    EXPECT_EQ(rig.activations, (std::vector<int>{77, 77, 77, 77}));
    EXPECT_NEAR(rig.clock.now() - 1000.0, 10.0, 1e-9) << "the wait for the lock is as long";
}

TEST(SingleInstanceWait, AHolderThatQuitsDuringTheWaitLetsThisCopyRun) {
    WaitRig rig;
    rig.heldFor = 3;
    const auto result = waitForSingleInstance(rig.ports());
    EXPECT_EQ(result.kind, SingleInstanceWaitResult::Kind::acquired);
    EXPECT_NE(result.lock, nullptr);
    // Three refusals plus the attempt that succeeded.
    EXPECT_EQ(result.attempts, 4);
}

TEST(SingleInstanceWait, PidZeroOrBelowIsNeverActivatedButWaitsAsLong) {
    // Neither names one process: 0 is what parsePid gives for unreadable text, and -12 is a value
    // it lets through.
    for (int pid : {0, -12}) {
        WaitRig rig;
        rig.pid = pid;
        const auto result = waitForSingleInstance(rig.ports());
        EXPECT_EQ(result.kind, SingleInstanceWaitResult::Kind::gaveWay);
        EXPECT_EQ(result.pid, pid);
        EXPECT_TRUE(rig.activations.empty());
        EXPECT_NEAR(rig.clock.now() - 1000.0, 10.0, 1e-9);
    }
}

// A copy with URLs or a command hands them over at the first attempt that
// reaches the running copy, and never brings that copy forward; one that
// cannot reach it tries at every attempt for the whole wait.
TEST(SingleInstanceWait, HandingOverEndsTheWaitAtTheFirstAttemptThatReachesTheHolder) {
    struct Case {
        int failingTries;
        SingleInstanceWaitResult::Kind kind;
        int attempts;
        double waited;
    };
    // The first attempt comes at once and each failure costs one sleep of 0.2 s, so 3 failures
    // mean 4 attempts and 0.6 s. A holder never reached sees 50 sleeps and 51 attempts, the last
    // one at the deadline itself.
    const Case cases[] = {
        {0, SingleInstanceWaitResult::Kind::handedOver, 1, 0.0},
        {3, SingleInstanceWaitResult::Kind::handedOver, 4, 0.6},
        {1 << 30, SingleInstanceWaitResult::Kind::gaveWay, 51, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingTries);
        WaitRig rig;
        auto ports = rig.ports();
        int tries = 0;
        std::vector<int> pids;
        // The rig leaves this port unset, which is why the tests above see activations; setting it
        // turns the wait to handing over.
        ports.handOver = [&](int pid, double deadline) {
            EXPECT_DOUBLE_EQ(deadline, 1010.0) << "an answer is waited for until the wait's end, never past it";
            pids.push_back(pid);
            return tries++ >= c.failingTries;
        };
        const auto result = waitForSingleInstance(ports);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.attempts, c.attempts);
        EXPECT_EQ(result.pid, 77);
        EXPECT_EQ(pids.size(), static_cast<size_t>(c.attempts));
        EXPECT_NEAR(rig.clock.now() - 1000.0, c.waited, 1e-9);
        EXPECT_TRUE(rig.activations.empty());
    }
}

TEST(SingleInstanceWait, ALockErrorEndsTheWaitAsFailed) {
    WaitRig rig;
    auto ports = rig.ports();
    // Throws at the first attempt. The wait has to catch it and report it in its result, since an
    // exception that escaped would fail the test.
    ports.acquire = []() -> TarnSingleInstance::Outcome {
        throw std::system_error(EACCES, std::generic_category(), "open lock file");
    };
    const auto result = waitForSingleInstance(ports);
    EXPECT_EQ(result.kind, SingleInstanceWaitResult::Kind::failed);
    // A system_error adds the system's own message to the given text, so only the part passed in
    // is looked for.
    EXPECT_NE(result.error.find("open lock file"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
