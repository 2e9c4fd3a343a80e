#pragma once
// A serial queue that runs only when its owner pumps it. The main queue is one:
// in tests it keeps time on a manual clock and the test pumps it; in the app the
// UI event loop pumps it when woken.

#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

class PumpedQueue final : public DispatchQueue {
public:
    // With `manualClock` the queue's time moves only through advance(); otherwise it
    // is uptime.
    PumpedQueue(std::string label, bool manualClock);

    const std::string& label() const override { return label_; }
    void async(Block block) override;
    void asyncAfter(double seconds, Block block) override;
    void sync(const Block& block) override;
    bool isCurrent() const override;
    double now() const override;

    // Runs every block that is due, including blocks that those blocks add, until
    // none is due. Returns how many ran. Stops after `limit` blocks.
    size_t runUntilIdle(size_t limit = 100000);
    // Manual clock only: moves time forward, running what falls due in time order.
    void advance(double seconds);
    // The clock time of the earliest timed block, if any.
    std::optional<double> nextDeadline() const;
    // Called (from any thread) whenever a block is added; the UI loop uses it to
    // wake up and pump.
    void setWakeHandler(std::function<void()> wake);

private:
    struct Item {
        double due;
        uint64_t order;
        Block block;
    };
    bool popDue(Block& out);

    std::string label_;
    bool manual_;
    mutable std::mutex mutex_;
    double manualNow_ = 1000.0;
    uint64_t nextOrder_ = 0;
    std::vector<Item> items_;
    std::function<void()> wake_;
    std::thread::id runningOn_{};
    std::condition_variable ran_;
    std::thread::id owner_;
};

}  // namespace tarnwick
