// logind's Inhibit call: the answer is a file descriptor whose lifetime is the
// lock; closing it releases the lock.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fcntl.h>

#include "platform/Log.hpp"
#include "session/StreamingActivity.hpp"
#include "session/linux/SystemBus.hpp"

namespace tarnwick {
namespace {

constexpr const char* kReason = "Tarnwick streaming active";

class LogindStreamingActivity final : public StreamingActivity {
public:
    explicit LogindStreamingActivity(std::string address) : address_(std::move(address)) {}
    ~LogindStreamingActivity() override { end(); }

    bool begin(bool preventDisplaySleep) override {
        if (fd_ >= 0) return true;
        std::string refusal;
        fd_ = inhibit(address_, preventDisplaySleep ? "sleep:idle" : "sleep", refusal);
        if (fd_ < 0 && !refusalLogged_) {
            refusalLogged_ = true;
            Log("app").info("Tarnwick: no logind inhibitor while streaming ({}); the machine may sleep", refusal);
        }
        return fd_ >= 0;
    }

    void end() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool held() const override { return fd_ >= 0; }

private:
    static int inhibit(const std::string& address, const char* what, std::string& refusal) {
        sd_bus* bus = openSystemBus(address);
        if (!bus) {
            refusal = "no system bus";
            return -1;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int fd = -1;
        const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", what,
                                         "Tarnwick", kReason, "block");
        int received = -1;
        if (r >= 0 && sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0) {
            fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);  // the message owns its descriptor
        } else {
            refusal = error.message ? error.message : "logind did not answer";
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return fd;
    }

    const std::string address_;
    int fd_ = -1;
    bool refusalLogged_ = false;
};

}  // namespace

std::unique_ptr<StreamingActivity> makeLogindStreamingActivity(std::string systemBusAddress) {
    return std::make_unique<LogindStreamingActivity>(std::move(systemBusAddress));
}

}  // namespace tarnwick
