// The window layout record: which windows a snapshot takes, how saved windows
// find the current ones, the displaced record, the file's checks and the moves
// planned back.

#include <gtest/gtest.h>

#include "tests/support/HostileInput.hpp"

#include <cmath>
#include <limits>

#include "builtin/TarnWindowLayout.hpp"

namespace tarnwick {
namespace {

using namespace TarnWindowLayout;

// Follows a window layout through its life: makeSnapshot keeps the windows of one display,
// recordingDisplaced adds where they were put afterwards, plan turns that record into moves back,
// and encode and load carry it through a file. match ties saved windows to current ones by index.
// The display sits directly right of the anchor display, covering x from 1920 to 3200 and y from 0
// to 800. The later plan and file tests start from displacedSnapshot(), so a change to its numbers
// changes their expected results too.
const Frame kDisplay{1920, 0, 1280, 800};
const Anchor kAnchor{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", {0, 0, 1920, 1080}};

// The defaults give windows the same process and app, so two calls with equal ids mean the same
// window unless a case passes another pid or bundle.
Window win(uint32_t id, std::string title, Frame frame, int32_t pid = 700, std::string bundle = "org.example.Editor") {
    return Window{id, pid, std::move(bundle), std::move(title), frame};
}

TEST(TarnWindowLayoutSnapshot, TakesUsableWindowsCentredOnTheDisplay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Frame frame;
        bool taken;
    };
    // The centre decides, with the left edge inside and the right and bottom edges outside: 1720 +
    // 400/2 = 1920 is taken, while 2000 + 2400/2 = 3200 and 700 + 200/2 = 800 are not. A width has
    // to be above 40, so 40 fails and 41 passes.
    const Case cases[] = {
        {"inside", {2000, 100, 400, 300}, true},
        {"centre on the left edge", {1720, 100, 400, 300}, true},
        {"centre on the right edge", {2000, 100, 2400, 300}, false},
        {"centre on the bottom edge", {2000, 700, 400, 200}, false},
        {"40 points wide", {2000, 100, 40, 300}, false},
        {"41 points wide", {2000, 100, 41, 300}, true},
        {"not a number", {nan, 100, 400, 300}, false},
        {"on the other display", {100, 100, 400, 300}, false},
    };
    for (const auto& c : cases) {
        const auto s = makeSnapshot(kDisplay, kAnchor, {win(5, "a", c.frame)});
        EXPECT_EQ(s.windows.size(), c.taken ? 1u : 0u) << c.what;
        EXPECT_EQ(s.version, 1);
        // Absent differs from empty: absent means that nothing was recorded yet, empty that the
        // record found every window in place.
        EXPECT_FALSE(s.displaced.has_value());
    }
}

TEST(TarnWindowLayoutMatch, SameWindowAndProcessByTitleThenBySize) {
    const Frame f{2000, 100, 400, 300};
    const Frame resized{2000, 100, 500, 300};
    struct Case {
        const char* what;
        std::vector<Window> saved;
        std::vector<Window> current;
        // Keys are indexes into saved and values are indexes into current.
        std::map<size_t, size_t> expected;
    };
    // Id, pid and bundle must all agree; after that an equal title or a near size is enough. With
    // the title changed, 402 by 298 is 2 off 400 by 300 each way and still matches, though the
    // window also moved. Two empty titles do not count as equal, so the resized untitled window
    // finds no partner.
    const Case cases[] = {
        {"title and size", {win(5, "a", f)}, {win(5, "a", f)}, {{0, 0}}},
        {"title changed, size within 2", {win(5, "a", f)}, {win(5, "b", {0, 0, 402, 298})}, {{0, 0}}},
        {"title kept, resized", {win(5, "a", f)}, {win(5, "a", resized)}, {{0, 0}}},
        {"empty title, resized", {win(5, "", f)}, {win(5, "", resized)}, {}},
        {"title and size changed", {win(5, "a", f)}, {win(5, "b", resized)}, {}},
        {"new process", {win(5, "a", f)}, {win(5, "a", f, 701)}, {}},
        {"new window number", {win(5, "a", f)}, {win(6, "a", f)}, {}},
        {"other app", {win(5, "a", f)}, {win(5, "a", f, 700, "org.example.Other")}, {}},
        {"found at its place in the list", {win(5, "a", f), win(6, "b", f)}, {win(6, "b", f), win(5, "a", f)},
         {{0, 1}, {1, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.saved, c.current), c.expected) << c.what;
}

TEST(TarnWindowLayoutMatch, TwoSavedWindowsNeverTakeTheSameCurrentOne) {
    const Frame f{2000, 100, 400, 300};
    // Both saved entries name window 5: the title pass gives it to the second,
    // and the first finds it taken in the size pass.
    const auto m = match({win(5, "", f), win(5, "a", f)}, {win(5, "a", f)});
    EXPECT_EQ(m, (std::map<size_t, size_t>{{1, 0}}));
}

TEST(TarnWindowLayoutRecording, DisplacedAreTheWindowsNotWhereTheAnchorShiftPutsThem) {
    const auto snapshot = makeSnapshot(kDisplay, kAnchor, {win(5, "a", {2000, 100, 400, 300}), win(6, "b", {2500, 100, 400, 300})});
    Anchor moved = kAnchor;
    moved.frame.x = 10;  // the anchor display moved 10 points right since the snapshot
    // With the anchor 10 points to the right, the windows are expected at x 2010 and 2510. Window
    // 5 at 2012 is 2 off and counts as in place; window 6 at 2512.5 is 2.5 off and is recorded.
    const auto recorded = recordingDisplaced(
        snapshot, moved, {win(5, "a", {2012, 100, 400, 300}), win(6, "b", {2512.5, 100, 400, 300})});
    ASSERT_TRUE(recorded.displaced.has_value());
    ASSERT_EQ(recorded.displaced->size(), 1u) << "2 points off counts as in place, 2.5 does not";
    EXPECT_EQ(recorded.displaced->at(0).id, 6u);
    EXPECT_EQ(recorded.displaced->at(0).frame.x, 2512.5) << "the current frame is recorded";
    // The anchor is kept as it was when the displaced frames were taken, since those frames can be
    // compared later only relative to it.
    EXPECT_EQ(recorded.displacedAnchor, moved);

    const auto inPlace = recordingDisplaced(snapshot, kAnchor, snapshot.windows);
    ASSERT_TRUE(inPlace.displaced.has_value());
    EXPECT_TRUE(inPlace.displaced->empty());

    Anchor other = kAnchor;
    other.uuid = "11111111-2222-3333-4444-555555555555";
    // Under another anchor display the positions cannot be compared, so the snapshot comes back
    // unchanged, even with window 5 far from its place.
    EXPECT_EQ(recordingDisplaced(snapshot, other, {win(5, "a", {0, 0, 400, 300})}), snapshot);
}

// Window 5 goes from x 2000 to 80 and window 6 from 2500 to 500, both well past the 2 points of
// tolerance, so both land in the displaced record.
Snapshot displacedSnapshot() {
    auto s = makeSnapshot(kDisplay, kAnchor, {win(5, "a", {2000, 100, 400, 300}), win(6, "b", {2500, 400, 400, 300})});
    return recordingDisplaced(s, kAnchor, {win(5, "a", {80, 100, 400, 300}), win(6, "b", {500, 400, 400, 300})});
}

TEST(TarnWindowLayoutPlan, MovesWindowsStillWhereTheDesktopPutThem) {
    const auto s = displacedSnapshot();
    const std::vector<Window> now{win(5, "a", {80, 100, 400, 300}), win(6, "b", {500, 400, 400, 300})};
    const Frame returned{1920, 0, 1280, 800};
    const auto moves = plan(s, kAnchor, now, false, returned);
    ASSERT_EQ(moves.size(), 2u);
    // A move carries the window as it is now together with the saved frame it should return to.
    EXPECT_EQ(moves[0], (Move{now[0], {2000, 100, 400, 300}}));
    EXPECT_EQ(moves[1], (Move{now[1], {2500, 400, 400, 300}}));

    // The display came back elsewhere: the offset from its corner is kept.
    const auto shifted = plan(s, kAnchor, now, false, {0, 1080, 1280, 800});
    ASSERT_EQ(shifted.size(), 2u);
    // Window 5 was saved 80 right of and 100 below the display's corner at (1920, 0). From the new
    // corner at (0, 1080) that gives (80, 1180).
    EXPECT_EQ(shifted[0].destination, (Frame{80, 1180, 400, 300}));

    // The anchor moved with the windows: they still count as unmoved.
    Anchor moved = kAnchor;
    // The record has the windows at y 100 and 400 under an anchor at y 0. An anchor 50 lower makes
    // the expected places 150 and 450, which is where they are.
    moved.frame.y = 50;
    EXPECT_EQ(plan(s, moved, {win(5, "a", {80, 150, 400, 300}), win(6, "b", {500, 450, 400, 300})}, false, returned).size(),
              2u);
}

TEST(TarnWindowLayoutPlan, NothingMovesWhereARuleIsNotMet) {
    const auto s = displacedSnapshot();
    const Frame returned{1920, 0, 1280, 800};
    const std::vector<Window> now{win(5, "a", {80, 100, 400, 300}), win(6, "b", {500, 400, 400, 300})};
    // The two copies each lose one half of the displaced record, to show that plan needs both the
    // windows and the anchor they were measured against.
    auto noAnchor = s;
    noAnchor.displacedAnchor.reset();
    auto notRecorded = s;
    notRecorded.displaced.reset();
    struct Case {
        const char* what;
        Snapshot snapshot;
        std::vector<Window> current;
        bool mouseHeld;
        Frame display;
        size_t moves;
    };
    // A case alters one thing in a setup that otherwise gives 2 moves. Window 5 at 82.5 is 2.5
    // from its recorded 80 and is left where the person put it; at 82 it still counts as unmoved.
    // On the 640 by 480 display, window 5 would span 80 to 480 across and fits, while window 6
    // would start at 580 and run to 980, so only one moves.
    const Case cases[] = {
        {"mouse held", s, now, true, returned, 0},
        {"no displaced anchor", noAnchor, now, false, returned, 0},
        {"no displaced record", notRecorded, now, false, returned, 0},
        {"display not usable", s, now, false, {1920, 0, 40, 800}, 0},
        {"window 5 moved by the person 2.5 points", s, {win(5, "a", {82.5, 100, 400, 300}), now[1]}, false, returned, 1},
        {"window 5 moved 2 points", s, {win(5, "a", {82, 100, 400, 300}), now[1]}, false, returned, 2},
        {"window 5 already back", s, {win(5, "a", {2000, 100, 400, 300}), now[1]}, false, returned, 1},
        {"display came back smaller", s, now, false, {1920, 0, 640, 480}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan(c.snapshot, kAnchor, c.current, c.mouseHeld, c.display).size(), c.moves) << c.what;
    Anchor other = kAnchor;
    other.uuid = "11111111-2222-3333-4444-555555555555";
    // The frame of the anchor is the same and only its uuid differs, so it is the identity of the
    // display that stops the plan.
    EXPECT_TRUE(plan(s, other, now, false, returned).empty());
}

TEST(TarnWindowLayoutFile, ReadsBackWhatItWrites) {
    const auto s = displacedSnapshot();
    const auto bytes = encode(s);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->find('\n'), std::string::npos) << "compact";
    // s has every optional field filled, so a null in its text would mean that a value was lost.
    EXPECT_EQ(bytes->find("null"), std::string::npos);
    EXPECT_EQ(load(bytes), s);
    // The saved windows have their centres on the display, so makeSnapshot keeps both and only the
    // displaced parts are gone.
    auto plain = makeSnapshot(kDisplay, kAnchor, s.windows);
    const auto plainBytes = encode(plain);
    ASSERT_TRUE(plainBytes.has_value());
    EXPECT_EQ(plainBytes->find("displaced"), std::string::npos) << "absent fields are left out";
    EXPECT_EQ(load(plainBytes), plain);

    auto broken = s;
    // JSON has no way to write infinity, so encode gives no bytes at all rather than text that
    // load could not take back.
    broken.windows[0].frame.width = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encode(broken).has_value());
    EXPECT_FALSE(load(std::nullopt).has_value());
}

TEST(TarnWindowLayoutFile, RejectsAFileFailingAnyCheck) {
    const std::string anchor = R"("anchor":{"uuid":"A","frame":{"x":0,"y":0,"width":1920,"height":1080}})";
    const std::string display = R"("display":{"x":1920,"y":0,"width":1280,"height":800})";
    // All the windows built here have a negative pid and an empty title, so the accepted cases
    // also show that neither is a reason to reject a file.
    auto window = [](const std::string& id, const std::string& bundle) {
        return R"({"id":)" + id + R"(,"pid":-3,"bundle":")" + bundle +
               R"(","title":"","frame":{"x":2000,"y":100,"width":400,"height":300}})";
    };
    // extra follows the closing bracket of the windows directly, so a non-empty one must bring its
    // own leading comma.
    auto file = [&](const std::string& version, const std::string& d, const std::string& a, const std::string& ws,
                    const std::string& extra) {
        return "{\"version\":" + version + "," + d + "," + a + ",\"windows\":[" + ws + "]" + extra + "}";
    };
    const std::string ok = window("5", "org.example.Editor");
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The rejected files differ from the plain one in a single part. 4294967296 is 2^32, one above
    // what a 32-bit id can hold, and must be refused rather than wrapped to 0. A null optional
    // part reads as absent, but one bad entry in the displaced list rejects the whole file.
    const Case cases[] = {
        {"plain", file("1", display, anchor, ok, ""), true},
        {"no windows", file("1", display, anchor, "", ""), true},
        {"extra keys", file("1", display, anchor, ok, R"(,"later":{"x":1})"), true},
        {"null displaced", file("1", display, anchor, ok, R"(,"displaced":null,"displacedAnchor":null)"), true},
        {"version 2", file("2", display, anchor, ok, ""), false},
        {"window id 0", file("1", display, anchor, window("0", "org.example.Editor"), ""), false},
        {"id beyond 32 bits", file("1", display, anchor, window("4294967296", "org.example.Editor"), ""), false},
        {"empty bundle", file("1", display, anchor, window("5", ""), ""), false},
        {"display 40 wide", file("1", R"("display":{"x":1920,"y":0,"width":40,"height":800})", anchor, ok, ""), false},
        {"empty anchor uuid", file("1", display, R"("anchor":{"uuid":"","frame":{"x":0,"y":0,"width":1920,"height":1080}})", ok, ""), false},
        {"bad displaced entry", file("1", display, anchor, ok, ",\"displaced\":[" + window("0", "x") + "]"), false},
        {"displaced anchor without uuid", file("1", display, anchor, ok, R"(,"displacedAnchor":{"uuid":"","frame":{"x":0,"y":0,"width":99,"height":99}})"), false},
        {"no anchor", "{\"version\":1," + display + ",\"windows\":[]}", false},
        {"not JSON", "{\"version\":1,", false},
    };
    for (const auto& c : cases) EXPECT_EQ(load(c.text).has_value(), c.accepted) << c.what;
}

