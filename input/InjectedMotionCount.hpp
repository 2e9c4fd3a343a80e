#pragma once
// How many pointer motions this app's own injection has posted through XTest.
// The X server reports every XTest client's motion (a remote-desktop server, a
// keyboard-and-mouse sharing tool, xdotool) from the same XTest device, so the
// watches of the pointer (the cursor lane's move tap, trackpad home's watch)
// tell the relay's own motions apart by this count: the injection adds one
// before each motion leaves, and each watch takes as its own at most as many
// XTest motions as were posted; any beyond them came from another client.
//
// One count per app, shared by the injection and the watches (the composition
// root hands them the same object); lock-free, for any thread.

#include <atomic>
#include <cstdint>

namespace tarnwick {

class InjectedMotionCount {
public:
    void add() { posted_.fetch_add(1, std::memory_order_acq_rel); }
    uint64_t posted() const { return posted_.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> posted_{0};
};

}  // namespace tarnwick
