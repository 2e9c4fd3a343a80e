#pragma once
// Another client of the X server, listening to XInput 2 raw events on its own
// thread: the arrival time of each, in milliseconds of uptime. Raw events reach
// every client that selected them, so this is the floor a bench's own path is
// measured against.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

namespace x11 {
class Server;
}

class RawEventListener {
public:
    // `mask` of XInput 2 raw events; `minor` the XInput 2 version asked for
    // (2.1 and later deliver raw events while another client grabs).
    RawEventListener(const std::string& display, uint64_t mask, uint16_t minor = 0);
    ~RawEventListener();
    RawEventListener(const RawEventListener&) = delete;
    RawEventListener& operator=(const RawEventListener&) = delete;

    bool ok() const { return ok_; }
    // The first event heard at or after `sinceMs`.
    std::optional<double> firstAfter(double sinceMs);

private:
    void run();

    std::shared_ptr<x11::Server> server_;
    bool ok_ = false;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<double> seen_;  // in arrival order; guarded by lock_
};

}  // namespace tarnwick
