#pragma once
// A private Xorg server for integration tests that need real RandR outputs:
// the dummy video driver (no hardware, no console), its own configuration and
// log in a temporary folder, a display number of its own (XDisplayReservation),
// stopped when the object goes. Xvfb has one output only, and the server
// keeps the pointer on its outputs' CRTCs: a RandR monitor a client adds
// beside them (a virtual display) is out of the pointer's reach there. The dummy driver offers
// sixteen outputs, the first one lit, so a test can put such a monitor on a
// spare output and move the pointer onto it.
//
// Run as root, the server drops to the user "nobody" before it starts, so it
// never opens a virtual terminal of the machine.

#include <sys/types.h>

#include <memory>
#include <string>

namespace tarnwick::x11 {
class Server;
}

namespace tarnwick::testing {

class TempDir;
class XDisplayReservation;

class XorgDummyServer {
public:
    // Starts Xorg with one 24-bit screen that may grow to width × height. Check started().
    explicit XorgDummyServer(int width = 8192, int height = 4096);
    ~XorgDummyServer();
    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    bool started() const { return !display_.empty(); }
    // ":N", for XOpenDisplay / xcb_connect.
    const std::string& display() const { return display_; }
    // Why it did not start (for GTEST_SKIP).
    const std::string& failure() const { return failure_; }
    // The server's process (its wake-ups are read from /proc).
    pid_t pid() const { return pid_; }

    // Puts every RandR monitor that has no output of its own (one a client
    // added) on a spare output: the monitor takes the output, whose CRTC then
    // shows a mode of the monitor's size at the monitor's place, so the
    // pointer can enter it. The monitors keep their names and rectangles.
    // Empty when done (also when there was nothing to do); otherwise why not.
    std::string showOutputlessMonitorsOnSpareOutputs();

    // Lights one of the dummy driver's outputs ("DUMMY1", "DUMMY2", …) as
    // another screen of the person's: a mode of width × height of its own at
    // (x, y) on a CRTC of its own, the screen grown to hold it; `primary`
    // makes it the main screen. The mode lives as long as this object. Empty
    // when done; otherwise why not.
    std::string lightOutput(const std::string& output, int x, int y, int width, int height, bool primary = false);

    // The end of the server's log, for a failure message.
    std::string logTail() const;

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<XDisplayReservation> reservation_;  // held until the server ended
    // Kept open: a mode made for a monitor lives as long as the connection that made it.
    std::shared_ptr<x11::Server> connection_;
};

}  // namespace tarnwick::testing
