/*
 * Keeps the latest usable list of displays and works out where a pointer move may end. The lock
 * guards the kept list and the read counters; the geometry functions are static, touch no shared
 * state and work on the list they are given. A caller therefore takes one list from displays() and
 * passes it through, so a single move is judged against one arrangement.
 */
#include "input/InputRelayService.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnwick {

namespace {

// The right and bottom edges lie outside a rectangle, so the limit is one less: x = 0 and width =
// 1920 clamp to 0...1919. The inner max keeps the upper limit from falling below the lower one
// when a side is shorter than 1, which std::clamp does not allow.
InputPoint clampInto(const InputRect& r, InputPoint p) {
    return InputPoint{std::clamp(p.x, r.minX(), std::max(r.minX(), r.maxX() - 1)),
                      std::clamp(p.y, r.minY(), std::max(r.minY(), r.maxY() - 1))};
}

bool anyContains(const std::vector<InputRelayDisplay>& displays, InputPoint p) {
    return std::any_of(displays.begin(), displays.end(), [&](const auto& d) { return d.bounds.contains(p); });
}

// The end point, or the end clamped into the display the start lies on.
InputPoint containEnd(const std::vector<InputRelayDisplay>& displays, InputPoint end, InputPoint start) {
    // An end on any display is kept, which lets the pointer cross to a neighbour. With no displays
    // known there is nothing to clamp to.
    if (displays.empty() || anyContains(displays, end)) return end;
    const auto home = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.bounds.contains(start); });
    // A start that lies on no display falls back to the first one in the list.
    return clampInto(home == displays.end() ? displays.front().bounds : home->bounds, end);
}

}  // namespace

InputRelayService::InputRelayService(std::function<std::vector<InputRelayDisplay>()> readDisplays)
    : readDisplays_(std::move(readDisplays)) {}

std::vector<InputRelayDisplay> InputRelayService::displays() {
    {
        // This scope ends before read(), which takes the same non-recursive lock itself.
        std::lock_guard guard(lock_);
        if (hasKeptDisplays_) return keptDisplays_;
    }
    return read();
}

void InputRelayService::refreshDisplays() { read(); }

std::vector<InputRelayDisplay> InputRelayService::read() {
    uint64_t number;
    {
        std::lock_guard guard(lock_);
        // Numbered before the read begins, so the numbers follow the order of starting, not of
        // finishing.
        number = ++readsBegun_;
    }
    auto list = readDisplays_ ? readDisplays_() : std::vector<InputRelayDisplay>();
    std::lock_guard guard(lock_);
    // If read 2 finishes before read 1, keptRead_ is 2 and the older list of read 1 is not kept,
    // though its caller still receives it. An empty answer leaves the earlier list in place.
    if (!list.empty() && number > keptRead_) {
        keptDisplays_ = list;
        keptRead_ = number;
        hasKeptDisplays_ = true;
    }
    return list;
}

InputPoint InputRelayService::keepInside(const std::vector<InputRelayDisplay>& displays, InputPoint point) {
    if (displays.empty() || anyContains(displays, point)) return point;
    return clampInto(nearestDisplay(displays, point), point);
}

// The list must not be empty; keepInside checks that first. On equal distances the earlier display
// wins.
InputRect InputRelayService::nearestDisplay(const std::vector<InputRelayDisplay>& displays, InputPoint p) {
    const InputRect* best = &displays.front().bounds;
    double bestDistance = INFINITY;
    for (const auto& d : displays) {
        // The gap is 0 while the point lies between the edges. For a 1920 x 1080 display at the
        // origin and the point (2000, 1100) the gaps are 80 and 20, giving 6800; squared distances
        // are enough for comparing.
        const double gx = std::max({d.bounds.minX() - p.x, p.x - d.bounds.maxX(), 0.0});
        const double gy = std::max({d.bounds.minY() - p.y, p.y - d.bounds.maxY(), 0.0});
        const double distance = gx * gx + gy * gy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &d.bounds;
        }
    }
    return *best;
}

InputPoint InputRelayService::step(const std::vector<InputRelayDisplay>& displays, InputPoint start, double dx,
                                   double dy) {
    // The start is pulled inside first, so the end is clamped to the display nearest a stray
    // start. On a lone 1920 x 1080 display, start (2000, 500) with dx 10 becomes (1919, 500), then
    // (1929, 500), and ends at (1919, 500).
    const InputPoint s = keepInside(displays, start);
    return containEnd(displays, InputPoint{s.x + dx, s.y + dy}, s);
}

// Unlike step(), this does not move the start inside first.
InputPoint InputRelayService::clampEnd(const std::vector<InputRelayDisplay>& displays, InputPoint end,
                                       InputPoint start) {
    return containEnd(displays, end, start);
}

}  // namespace tarnwick
