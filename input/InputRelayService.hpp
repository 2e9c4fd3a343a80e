#pragma once
// The displays injected pointer motion stays on: a copy of the active
// displays' bounds kept for a second, and the geometry of steps that would
// leave every display.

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
    InputRelayService(std::function<double()> now, std::function<std::vector<InputRelayDisplay>()> readDisplays);

    // The kept list while it is younger than a second, else a fresh read (an
    // empty read answers empty and keeps the old list).
    std::vector<InputRelayDisplay> displays();
    // The next call reads the displays again.
    void forgetKeptDisplays();

    static InputPoint keepInside(const std::vector<InputRelayDisplay>& displays, InputPoint point);
    static InputRect nearestDisplay(const std::vector<InputRelayDisplay>& displays, InputPoint point);
    static InputPoint step(const std::vector<InputRelayDisplay>& displays, InputPoint start, double dx, double dy);
    static InputPoint clampEnd(const std::vector<InputRelayDisplay>& displays, InputPoint end, InputPoint start);

private:
    std::function<double()> now_;
    std::function<std::vector<InputRelayDisplay>()> readDisplays_;
    std::mutex lock_;
    std::vector<InputRelayDisplay> keptDisplays_;  // guarded by lock_
    double keptAt_ = 0;                            // guarded by lock_
    bool hasKeptDisplays_ = false;                 // guarded by lock_
};

}  // namespace tarnwick
