/*
 * Smooths over adapters that repeatedly leave Thunderbolt mode. Each update records entries and
 * drops per port and may replace a zero width with the last good one; portsToReport then reads
 * that same history and hands out one flapping port per call.
 */
#include "links/ThunderboltModeHold.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarnwick {

int ThunderboltModeHold::Port::dropsWithin(double now) const {
    return int(std::count_if(drops.begin(), drops.end(), [now](double t) { return now - t <= dropWindowSeconds; }));
}

bool ThunderboltModeHold::Port::isFlapping(double now) const {
    if (dropsWithin(now) < dropsToHold) return false;
    // A return that has lasted 6 s ends the flapping, even with three drops still in the window.
    if (wasIn && inSince && now - *inSince >= settledSeconds) return false;
    return true;
}

ThunderboltModeHold::Widths ThunderboltModeHold::update(const Widths& widths, double now) {
    Widths result = widths;
    for (const auto& [number, width] : widths) {
        Port& port = ports_[number];
        std::erase_if(port.drops, [now](double t) { return now - t > dropWindowSeconds; });
        if (width > 0) {
            port.width = width;
            port.lastIn = now;
            if (!port.wasIn) port.inSince = now;
        } else {
            if (port.wasIn) {
                port.drops.push_back(now);
                port.inSince.reset();
            }
            // With a third drop and the port last in at 20 s, its old width is reported until just
            // before 32 s.
            if (int(port.drops.size()) >= dropsToHold && port.lastIn && now - *port.lastIn < holdSeconds)
                result[number] = port.width;
        }
        port.wasIn = width > 0;
        // Cleared when flapping ends, so that a later spell can be reported again.
        port.reported = port.reported && port.isFlapping(now);
    }
    return result;
}

std::optional<ThunderboltModeHold::Report> ThunderboltModeHold::portsToReport(double now) {
    for (auto& [number, port] : ports_) {  // ascending port order
        if (!port.isFlapping(now) || port.reported) continue;
        port.reported = true;
        return Report{number, port.dropsWithin(now)};
    }
    return std::nullopt;
}

std::string ThunderboltModeHold::describeNotHolding(int port, int drops) {
    return fmt::format(
        "Thunderbolt link not holding: the adapter in USB-C port {} left Thunderbolt mode {} times in {} s with no iMac on it; "
        "counting it as plugged in",
        port, drops, int(dropWindowSeconds));
}

}  // namespace tarnwick
