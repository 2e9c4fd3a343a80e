#pragma once
// Which pointer motions a watch of XInput 2 raw events (the cursor lane's move
// tap, trackpad home's pointer watch) may take as this app's own. The server
// reports every XTest client's motion (a remote-desktop server, a
// keyboard-and-mouse sharing tool, xdotool) from the same XTest devices: a
// motion from one of them is the relay's own while the injection's count says
// it posted more than this watch has taken so far, and another client's
// beyond that. Another client's warp (xdotool's mousemove) makes no raw event
// at all: while the relay was the last to move the pointer, a quiet spell
// asks where the pointer is, and a pointer found elsewhere was moved by
// someone else. Only then does the watch look without an event, and only for
// a while: each look that finds the pointer where the relay left it doubles
// the quiet spell before the next (50, 100, 200, 400 ms), and after the
// fourth the watch sleeps until an event comes, so that a pointer at rest
// where the iMac put it costs nothing. While the relay was not the last to
// move the pointer it sleeps until an event comes.
//
// One per watch, each taking from the app's one count on its own; the watch's
// thread only (begin() before the thread starts).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "input/InjectedMotionCount.hpp"

namespace tarnwick {

namespace x11 {
class Server;
}

class X11OwnMotions {
public:
    using Place = std::pair<int16_t, int16_t>;  // root-window pixels
    // How long without events makes the first quiet spell after the relay's
    // event, and how many looks at an unmoved pointer follow it.
    static constexpr int quietMs = 50;
    static constexpr int looks = 4;

    // No count: no motion is the relay's own.
    explicit X11OwnMotions(std::shared_ptr<InjectedMotionCount> count) : count_(std::move(count)) {}

    // On the watch's new connection: the server's XTest devices; what the
    // injection posted before now is never heard.
    void begin(x11::Server& server);
    // Whether an event of `source` came through XTest (from any client).
    bool fromXTest(uint16_t source) const { return xtest_.count(source) > 0; }
    // Whether a raw motion of `source` is the relay's own; taking it uses up
    // one of the injection's posted motions.
    bool takeMotion(uint16_t source);
    // After the watch reported an event that left the pointer at `pointer`:
    // whether the relay put it there.
    void placed(std::optional<Place> pointer, bool own) {
        ownPlace_ = own && pointer ? pointer : std::nullopt;
        looked_ = 0;
    }
    // On a quiet spell, while the relay was the last to move the pointer:
    // asks where the pointer is. `eventsCame` reads and reports the events
    // that arrived before the answer, saying whether there were any; with
    // none, a pointer away from the relay's place is answered (and the relay
    // no longer counts as its last mover).
    std::optional<Place> warpAfterQuiet(x11::Server& server, const std::function<bool()>& eventsCame);
    // How long the watch may wait for events before it looks again: the next
    // quiet spell while the relay was the last to move the pointer and looks
    // remain; -1 (no limit) otherwise.
    int nextWaitMs() const { return ownPlace_ && looked_ < looks ? quietMs << looked_ : -1; }

    // Where the pointer is on the root window; none when it cannot be read.
    static std::optional<Place> pointerOf(x11::Server& server);

private:
    const std::shared_ptr<InjectedMotionCount> count_;
    std::set<uint16_t> xtest_;
    uint64_t taken_ = 0;
    // Where the relay's own event left the pointer, while nothing else moved it since.
    std::optional<Place> ownPlace_;
    int looked_ = 0;  // looks since, that found the pointer there
};

}  // namespace tarnwick
