#pragma once
// Gives a private X server (Xvfb) a screen of its own size: a WIDTH × HEIGHT
// RandR mode on the first output and the screen shrunk to it, so that the rest
// of the server's maximum size is free for a virtual display beside it.
//
// The mode belongs to the connection that made it: when that closes, the
// server drops the mode (which is why `xrandr --newmode` followed by another
// `xrandr --addmode` finds no mode and leaves the screen at its full size).
// So the object keeps its connection, and with it the size, while it lives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace tarnwick::testing {

// Makes a 60 Hz RandR mode of width × height called `name` on the server the
// connection talks to: its id, or 0 when refused. It lives as long as the
// connection.
uint32_t makeRandrMode(xcb_connection_t* connection, uint32_t root, uint16_t width, uint16_t height,
                       const std::string& name);

// What the server says of its screen now, asked over a connection of its own.
struct XScreenFigures {
    int rootWidth = 0;
    int rootHeight = 0;
    // The first output's CRTC: its mode's size (0 × 0 when it shows nothing).
    int outputWidth = 0;
    int outputHeight = 0;
    // The RandR monitors the server lists (its outputs' and those set by clients).
    int monitors = 0;
    // Their sizes in pixels, in the server's order.
    std::vector<std::pair<int, int>> monitorSizes;
};

// Null when the server cannot be reached or has no RandR output.
std::optional<XScreenFigures> readXScreen(const std::string& display);

class XScreenSize {
public:
    // Sets the size on `display` (empty: $DISPLAY) and checks that the server
    // reports it. Check ok(); failure() says what went wrong.
    XScreenSize(const std::string& display, int width, int height);
    ~XScreenSize();
    XScreenSize(const XScreenSize&) = delete;
    XScreenSize& operator=(const XScreenSize&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // The held connection's descriptor, to wait on; drainEvents() reads what
    // arrived and says false once the connection is gone (the server ended).
    int fileDescriptor() const;
    bool drainEvents();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::string failure_;
};

}  // namespace tarnwick::testing