// A layout file another program or an earlier run wrote out of shape: every
// value of another type, null where a value is needed, a number no field
// takes, a nesting past the bound reads as no layout; nothing is thrown.
TEST(TarnWindowLayoutFile, AFileOutOfShapeAnywhereReadsAsNone) {
    // The displaced snapshot is used because it fills both optional parts, so their fields are put
    // out of shape too.
    const auto bytes = encode(displacedSnapshot());
    ASSERT_TRUE(bytes.has_value());
    using testing::WrongShape;
    testing::expectWrongShapesRead(
        *bytes, [](std::string_view text) { return load(std::string(text)).has_value(); },
        [](const WrongShape& s) {
            // Both parts may be missing from a layout, so null in their place still leaves a
            // readable file.
            const bool optionalPart = s.path == "/displaced" || s.path == "/displacedAnchor";
            // Displays can lie left of or above the origin, so a negative x or y is a real
            // position. The display's frame sits directly under "/display", without a "/frame"
            // step, and so needs its own two paths.
            const bool place = s.path.ends_with("/frame/x") || s.path.ends_with("/frame/y") ||
                               s.path == "/display/x" || s.path == "/display/y";
            const bool freeText = s.path.ends_with("/title") || s.path.ends_with("/bundle") || s.path.ends_with("/uuid");
            // These are the altered files that still load; for instance a negative "/display/x"
            // does, while a negative width or window id does not.
            return (s.kind == WrongShape::Kind::null && optionalPart) ||
                   (s.kind == WrongShape::Kind::negative && (place || s.path.ends_with("/pid"))) ||
                   (s.kind == WrongShape::Kind::longText && freeText);
        });
}

TEST(TarnWindowLayoutFile, NameIsTheKeysSha256InLowerCaseHex) {
    // The digest is always 64 hex digits, so the file name has a fixed length and no path
    // separator, whatever the key contains.
    EXPECT_EQ(layoutFileName("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
}

}  // namespace
}  // namespace tarnwick
