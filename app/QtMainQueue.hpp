#pragma once
// The main queue driven by the Qt event loop: takes the PumpedQueue that is the
// main queue until then (or installs one on the real clock) and pumps it from the event loop whenever a block is
// added (from any thread) or a timed block falls due. Make it on the main
// thread after the QApplication, and keep it while the event loop runs.

#include <memory>

namespace tarnwick {

class QtMainQueue {
public:
    QtMainQueue();
    ~QtMainQueue();
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

private:
    struct Driver;
    std::unique_ptr<Driver> driver_;
};

}  // namespace tarnwick
