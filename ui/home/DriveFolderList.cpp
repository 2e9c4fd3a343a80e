/*
 * Turns successive folder lists into the rows to draw, keeping removed rows in place until their
 * leaving motion ends. Each change compares the new ids with those of the list before, so
 * `previous_` is replaced last. `going_` carries the leaving rows from one change to the next, and
 * `drawn_` is rebuilt from it and the new list.
 */
#include "ui/home/DriveFolderList.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tarnwick {
namespace {

std::set<std::string> idsOf(const std::vector<DriveFolderRowSlot>& slots) {
    std::set<std::string> ids;
    for (const auto& s : slots) ids.insert(s.id);
    return ids;
}

}  // namespace

std::vector<DriveFolderRowSlot> DriveFolderList::slotsOf(const std::vector<DrivePageContent::Folder>& folders) {
    std::vector<DriveFolderRowSlot> out;
    std::map<std::string, int64_t> seen;
    for (size_t i = 0; i < folders.size(); ++i) {
        const auto& f = folders[i];
        // Counts the same name further up: A, B, A gives the ids "A", "B" and "A\n1".
        const int64_t earlier = seen[f.name]++;
        out.push_back({earlier == 0 ? f.name : f.name + "\n" + std::to_string(earlier), static_cast<int64_t>(i), f});
    }
    return out;
}

std::vector<DriveFolderList::Going> DriveFolderList::goingAfter(const std::vector<DriveFolderRowSlot>& now,
                                                                const std::vector<DriveFolderRowSlot>& previous,
                                                                const std::vector<Going>& going) {
    const auto ids = idsOf(now);
    std::vector<Going> out;
    // A row still leaving is dropped from the going list when its id is back, or it would be drawn
    // twice.
    for (const auto& g : going)
        if (!ids.count(g.slot.id)) out.push_back(g);
    for (size_t i = 0; i < previous.size(); ++i) {
        const auto& slot = previous[i];
        if (ids.count(slot.id)) continue;
        if (std::any_of(out.begin(), out.end(), [&](const Going& g) { return g.slot.id == slot.id; })) continue;
        // The anchor is the next old row that survives. From A, B, C to A, C, the row B stands
        // before C; from A, B, C to A, B, the row C has no anchor.
        std::optional<std::string> before;
        for (size_t j = i + 1; j < previous.size() && !before; ++j)
            if (ids.count(previous[j].id)) before = previous[j].id;
        out.push_back({slot, before});
    }
    return out;
}

std::vector<DriveFolderList::Drawn> DriveFolderList::drawn(const std::vector<DriveFolderRowSlot>& now,
                                                           const std::vector<Going>& going) {
    const auto ids = idsOf(now);
    std::vector<Drawn> out;
    for (const auto& slot : now) {
        for (const auto& g : going)
            if (g.before == slot.id) out.push_back({g.slot, 0, true, false});
        out.push_back({slot, 0, false, false});
    }
    // Rows without an anchor, or whose anchor has itself left since, go to the end.
    for (const auto& g : going)
        if (!g.before || !ids.count(*g.before)) out.push_back({g.slot, 0, true, false});
    for (size_t i = 0; i < out.size(); ++i) out[i].place = static_cast<int64_t>(i);
    return out;
}

// Row 0 waits 140 ms and row 9 waits 590 ms; later rows wait 590 too, and a negative index counts
// as 0.
double DriveFolderList::revealDelayMs(int64_t index) { return 140.0 + 50.0 * std::min<int64_t>(std::max<int64_t>(index, 0), 9); }

DriveFolderList::DriveFolderList(const std::vector<DrivePageContent::Folder>& folders)
    : previous_(slotsOf(folders)), drawn_(drawn(previous_, {})) {}

void DriveFolderList::change(const std::vector<DrivePageContent::Folder>& folders, TWKitMotionMode mode) {
    const auto now = slotsOf(folders);
    // Reads `previous_` while it still holds the old list. Still mode also drops the rows that
    // were already leaving.
    going_ = mode == TWKitMotionMode::still ? std::vector<Going>{} : goingAfter(now, previous_, going_);
    const auto before = idsOf(previous_);
    drawn_ = drawn(now, going_);
    for (auto& d : drawn_) d.arrives = !d.leaving && !before.count(d.slot.id);
    previous_ = now;
}

void DriveFolderList::gone(const std::string& id) {
    std::erase_if(going_, [&](const Going& g) { return g.slot.id == id; });
    // Only leaving entries go, so a late call for a row that has come back leaves the live row
    // drawn.
    std::erase_if(drawn_, [&](const Drawn& d) { return d.leaving && d.slot.id == id; });
    for (size_t i = 0; i < drawn_.size(); ++i) drawn_[i].place = static_cast<int64_t>(i);
}

}  // namespace tarnwick
