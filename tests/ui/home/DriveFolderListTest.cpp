// The folder list's bookkeeping: row ids, rows that leave where they stood,
// still mode, and the delay of a row's mounted parts.
#include <gtest/gtest.h>

#include "ui/home/DriveFolderList.hpp"

namespace tarnwick {
namespace {

using Folder = DrivePageContent::Folder;

// Folders that differ only in their names; the other fields are the same throughout, so a row's
// identity in these tests rests on the name and its repeats.
std::vector<Folder> named(std::vector<std::string> names) {
    std::vector<Folder> out;
    for (auto& n : names) out.push_back({n, "", false, false, true});
    return out;
}

// The drawn rows as "id" or "id (leaving)".
std::vector<std::string> drawnText(const DriveFolderList& list) {
    std::vector<std::string> out;
    for (const auto& d : list.rows()) {
        // Leaving rows count as places too: with B leaving between A and C, C stands at place 2.
        EXPECT_EQ(d.place, static_cast<int64_t>(out.size()));
        // Leaving is tested first, so it is the mark shown if a row had both.
        out.push_back(d.slot.id + (d.leaving ? " (leaving)" : d.arrives ? " (arrives)" : ""));
    }
    return out;
}

// The first of a name keeps it bare, and repeats add a line break and a number from 1. index is
// the position in the list: "A\n1" is the first repeat but has index 2.
TEST(DriveFolderListTest, RepeatedNamesGetNumberedIds) {
    const auto folderSlots = DriveFolderList::slotsOf(named({"A", "B", "A", "A"}));
    std::vector<std::string> ids;
    for (const auto& s : folderSlots) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "A\n1", "A\n2"}));
    EXPECT_EQ(folderSlots[2].index, 2);
}

TEST(DriveFolderListTest, RemovedRowsLeaveWhereTheyStoodUntilTheirMotionEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        TWKitMotionMode mode;
        std::vector<std::string> drawn;
    };
    // Taking one of two A's away leaves the id "A" in use, so the row that leaves is "A\n1",
    // whichever folder was removed. Reduced motion still marks arrivals; still mode keeps no
    // leaving rows.
    const std::vector<Case> cases = {
        {"middle row", {"A", "B", "C"}, {"A", "C"}, TWKitMotionMode::full, {"A", "B (leaving)", "C"}},
        {"last row", {"A", "B", "C"}, {"A", "B"}, TWKitMotionMode::full, {"A", "B", "C (leaving)"}},
        {"first of a repeated name", {"A", "A"}, {"A"}, TWKitMotionMode::full, {"A", "A\n1 (leaving)"}},
        {"a new row arrives", {"A"}, {"A", "B"}, TWKitMotionMode::reduced, {"A", "B (arrives)"}},
        {"still: gone at once", {"A", "B", "C"}, {"A", "C"}, TWKitMotionMode::still, {"A", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows given to the constructor do not count as arriving; only those added by change() do.
        DriveFolderList list(named(c.before));
        list.change(named(c.after), c.mode);
        EXPECT_EQ(drawnText(list), c.drawn);
    }
}

TEST(DriveFolderListTest, ARowThatComesBackIsDrawnOnceAndAStaleEndDoesNotRemoveIt) {
    DriveFolderList list(named({"A", "B", "C"}));
    list.change(named({"A", "C"}), TWKitMotionMode::full);
    // B returns while its old row is still leaving. It must turn back into one arriving row, not
    // stand beside its own departure.
    list.change(named({"A", "B", "C"}), TWKitMotionMode::full);
    EXPECT_EQ(drawnText(list), (std::vector<std::string>{"A", "B (arrives)", "C"}));
    EXPECT_TRUE(list.going().empty());
    list.gone("B");  // the first leaving motion's late end
    EXPECT_EQ(drawnText(list), (std::vector<std::string>{"A", "B (arrives)", "C"}));

    list.change(named({"A", "C"}), TWKitMotionMode::full);
    // This time B really is leaving, so the same call removes it.
    list.gone("B");
    EXPECT_EQ(drawnText(list), (std::vector<std::string>{"A", "C"}));
}

TEST(DriveFolderListTest, MountedPartsOfLaterRowsFollow50msApartUpToTheTenthRow) {
    // The delay is 140 plus 50 for each row, with the index held between 0 and 9: row 1 gives 190,
    // row 9 gives 590, and row 40 also 590. An index of -1 counts as row 0.
    const std::vector<std::pair<int64_t, double>> delays = {{-1, 140}, {0, 140}, {1, 190}, {9, 590}, {10, 590}, {40, 590}};
    for (const auto& [index, ms] : delays) EXPECT_EQ(DriveFolderList::revealDelayMs(index), ms) << index;
}

}  // namespace
}  // namespace tarnwick
