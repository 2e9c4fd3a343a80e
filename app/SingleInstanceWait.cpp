/*
 * Repeats acquire until the lock is obtained, acquiring throws, a hand-over is taken or the
 * deadline has passed, and reports which of these ended it. Clock, sleep and contact with the
 * other copy all come in through the ports.
 */
#include "app/SingleInstanceWait.hpp"

#include <algorithm>
#include <exception>

namespace tarnwick {

SingleInstanceWaitResult waitForSingleInstance(const SingleInstanceWaitPorts& ports, double totalWait,
                                               double longestSleep) {
    SingleInstanceWaitResult result;
    const double deadline = ports.now() + totalWait;

    for (;;) {
        TarnSingleInstance::Outcome outcome;
        ++result.attempts;
        try {
            outcome = ports.acquire();
        } catch (const std::exception& e) {
            result.kind = SingleInstanceWaitResult::Kind::failed;
            result.error = e.what();
            return result;
        }
        if (auto* held = std::get_if<std::shared_ptr<TarnSingleInstance>>(&outcome)) {
            result.kind = SingleInstanceWaitResult::Kind::acquired;
            result.lock = std::move(*held);
            return result;
        }
        const int pid = std::get<TarnSingleInstance::HeldBy>(outcome).pid;
        result.pid = pid;
        // A set handOver rules out activation altogether; when it returns false, the loop goes on
        // to the deadline check.
        if (ports.handOver) {
            if (ports.handOver(pid, deadline)) {
                result.kind = SingleInstanceWaitResult::Kind::handedOver;
                return result;
            }
        } else if (pid > 0 && !result.activated) {
            result.activated = ports.activate(pid);
        }
        const double remaining = deadline - ports.now();
        // Checked after the attempt, so even a zero totalWait tries once. With 0.05 s left the
        // sleep is 0.05 s, not 0.2 s, and one more attempt follows.
        if (remaining <= 0) {
            result.kind = SingleInstanceWaitResult::Kind::gaveWay;
            return result;
        }
        ports.sleep(std::min(remaining, longestSleep));
    }
}

}  // namespace tarnwick
