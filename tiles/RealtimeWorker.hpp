#pragma once
// Thin support under the encoder's real-time worker threads: a work group that
// the workers and the frame encode join, work intervals with a deadline around
// each frame's parallel work, the thread scheduling policy of a worker, an atomic
// counter and a small send-rate pacer.
//
// On Linux the operating system has no work groups: `Workgroup` is our own
// stand-in that records its members and its current interval, so the calling
// pattern (join, interval start and finish, leave) is kept and checked. The
// time-constraint policy becomes a raised priority in the time-sharing class
// (nice -10) where the system allows it, else the normal one, logged once; the
// deadline class is not used because its hard reservation makes a woken worker
// wait for its next period (see setTimeConstraintPolicy).
// Timebase: nanoseconds, so the conversion factor is 1/1.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace tarnwick {

class DispatchQueue;

class Workgroup {
public:
    explicit Workgroup(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    bool isMember(std::thread::id thread) const;
    size_t memberCount() const;
    // The running interval, in nanoseconds of the monotonic clock (0, 0 when none).
    uint64_t intervalStartNs() const;
    uint64_t intervalDeadlineNs() const;
    bool intervalRunning() const;

private:
    friend struct WorkgroupAccess;
    std::string name_;
    mutable std::mutex lock_;
    std::set<std::thread::id> members_;
    uint64_t startNs_ = 0;
    uint64_t deadlineNs_ = 0;
    bool running_ = false;
};

// What a successful join hands back; passed to leaveWorkgroup, which frees it.
struct WorkgroupJoinToken {
    std::array<uint8_t, 40> opaque{};
    std::thread::id thread;
};

// Error numbers answered by the interval calls (the values of <cerrno>).
int workgroupErrorAlreadyJoined();

// A work interval named `name`; null when the system refuses (never on Linux).
std::shared_ptr<Workgroup> makeEncoderWorkInterval(std::string_view name);
// Drops the caller's reference; does nothing when there is none.
void releaseWorkgroup(std::shared_ptr<Workgroup>& workgroup);
// Joins the calling thread. Clears the thread's already-joined flag first; null
// workgroup: null. A thread that is already a member gets null and the flag set.
std::unique_ptr<WorkgroupJoinToken> joinWorkgroup(Workgroup* workgroup);
// 1 when the calling thread's last join failed because it was already a member.
int lastJoinWasAlreadyJoined();
// Leaves and frees the token; does nothing when either is missing.
void leaveWorkgroup(Workgroup* workgroup, std::unique_ptr<WorkgroupJoinToken> token);
// A serial queue for work that belongs to the work group; null without one.
std::shared_ptr<DispatchQueue> makeWorkgroupWorkloop(std::string label, Workgroup* workgroup);
// Starts an interval from now with the deadline `deadlineNs` later. -1 without a
// workgroup; EINVAL when one is already running; else 0.
int startWorkInterval(Workgroup* workgroup, uint64_t deadlineNs);
// Finishes the running interval. -1 without a workgroup; EINVAL when none runs; else 0.
int finishWorkInterval(Workgroup* workgroup);

// Whether worker threads ask for a raised priority. The place that makes a pool
// decides: the app's pool asks for it, pools made by tests keep the normal one
// (tests must not depend on the privileges of the machine they run on).
enum class WorkerPriority { normal, raised };

// The calling thread's real-time scheduling: period, computation and constraint in
// nanoseconds. Never fails; a refusal leaves the thread on the normal policy, and
// `normal` does not ask.
void setTimeConstraintPolicy(uint64_t periodNs, uint64_t computationNs, uint64_t constraintNs,
                             WorkerPriority priority = WorkerPriority::raised);
// The name the pool and the frame encode use.
inline void setRealtimePolicy(uint64_t periodNs, uint64_t computationNs, uint64_t constraintNs,
                              WorkerPriority priority) {
    setTimeConstraintPolicy(periodNs, computationNs, constraintNs, priority);
}
// Which policy the calling thread got from its last setTimeConstraintPolicy.
enum class RealtimePolicyOutcome { notAsked, normalRaised, normal };
RealtimePolicyOutcome lastRealtimePolicyOutcome();

// Sequentially consistent add; returns the value before the addition.
uint64_t atomicFetchAdd(std::atomic<uint64_t>* cell, int64_t addend);
// A store for a cell no other thread uses at the moment.
void storeCounter(std::atomic<uint64_t>* cell, uint64_t value);
inline void atomicStore(std::atomic<uint64_t>* cell, uint64_t value) { storeCounter(cell, value); }

// Worker thread timing asked of the scheduler, and the names of the encoder's
// work interval and workers. Linux allows 15 characters in a thread name, so the
// workers are "tb.enc.worker.N".
inline constexpr uint64_t encoderWorkerPeriodNs = 16'666'667;
inline constexpr uint64_t encoderWorkerComputationNs = 5'000'000;
inline constexpr uint64_t encoderWorkerConstraintNs = 10'000'000;
inline constexpr std::string_view encoderWorkIntervalName = "Tarnwick tile encoder";
inline constexpr std::string_view encoderWorkerNamePrefix = "tb.enc.worker.";

// A send-rate pacer: a smoothed measurement of what the link carried and the rate
// allowed next, between a floor and a ceiling. Not thread-safe.
struct SendRatePacer {
    double rateBitsPerSecond = 0;
    double measuredBitsPerSecond = 0;
    double floorBitsPerSecond = 0;
    double ceilingBitsPerSecond = 0;
    uint64_t sampleCount = 0;

    bool operator==(const SendRatePacer&) const = default;
};

void sendRatePacerInit(SendRatePacer* pacer, double startBitsPerSecond);
void sendRatePacerSetBounds(SendRatePacer* pacer, double floorBitsPerSecond, double ceilingBitsPerSecond);
double sendRatePacerUpdate(SendRatePacer* pacer, uint64_t bytes, uint64_t durationNs, double backlog);
double sendRatePacerRate(const SendRatePacer* pacer);
double sendRatePacerMeasured(const SendRatePacer* pacer);
uint64_t sendRatePacerSamples(const SendRatePacer* pacer);

}  // namespace tarnwick
