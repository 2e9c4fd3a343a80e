#pragma once
// The person's input on an X display as the window layout keeper reads it:
// whether a mouse button is down, and how many key presses, clicks and drags
// happened since the first read (XInput2 raw events of every master device,
// read on a connection of its own at each call; scroll wheel "buttons" and
// plain motion do not count). Main queue only.

#include <cstdint>
#include <memory>
#include <string>

namespace tarnwick {

namespace x11 {
class Server;
}

class X11InputActivity {
public:
    explicit X11InputActivity(std::string displayName);
    ~X11InputActivity();

    bool buttonHeld();
    uint64_t count();

private:
    bool connect();
    void drain();

    const std::string displayName_;
    std::shared_ptr<x11::Server> server_;
    uint8_t opcode_ = 0;
    uint64_t count_ = 0;
    uint32_t rawButtonsDown_ = 0;  // raw buttons 1-3 and 8+ held, as a bit set
};

}  // namespace tarnwick
