#pragma once
// A hot key's press acted on once its key is up again. While the key is
// down, the hot key's own passive grab holds the keyboard (until that key is
// let go, however the modifiers go), and what the press starts may need the
// keyboard itself: the watch relay's start check and the relay grab it. So a
// press held for a moment (40 ms, 2 s) does what a press let go at once
// does. While a press waits, the key is looked at every 20 ms; otherwise
// nothing runs. Main queue only (the clock's).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.hpp"

namespace tarnwick {

class HotKeyLetGo : public std::enable_shared_from_this<HotKeyLetGo> {
public:
    static constexpr double lookSeconds = 0.02;

    // `keyDown`: whether the hot key's key is down now (false when that
    // cannot be read).
    static std::shared_ptr<HotKeyLetGo> make(std::function<bool()> keyDown, Clock clock);

    // Runs `action` once the key is up, at once when it already is. A press
    // while another waits is part of the same hold and runs nothing more.
    void pressed(std::function<void()> action);

private:
    HotKeyLetGo(std::function<bool()> keyDown, Clock clock) : keyDown_(std::move(keyDown)), clock_(std::move(clock)) {}
    void look();

    const std::function<bool()> keyDown_;
    const Clock clock_;
    std::function<void()> waiting_;
};

// Whether a key that types `keysym` is down on the display (empty: $DISPLAY),
// from the keymap: one round trip on the process's shared connection.
std::function<bool()> x11KeyDown(const std::string& displayName, uint32_t keysym);

}  // namespace tarnwick
