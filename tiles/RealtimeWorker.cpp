/*
 * Supports the encoder's worker threads with group membership, timed intervals, thread priority
 * and a send-rate estimate. Threads join a Workgroup and leave with the token they got; intervals
 * start and finish on the same object, one at a time, under its mutex. The outcome of a join or a
 * priority request is kept per thread, so it must be asked for on the thread that made the call.
 * The pacer is separate: it is plain state, set up by init and then fed one measurement per
 * update.
 */
#include "tiles/RealtimeWorker.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

// Lets the free functions below reach Workgroup's private state. The accessors do not lock, so
// callers take lock() first and hold it while using the references.
struct WorkgroupAccess {
    static std::mutex& lock(Workgroup& wg) { return wg.lock_; }
    static std::set<std::thread::id>& members(Workgroup& wg) { return wg.members_; }
    static uint64_t& start(Workgroup& wg) { return wg.startNs_; }
    static uint64_t& deadline(Workgroup& wg) { return wg.deadlineNs_; }
    static bool& running(Workgroup& wg) { return wg.running_; }
};

namespace {

thread_local int alreadyJoinedFlag = 0;
thread_local RealtimePolicyOutcome policyOutcome = RealtimePolicyOutcome::notAsked;

// The nice value asked for worker threads: well ahead of ordinary work, still
// under the time-sharing scheduler.
constexpr int workerNice = -10;

}  // namespace

bool Workgroup::isMember(std::thread::id thread) const {
    std::lock_guard guard(lock_);
    return members_.count(thread) != 0;
}

size_t Workgroup::memberCount() const {
    std::lock_guard guard(lock_);
    return members_.size();
}

uint64_t Workgroup::intervalStartNs() const {
    std::lock_guard guard(lock_);
    return startNs_;
}

// Start and deadline are read under separate locks, so a new interval beginning between the two
// calls can give values that do not belong together.
uint64_t Workgroup::intervalDeadlineNs() const {
    std::lock_guard guard(lock_);
    return deadlineNs_;
}

bool Workgroup::intervalRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

int workgroupErrorAlreadyJoined() { return EALREADY; }

std::shared_ptr<Workgroup> makeEncoderWorkInterval(std::string_view name) {
    return std::make_shared<Workgroup>(std::string(name));
}

void releaseWorkgroup(std::shared_ptr<Workgroup>& workgroup) { workgroup.reset(); }

std::unique_ptr<WorkgroupJoinToken> joinWorkgroup(Workgroup* workgroup) {
    alreadyJoinedFlag = 0;
    if (workgroup == nullptr) return nullptr;
    auto token = std::make_unique<WorkgroupJoinToken>();
    token->thread = std::this_thread::get_id();
    std::lock_guard guard(WorkgroupAccess::lock(*workgroup));
    // The set insertion is both the test and the join, done under one lock. A second join by the
    // same thread adds nothing, and the unused token is freed on return.
    if (!WorkgroupAccess::members(*workgroup).insert(token->thread).second) {
        alreadyJoinedFlag = 1;
        return nullptr;
    }
    return token;
}

int lastJoinWasAlreadyJoined() { return alreadyJoinedFlag; }

void leaveWorkgroup(Workgroup* workgroup, std::unique_ptr<WorkgroupJoinToken> token) {
    if (workgroup == nullptr || !token) return;
    std::lock_guard guard(WorkgroupAccess::lock(*workgroup));
    // Removes the thread recorded in the token, not the calling one, so leaving works from another
    // thread too.
    WorkgroupAccess::members(*workgroup).erase(token->thread);
}

std::shared_ptr<DispatchQueue> makeWorkgroupWorkloop(std::string label, Workgroup* workgroup) {
    // The group is only checked for presence; the queue keeps no link to it.
    if (workgroup == nullptr) return nullptr;
    return DispatchQueue::make(std::move(label));
}

int startWorkInterval(Workgroup* workgroup, uint64_t deadlineNs) {
    if (workgroup == nullptr) return -1;
    // The clock is read before locking, so time spent waiting for the mutex counts against the
    // deadline.
    uint64_t now = uptimeNanoseconds();
    std::lock_guard guard(WorkgroupAccess::lock(*workgroup));
    if (WorkgroupAccess::running(*workgroup)) return EINVAL;
    WorkgroupAccess::running(*workgroup) = true;
    WorkgroupAccess::start(*workgroup) = now;
    WorkgroupAccess::deadline(*workgroup) = now + deadlineNs;
    return 0;
}

int finishWorkInterval(Workgroup* workgroup) {
    if (workgroup == nullptr) return -1;
    std::lock_guard guard(WorkgroupAccess::lock(*workgroup));
    if (!WorkgroupAccess::running(*workgroup)) return EINVAL;
    WorkgroupAccess::running(*workgroup) = false;
    return 0;
}

