/*
 * Picks the iMac model that the empty state can name and works out the logo's leaf shapes. Each
 * candidate is trimmed and then tested whole against the identifier pattern, while a leaf is built
 * from two points and a radius. Nothing here keeps state.
 */
#include "ui/home/HomeEmptyState.hpp"

#include <cctype>
#include <cmath>

namespace tarnwick {

bool isModelIdentifier(std::string_view text) {
    size_t i = 0;
    // Moves the shared index past the characters `is` accepts, so each call carries on where the
    // last one stopped; an empty run counts as a failure.
    auto run = [&](auto is) {
        const size_t from = i;
        while (i < text.size() && is(static_cast<unsigned char>(text[i]))) ++i;
        return i > from;
    };
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (!run(letter) || !run(digit)) return false;
    if (i >= text.size() || text[i] != ',') return false;
    ++i;
    // The index must also reach the end: "iMac19,1" passes, "iMac19,1x" does not.
    return run(digit) && i == text.size();
}

std::optional<std::string> homeEmptyIMacModel(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        const auto first = candidate.find_first_not_of(" \t\r\n\v\f");
        if (first == std::string::npos) continue;
        const auto last = candidate.find_last_not_of(" \t\r\n\v\f");
        std::string trimmed = candidate.substr(first, last - first + 1);
        if (isModelIdentifier(trimmed)) return trimmed;
    }
    return std::nullopt;
}

HomeLogoLeaf homeLogoLeaf(HomeLogoPoint p1, HomeLogoPoint p2, double radius) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double d = std::hypot(dx, dy);
    const HomeLogoPoint m{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    // Distance from the chord's middle to either centre: radius 5 and a chord of 6 give 4. The
    // clamp keeps a radius shorter than half the chord from giving a root of a negative number;
    // both centres then sit at the middle.
    const double h = std::sqrt(std::max(0.0, radius * radius - d * d / 4));
    const double k = d > 0 ? h / d : 0;
    const HomeLogoPoint c1{m.x + k * -dy, m.y + k * dx};
    const HomeLogoPoint c2{m.x + k * dy, m.y + k * -dx};
    auto angle = [](HomeLogoPoint p, HomeLogoPoint c) { return std::atan2(p.y - c.y, p.x - c.x); };
    HomeLogoLeaf leaf;
    leaf.p1 = p1;
    leaf.p2 = p2;
    leaf.first = {c1, radius, angle(p1, c1), angle(p2, c1)};
    // The ends are swapped against the first arc, so both arcs run through increasing angles and
    // together close the outline.
    leaf.second = {c2, radius, angle(p2, c2), angle(p1, c2)};
    return leaf;
}

}  // namespace tarnwick
