// logind's Inhibit call: the answer is a file descriptor whose lifetime is the
// lock; closing it releases the lock.

#include <unistd.h>

#include "platform/Log.hpp"
#include "session/StreamingActivity.hpp"
#include "session/linux/LogindInhibit.hpp"

namespace tarnwick {
namespace {

constexpr const char* kReason = "Tarnwick streaming active";

// fd_ at 0 or above is a held lock and -1 is none; begin, end and held all go by that value. The
// destructor calls end, so an activity dropped while streaming lets go of the lock.
class LogindStreamingActivity final : public StreamingActivity {
public:
    explicit LogindStreamingActivity(std::string address) : address_(std::move(address)) {}
    ~LogindStreamingActivity() override { end(); }

    bool begin(bool preventDisplaySleep) override {
        // Asking again while a lock is held keeps that lock: begin(true) after begin(false) stays
        // with "sleep" until end is called.
        if (fd_ >= 0) return true;
        std::string refusal;
        fd_ = inhibit(address_, preventDisplaySleep ? "sleep:idle" : "sleep", refusal);
        // Just the first refusal is logged; a later begin still asks logind again.
        if (fd_ < 0 && !refusalLogged_) {
            refusalLogged_ = true;
            Log("app").info("Tarnwick: no logind inhibitor while streaming ({}); the machine may sleep", refusal);
        }
        return fd_ >= 0;
    }

    void end() override {
        if (fd_ >= 0) ::close(fd_);
        // Reset so that a second end, or the destructor after it, does not close a number the
        // process may have reused.
        fd_ = -1;
    }

    bool held() const override { return fd_ >= 0; }

private:
    static int inhibit(const std::string& address, const char* what, std::string& refusal) {
        return takeLogindInhibitor(address, LogindInhibitRequest{what, kReason, "block"}, refusal);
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
