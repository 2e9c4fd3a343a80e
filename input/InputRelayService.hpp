#pragma once
// The displays injected pointer motion stays on: a copy of the active
// displays' bounds, and the geometry of steps that would leave every display.
//
// The copy is read once, then again only when the arrangement changed
// (refreshDisplays(), from the session's display-change handling on the main
// queue), so the input path itself never asks the window system. A read
// runs outside the lock: the path goes on with the kept list meanwhile.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "input/InputRect.hpp"
#include "input/SyntheticEvent.hpp"

namespace tarnwick {

struct InputRelayDisplay {
    InputRect bounds;
    double scale = 1;
    bool operator==(const InputRelayDisplay&) const = default;
};

class InputRelayService {
public:
    explicit InputRelayService(std::function<std::vector<InputRelayDisplay>()> readDisplays);

    // The kept list; before any list was kept, a read (an empty read answers
    // empty and is not kept).
    std::vector<InputRelayDisplay> displays();
    // Reads the displays now and keeps the answer unless it is empty or a
    // read begun later was kept first.
    void refreshDisplays();

    static InputPoint keepInside(const std::vector<InputRelayDisplay>& displays, InputPoint point);
    static InputRect nearestDisplay(const std::vector<InputRelayDisplay>& displays, InputPoint point);
    static InputPoint step(const std::vector<InputRelayDisplay>& displays, InputPoint start, double dx, double dy);
    static InputPoint clampEnd(const std::vector<InputRelayDisplay>& displays, InputPoint end, InputPoint start);

private:
    std::vector<InputRelayDisplay> read();

    std::function<std::vector<InputRelayDisplay>()> readDisplays_;
    std::mutex lock_;
    std::vector<InputRelayDisplay> keptDisplays_;  // guarded by lock_
    bool hasKeptDisplays_ = false;                 // guarded by lock_
    uint64_t readsBegun_ = 0;                      // guarded by lock_
    uint64_t keptRead_ = 0;                        // guarded by lock_: the read whose list is kept
};

}  // namespace tarnwick