void setTimeConstraintPolicy(uint64_t periodNs, uint64_t computationNs, uint64_t constraintNs,
                             WorkerPriority priority) {
    // The period, computation and constraint describe the frame's work to the
    // scheduler. Linux's deadline class would take them as a hard reservation: a
    // worker woken for a run after its budget was used waits for the next period,
    // so every parallel run of a frame cost a whole period (16.7 ms) even for a
    // still screen. The workers therefore stay in the time-sharing class with a
    // raised priority where the system allows it.
    (void)periodNs;
    (void)computationNs;
    (void)constraintNs;
    if (priority == WorkerPriority::normal) {
        policyOutcome = RealtimePolicyOutcome::normal;
        return;
    }
    // On Linux the nice value belongs to a thread, so passing the thread id raises this worker and
    // not the whole process.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), workerNice) == 0) {
        policyOutcome = RealtimePolicyOutcome::normalRaised;
        return;
    }
    // Saved at once, because later calls may overwrite errno.
    int error = errno;
    policyOutcome = RealtimePolicyOutcome::normal;
    static std::once_flag logged;
    // The outcome is recorded for each thread, but the notice appears once per process, however
    // many workers are refused.
    std::call_once(logged, [&] {
        Log("tiles").notice("[tiles] encoder workers run at the normal priority: raising it was refused ({})",
                            std::strerror(error));
    });
}

RealtimePolicyOutcome lastRealtimePolicyOutcome() { return policyOutcome; }

uint64_t atomicFetchAdd(std::atomic<uint64_t>* cell, int64_t addend) {
    // A negative addend wraps to a large unsigned value, and the wrapping addition then subtracts:
    // adding -1 to 10 leaves 9 and returns 10.
    return cell->fetch_add(static_cast<uint64_t>(addend), std::memory_order_seq_cst);
}

// Relaxed order makes only the store itself atomic; it publishes no other data to other threads.
void storeCounter(std::atomic<uint64_t>* cell, uint64_t value) { cell->store(value, std::memory_order_relaxed); }

namespace {
constexpr double pacerFloor = 20'000'000.0;
constexpr double pacerCeiling = 3'000'000'000.0;
}  // namespace

void sendRatePacerInit(SendRatePacer* pacer, double startBitsPerSecond) {
    if (pacer == nullptr) return;
    pacer->ceilingBitsPerSecond = pacerCeiling;
    pacer->measuredBitsPerSecond = 0;
    pacer->floorBitsPerSecond = pacerFloor;
    pacer->sampleCount = 0;
    // A start outside the default bounds is pulled in: 10 Mbit/s becomes 20 Mbit/s.
    pacer->rateBitsPerSecond = std::clamp(startBitsPerSecond, pacerFloor, pacerCeiling);
}

void sendRatePacerSetBounds(SendRatePacer* pacer, double floorBitsPerSecond, double ceilingBitsPerSecond) {
    if (pacer == nullptr) return;
    pacer->floorBitsPerSecond = floorBitsPerSecond > 0 ? floorBitsPerSecond : pacerFloor;
    // The ceiling is never below the floor, which std::clamp requires. A floor of 50 Mbit/s with a
    // ceiling of 10 makes both 50.
    pacer->ceilingBitsPerSecond = std::max(ceilingBitsPerSecond, pacer->floorBitsPerSecond);
    pacer->rateBitsPerSecond =
        std::clamp(pacer->rateBitsPerSecond, pacer->floorBitsPerSecond, pacer->ceilingBitsPerSecond);
}

double sendRatePacerUpdate(SendRatePacer* pacer, uint64_t bytes, uint64_t durationNs, double backlog) {
    if (pacer == nullptr) return 0;
    // Avoids dividing by zero; such a call counts no sample and leaves the rate alone.
    if (durationNs == 0) return pacer->rateBitsPerSecond;
    double measured = static_cast<double>(bytes) * 8.0 * 1'000'000'000.0 / static_cast<double>(durationNs);
    // The first sample is taken as it is; later ones are averaged half and half with the previous
    // value, so older samples fade by half each time.
    if (pacer->sampleCount != 0) measured = 0.5 * measured + 0.5 * pacer->measuredBitsPerSecond;
    pacer->measuredBitsPerSecond = measured;
    pacer->sampleCount += 1;
    double rate = pacer->rateBitsPerSecond;
    double target;
    // A large backlog overrides the measurement and cuts the rate by 30 percent, from 100 to 70
    // Mbit/s. The measurement itself has already been updated.
    if (backlog > 12'000'000.0) {
        target = rate * 0.7;
    } else {
        double t = 0.85 * measured;
        // Aims at 85 percent of the measured speed, falling at once but rising by at most 5
        // percent plus 5 Mbit/s. From 100 Mbit/s, a measured 200 aims at 170 but gets 110, while a
        // measured 80 drops straight to 68.
        target = t > rate ? std::min(rate * 1.05 + 5'000'000.0, t) : t;
    }
    pacer->rateBitsPerSecond = std::clamp(target, pacer->floorBitsPerSecond, pacer->ceilingBitsPerSecond);
    return pacer->rateBitsPerSecond;
}

// The getters answer 0 for a null pacer, as the update does.
double sendRatePacerRate(const SendRatePacer* pacer) { return pacer ? pacer->rateBitsPerSecond : 0; }
double sendRatePacerMeasured(const SendRatePacer* pacer) { return pacer ? pacer->measuredBitsPerSecond : 0; }
uint64_t sendRatePacerSamples(const SendRatePacer* pacer) { return pacer ? pacer->sampleCount : 0; }

}  // namespace tarnwick
