#pragma once
// Start steps held back while a capture is rebuilt for watch on iMac: while
// `deferring`, a capture start queues its side starts (timers, cursor lane,
// relays) here instead of running them; the watch lifecycle runs them once
// the resumed picture is shown. Main queue only.

#include <functional>
#include <utility>
#include <vector>

namespace tarnwick {

struct DeferredStarts {
    bool deferring = false;
    std::vector<std::function<void()>> pending;

    // Runs `step` now, or queues it while deferring.
    void runOrDefer(std::function<void()> step) {
        if (deferring)
            pending.push_back(std::move(step));
        else
            step();
    }
    // Runs the queued steps in the order they came, and empties the list.
    void runPending() {
        auto steps = std::exchange(pending, {});
        deferring = false;
        for (auto& step : steps) step();
    }
};

}  // namespace tarnwick
