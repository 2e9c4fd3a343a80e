#pragma once
// A manual main queue with delays for the setup pages' tests: blocks given
// to `after` run when the clock is moved past their due time, earliest first
// (blocks due together in the order they were given), and a block may give
// more. Times are seconds.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace tarnwick::testing {

struct ManualAfterQueue {
    double now = 0;
    struct Due {
        double at;
        int order;
        std::function<void()> block;
    };
    std::vector<Due> queue;
    int order = 0;

    void after(double seconds, std::function<void()> block) { queue.push_back({now + seconds, order++, std::move(block)}); }
    void advanceTo(double seconds) {
        for (;;) {
            auto next = std::min_element(queue.begin(), queue.end(), [](const Due& a, const Due& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            if (next == queue.end() || next->at > seconds) break;
            now = std::max(now, next->at);
            auto block = std::move(next->block);
            queue.erase(next);
            block();
        }
        now = seconds;
    }
    void advanceMs(double ms) { advanceTo(now + ms / 1000); }
};

}  // namespace tarnwick::testing
