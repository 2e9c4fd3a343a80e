// The names of display change flags in the log's order, and how two display
// arrangements turn into per-display change flags.
#include <gtest/gtest.h>

#include "session/DisplayChangeFlags.hpp"

using namespace tarnwick;

namespace {

// Names come out in a fixed order of their own: 16 | 1 gives add before beginConfiguration
// although 1 is the lower bit. Bits without a name are skipped, and if no named bit is left the
// text is "none".
TEST(DisplayChangeFlags, NamesFollowTheLogOrderNotTheBitOrder) {
    struct Case {
        uint32_t flags;
        const char* names;
    };
    const Case cases[] = {
        {0, "none"},
        {1, "beginConfiguration"},
        {4 | 8, "setMain|setMode"},
        {16 | 1, "add|beginConfiguration"},
        {2 | 32 | 4096, "remove|moved|desktopShapeChanged"},
        {1024 | 2048 | 256 | 512, "enabled|disabled|mirror|unMirror"},
        {64 | 128, "none"},  // bits without a name
        {0xFFFFFFFF,
         "add|remove|enabled|disabled|mirror|unMirror|moved|setMain|setMode|beginConfiguration|desktopShapeChanged"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayChangeFlagNames(c.flags), c.names) << c.flags;
}

// Compares two arrangements and expects one entry per display that changed, with all its flags
// combined; an unchanged display gets no entry.
TEST(DisplayChangeFlags, ArrangementChangesGiveOneEntryPerChangedDisplay) {
    const ArrangedDisplay screen{100, 0, 0, 2560, 1440, true};
    // Sits directly to the right of the other screen, starting at x 2560 where that one ends.
    const ArrangedDisplay ours{200, 2560, 0, 2560, 1440, false};
    struct Case {
        const char* what;
        std::vector<ArrangedDisplay> before, after;
        std::vector<std::pair<uint32_t, std::string>> expected;
    };
    auto moved = ours;
    moved.x = 0;
    moved.y = 1440;
    auto resized = ours;
    resized.width = 5120;
    resized.height = 2880;
    // Moving to x 0 gives it the same origin and size as `screen`, and that overlap is what counts
    // as mirroring. Both displays then get the mirror flag, but this one alone also gets "moved".
    auto mirroring = ours;
    mirroring.x = 0;
    // The main role passes from one display to the other. Only the display that gains it is
    // reported; the one that loses it gets no entry, and the desktop's shape counts as unchanged.
    auto ourMain = ours;
    ourMain.main = true;
    auto screenNotMain = screen;
    screenNotMain.main = false;
    const std::vector<Case> cases = {
        {"unchanged", {screen, ours}, {screen, ours}, {}},
        {"added", {screen}, {screen, ours}, {{200, "add|enabled|desktopShapeChanged"}}},
        {"removed", {screen, ours}, {screen}, {{200, "remove|disabled|desktopShapeChanged"}}},
        {"moved", {screen, ours}, {screen, moved}, {{200, "moved|desktopShapeChanged"}}},
        {"new mode", {screen, ours}, {screen, resized}, {{200, "setMode|desktopShapeChanged"}}},
        {"main moves", {screen, ours}, {screenNotMain, ourMain}, {{200, "setMain"}}},
        {"mirrored",
         {screen, ours},
         {screen, mirroring},
         {{100, "mirror|desktopShapeChanged"}, {200, "mirror|moved|desktopShapeChanged"}}},
        {"unmirrored",
         {screen, mirroring},
         {screen, ours},
         {{100, "unMirror|desktopShapeChanged"}, {200, "unMirror|moved|desktopShapeChanged"}}},
        {"added mirrored",
         {screen},
         {screen, mirroring},
         {{100, "mirror|desktopShapeChanged"}, {200, "add|enabled|mirror|desktopShapeChanged"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<uint32_t, std::string>> got;
        // Flags are turned into names so a failure prints readable text. The entries are compared
        // in order, so the order of the displays matters too.
        for (const auto& [id, flags] : displayChanges(c.before, c.after))
            got.emplace_back(id, displayChangeFlagNames(flags));
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

}  // namespace
