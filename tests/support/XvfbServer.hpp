#pragma once
// A private X server for integration tests: Xvfb on a display number of its
// own (XDisplayReservation), stopped when the object goes.

#include <sys/types.h>

#include <memory>
#include <string>

namespace tarnwick::testing {

class XDisplayReservation;

class XvfbServer {
public:
    // Starts Xvfb with one screen of the given size (24-bit). Check started().
    explicit XvfbServer(int width = 1920, int height = 1080, const std::string& extraArguments = "");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool started() const { return !display_.empty(); }
    // ":N", for XOpenDisplay / xcb_connect.
    const std::string& display() const { return display_; }
    // Why it did not start (for GTEST_SKIP).
    const std::string& failure() const { return failure_; }
    // The server's process (its wake-ups are read from /proc).
    pid_t pid() const { return pid_; }

private:
    std::unique_ptr<XDisplayReservation> reservation_;  // held until the server ended
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

}  // namespace tarnwick::testing
