// logind's PrepareForShutdown, read on a thread of the watch's own.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <thread>

#include "session/PowerOffWatch.hpp"
#include "session/linux/SystemBus.hpp"

namespace tarnwick {
namespace {

// Takes over the bus connection. Once start has launched the thread, that thread alone uses the
// bus until the destructor has joined it, since an sd-bus connection is not made for use from two
// threads at once.
class LinuxPowerOffWatch final : public PowerOffWatch {
public:
    LinuxPowerOffWatch(std::function<void()> willPowerOff, sd_bus* bus)
        : willPowerOff_(std::move(willPowerOff)), bus_(bus) {}
    // The write wakes the poll in run, and the join comes before the closes so that the loop
    // cannot touch a closed descriptor or bus. The join also means the watch must not be destroyed
    // from inside willPowerOff, which runs on that thread.
    ~LinuxPowerOffWatch() override {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        if (stopFd_ >= 0) ::close(stopFd_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    bool start(const std::string& logindName) {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd_ < 0) return false;
        const std::string rule = "type='signal',sender='" + logindName +
                                 "',interface='org.freedesktop.login1.Manager',member='PrepareForShutdown',"
                                 "path='/org/freedesktop/login1'";
        if (sd_bus_add_match(bus_, nullptr, rule.c_str(), &LinuxPowerOffWatch::onSignal, this) < 0) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

private:
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LinuxPowerOffWatch*>(userdata);
        int stopping = 0;
        if (sd_bus_message_read(message, "b", &stopping) < 0) return 0;  // malformed: dropped
        // logind sends true ahead of a shutdown and false when it is over or called off; only true
        // is passed on.
        if (stopping && self->willPowerOff_) self->willPowerOff_();
        return 0;
    }

    void run() {
        while (true) {
            pollfd fds[2] = {{stopFd_, POLLIN, 0}, {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
            uint64_t timeout = UINT64_MAX;
            sd_bus_get_timeout(bus_, &timeout);
            // UINT64_MAX means sd-bus has no deadline, so the wait is open-ended; with any
            // deadline the loop comes round after at most 100 ms.
            if (::poll(fds, 2, timeout == UINT64_MAX ? -1 : 100) < 0) continue;
            if (fds[0].revents) return;
            // sd-bus can have several messages read in already, for which the socket would not
            // become readable again, so its queue is emptied before the next poll.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
        }
    }

    std::function<void()> willPowerOff_;
    sd_bus* bus_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace

// Null when the bus cannot be opened or start fails; in the latter case the watch's destructor
// closes the bus.
std::unique_ptr<PowerOffWatch> watchPowerOffOnLinux(std::function<void()> willPowerOff, const std::string& busAddress,
                                                    const std::string& logindName) {
    sd_bus* bus = openSystemBus(busAddress);
    if (!bus) return nullptr;
    auto watch = std::make_unique<LinuxPowerOffWatch>(std::move(willPowerOff), bus);
    if (!watch->start(logindName)) return nullptr;
    return watch;
}

}  // namespace tarnwick
