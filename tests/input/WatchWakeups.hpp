#pragma once
// How often a pointer watch's thread wakes, from the kernel's count of that
// thread's context switches (/proc/self/task/TID/status), and the run that
// shows a watch asleep while the relay was not the last to move the pointer
// and soon after it did, yet noticing at once another client's warp right
// after the relay moved it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "input/InjectionBackend.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::inputtest {

// The context switches so far of this process's thread named `name` (as the
// kernel keeps it: 15 characters at most); nothing when no such thread runs.
inline std::optional<uint64_t> threadSwitches(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task.path() / "status");
        uint64_t switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stoull(line.substr(line.find(':') + 1));
        }
        return switches;
    }
    return std::nullopt;
}

// How often that thread woke during `window`.
inline std::optional<uint64_t> wakeupsDuring(const std::string& name, std::chrono::milliseconds window) {
    const auto before = threadSwitches(name);
    std::this_thread::sleep_for(window);
    const auto after = threadSwitches(name);
    if (!before || !after) return std::nullopt;
    return *after - *before;
}

// With the watch running on `display` in a thread named `thread`: it sleeps
// while nothing moves and after another client moved the pointer, and soon
// after the relay moved it; the relay's
// move is heard as its own, and another client's warp right after it (which
// makes no raw event, so only a look at the pointer finds it) is heard as
// not, within the wait of `seenAt`; then the watch sleeps again.
// `seenAt(x, y, own)` waits for the watch's report of the pointer at x,y.
inline void expectSleepsUnlessTheRelayMovedLast(const std::string& display,
                                                const std::shared_ptr<InjectionBackend>& relay,
                                                const std::string& thread,
                                                const std::function<void(double x, double y, bool own)>& seenAt) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(testing::hasProgram("xdotool")) << "xdotool is missing (scripts/setup installs it)";
    // A second has 20 quiet spells of 50 ms: a watch that looks on each wakes about 20 times.
    constexpr uint64_t kAsleep = 2;
    std::this_thread::sleep_for(200ms);  // the start's own wake-ups are over
    EXPECT_LE(wakeupsDuring(thread, 1s).value_or(99), kAsleep) << "nothing moved";

    FakePointer other(display);
    other.moveTo(100, 100);
    seenAt(100, 100, false);
    EXPECT_LE(wakeupsDuring(thread, 1s).value_or(99), kAsleep) << "another client moved the pointer last";

    // The pointer left at rest where the relay put it: a few looks (50, 150,
    // 350 and 750 ms after), each a wake-up for the timer and one for the
    // answer, then none.
    constexpr uint64_t kLooking = 4 * 2 + 4;
    SyntheticEvent move;
    move.type = SyntheticEventType::mouseMoved;
    move.point = {321, 123};
    relay->post(move);
    relay->pointerLocation();  // a round trip: the server has taken the motion
    seenAt(321, 123, true);
    EXPECT_LE(wakeupsDuring(thread, 2s).value_or(99), kLooking) << "the pointer rests where the relay put it";
    EXPECT_LE(wakeupsDuring(thread, 1s).value_or(99), kAsleep) << "the pointer still rests where the relay put it";

    move.point = {321, 124};
    relay->post(move);
    relay->pointerLocation();
    seenAt(321, 124, true);
    ASSERT_EQ(std::system(("DISPLAY=" + display + " xdotool mousemove 400 200").c_str()), 0);
    seenAt(400, 200, false);
    EXPECT_LE(wakeupsDuring(thread, 1s).value_or(99), kAsleep) << "the warp made the relay no longer the last mover";
}

}  // namespace tarnwick::inputtest
