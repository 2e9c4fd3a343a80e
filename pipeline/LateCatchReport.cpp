/*
 * Maps each late tile to the point at its centre, finds the frontmost window there and sums the
 * catches per owner into a short ranked text. The window list is fetched once per call, so all
 * tiles are judged against the same arrangement.
 */
#include "pipeline/LateCatchReport.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace tarnwick {

namespace {

bool contains(const DisplayRect& r, double x, double y) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

struct OwnerTally {
    std::string owner;
    int total = 0;
    int biggest = 0;
    double atX = 0;
    double atY = 0;
};

}  // namespace

std::string describeLateCatches(const std::map<int, int>& lateAt, int cols, int tile, int width, uint32_t displayID,
                                const LateCatchDesktop& desktop) {
    const auto bounds = desktop.displayBounds ? desktop.displayBounds(displayID) : std::nullopt;
    if (!bounds || !(bounds->width > 0) || cols <= 0) return "display gone";
    // Pixels per point: a width of 3840 on bounds 1920 points wide gives 2.
    const double scale = double(width) / bounds->width;
    const auto windows = desktop.windows ? desktop.windows() : std::vector<OwnedWindow>{};
    std::vector<OwnerTally> owners;
    for (const auto& [index, count] : lateAt) {
        const int col = index % cols;
        const int row = index / cols;
        // Tile column 3 with 64-pixel tiles has its centre at pixel 224; at scale 2 that is 112
        // points from the display's left edge.
        const double x = double(col * tile + tile / 2) / scale + bounds->x;
        const double y = double(row * tile + tile / 2) / scale + bounds->y;
        std::string owner = "desktop";
        for (const auto& w : windows) {
            if (!contains(w.bounds, x, y)) continue;
            owner = w.owner && !w.owner->empty() ? *w.owner : "?";
            // Windows come front to back, so the first hit is the visible one.
            break;
        }
        auto it = std::find_if(owners.begin(), owners.end(), [&](const OwnerTally& t) { return t.owner == owner; });
        if (it == owners.end()) {
            owners.push_back(OwnerTally{owner, 0, 0, x, y});
            it = owners.end() - 1;
        }
        it->total += count;
        // The reported place is the tile with the most catches of its own; on a tie the lower tile
        // index stays, since the map runs in index order.
        if (count > it->biggest) {
            it->biggest = count;
            it->atX = x;
            it->atY = y;
        }
    }
    // Owners with equal totals keep the order in which they were first met.
    std::stable_sort(owners.begin(), owners.end(),
                     [](const OwnerTally& a, const OwnerTally& b) { return a.total > b.total; });
    std::string text;
    for (size_t i = 0; i < owners.size() && i < 5; ++i) {
        if (i > 0) text += ", ";
        // Subtracting the origin makes the place relative to the display, not to the whole
        // desktop.
        text += fmt::format("{} {} (at {:.0f},{:.0f})", owners[i].owner, owners[i].total, owners[i].atX - bounds->x,
                            owners[i].atY - bounds->y);
    }
    return text;
}

}  // namespace tarnwick
