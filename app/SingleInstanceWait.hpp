#pragma once
// The launch's wait for the single-copy lock: while another copy holds it, ask
// that copy to come forward (at each attempt until it answers, so that a copy
// still starting is asked once it listens; then never again) and try again,
// sleeping at most 0.2 s at a time, for up to 10 s measured from just before
// the first attempt.
//
// A copy with something to hand over (its URLs, a connect or disconnect
// command) hands it over at each attempt instead: the first attempt that
// reaches the running copy ends the wait, so a link opened on this desktop
// acts at once. The wait goes on only while that copy cannot be reached (it
// is still starting, or ending and about to free the lock); what reached it
// is waited for until the same deadline, never past it.

#include <functional>
#include <memory>
#include <string>

#include "app/TarnSingleInstance.hpp"

namespace tarnwick {

struct SingleInstanceWaitPorts {
    std::function<TarnSingleInstance::Outcome()> acquire;  // may throw std::exception
    std::function<double()> now;                           // uptime seconds
    std::function<void(double seconds)> sleep;
    // Only for pid > 0; true once that copy answered.
    std::function<bool(int pid)> activate;
    // When set: hands this copy's URLs and command to the holder, waiting for
    // its answer until `deadline` (uptime seconds) at the latest; true once all
    // of it was taken. Replaces the activation.
    std::function<bool(int pid, double deadline)> handOver;
};

struct SingleInstanceWaitResult {
    enum class Kind { acquired, gaveWay, handedOver, failed };
    Kind kind = Kind::failed;
    std::shared_ptr<TarnSingleInstance> lock;  // acquired
    int pid = 0;                               // gaveWay, handedOver: the pid of the last attempt
    bool activated = false;                    // gaveWay: the running copy answered the activation
    std::string error;                         // failed: the error's description
    int attempts = 0;
};

inline constexpr double kSingleInstanceTotalWait = 10.0;
inline constexpr double kSingleInstanceLongestSleep = 0.2;

SingleInstanceWaitResult waitForSingleInstance(const SingleInstanceWaitPorts& ports,
                                               double totalWait = kSingleInstanceTotalWait,
                                               double longestSleep = kSingleInstanceLongestSleep);

}  // namespace tarnwick
