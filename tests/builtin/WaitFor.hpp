#pragma once
// Waits in real time for something another process or the X server does.

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwick::testing {

// True as soon as `done` holds, checked every 20 ms for up to `seconds`.
inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace tarnwick::testing
