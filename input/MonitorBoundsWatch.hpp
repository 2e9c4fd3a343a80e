#pragma once
// The rectangles of the desktop's monitors for the cursor's looks (hundreds
// a second): the list is read again only after the window system told of a
// change, or once it is a quarter of a second old (X servers tell of no
// change of a RandR monitor itself), so a still desktop is asked four times
// a second at most. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/InputRect.hpp"

namespace tarnwick {

class MonitorBoundsWatch {
public:
    virtual ~MonitorBoundsWatch() = default;
    // The monitor's rectangle; none while it is not on the desktop.
    virtual std::optional<InputRect> bounds(uint32_t monitor) = 0;
    // How often the monitor list was read so far.
    virtual uint64_t listReads() const = 0;

    static constexpr double kMaxAgeSeconds = 0.25;
};

// RandR's monitors of the X screen, told of changes through RandR's screen,
// CRTC and output notifications on a connection of the watch's own; null
// when the server cannot be reached or lacks RandR 1.5. `now`: uptime
// seconds (tests give their own).
std::shared_ptr<MonitorBoundsWatch> makeX11MonitorBoundsWatch(const std::string& displayName,
                                                              std::function<double()> now = nullptr);

}  // namespace tarnwick
