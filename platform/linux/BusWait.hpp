#pragma once
// Waiting on an sd-bus connection without a poll interval: until the bus has
// something to do (its descriptor is ready as it asks, or its own next
// time-out is due) or the owner's wake-up is signalled (a stop, a queued
// call). A bus thread then sleeps while nothing happens instead of waking a
// few times a second to look at a stop flag. Header only, for the Linux
// backends' sources, which link libsystemd themselves.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace tarnwick {

// An eventfd that wakes a bus thread's wait; signal() from any thread.
class BusWakeUp {
public:
    BusWakeUp() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~BusWakeUp() {
        if (fd_ >= 0) ::close(fd_);
    }
    BusWakeUp(const BusWakeUp&) = delete;
    BusWakeUp& operator=(const BusWakeUp&) = delete;

    void signal() const {
        if (fd_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
    }
    // Takes a signal given since the last one was taken.
    void drain() const {
        if (fd_ < 0) return;
        uint64_t drained = 0;
        [[maybe_unused]] const auto read = ::read(fd_, &drained, sizeof drained);
    }
    // Waits for a signal alone (a thread with no bus); 200 ms at most without a descriptor.
    void wait() const {
        pollfd wake{fd_, POLLIN, 0};
        ::poll(&wake, fd_ >= 0 ? 1 : 0, fd_ >= 0 ? -1 : 200);
        drain();
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits as above; a signalled wake-up is taken. Without a wake-up descriptor
// (eventfd refused) it looks again after 200 ms, as a stop must be seen.
inline void waitForBus(sd_bus* bus, const BusWakeUp& wake) {
    int timeoutMs = wake.fd() >= 0 ? -1 : 200;
    uint64_t due = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &due) >= 0 && due != UINT64_MAX) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowUs = uint64_t(now.tv_sec) * 1'000'000u + uint64_t(now.tv_nsec) / 1000u;
        const uint64_t leftMs = due > nowUs ? (due - nowUs + 999) / 1000 : 0;
        if (timeoutMs < 0 || leftMs < uint64_t(timeoutMs)) timeoutMs = int(leftMs > 1'000'000 ? 1'000'000 : leftMs);
    }
    const int events = sd_bus_get_events(bus);
    pollfd fds[2] = {{sd_bus_get_fd(bus), short(events > 0 ? events : POLLIN), 0}, {wake.fd(), POLLIN, 0}};
    ::poll(fds, wake.fd() >= 0 ? 2 : 1, timeoutMs);
    if (fds[1].revents & POLLIN) wake.drain();
}

}  // namespace tarnwick
