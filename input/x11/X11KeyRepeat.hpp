#pragma once
// The X server repeats a key held down through XTest as it repeats a key the
// person holds, while the iMac sends its own repeats as further key-downs: a
// key the relay holds would type at two paces, and type on alone once the
// iMac falls silent. So while the relay holds a key, the server does not
// repeat that key (as `xset -r` would set it: the server keeps one repeat
// setting per key for its keyboards, so the person's own press of that very
// key does not repeat meanwhile either), and the iMac's repeats are pressed
// anew. The relay's record of held input names each key it turned off
// (X11HeldInputRecord), so that a watcher or the next start turns it back on
// after a crash.
//
// Used on one connection under its owner's lock, or on a connection of its own.

#include <cstdint>

struct xcb_connection_t;

namespace tarnwick {

class X11KeyRepeat {
public:
    explicit X11KeyRepeat(xcb_connection_t* connection) : connection_(connection) {}
    // Whether the server repeats `keycode` while it is held (one round trip).
    bool repeats(uint8_t keycode) const;
    // Sets whether it does, without a round trip.
    void set(uint8_t keycode, bool on) const;

private:
    xcb_connection_t* connection_;
};

}  // namespace tarnwick
