// What is put back of a record of the app's screen changes, against the
// screen as it stands: the app's own leftovers go, what the person or another
// program changed since stays, and a record of a change that never reached
// the server changes nothing. And the record survives its text form.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/x11/ScreenChanges.hpp"
#include "platform/x11/ScreenRestore.hpp"
#include "tests/support/HostileInput.hpp"

namespace tarnwick::x11 {
namespace {

// No number is used twice across outputs, CRTCs and modes, so a plan that mixes up the kinds shows
// in the text that describe() builds.
constexpr uint32_t kScreenOutput = 66, kSpareOutput = 67;
constexpr uint32_t kScreenCrtc = 10, kSpareCrtc = 11;
constexpr uint32_t kScreenMode = 100, kMadeMode = 200, kOtherMode = 300;

// A 1920 × 1080 screen (DUMMY0) with the app's 1280 × 800 display beside it
// on the spare output DUMMY1, which shows a mode made for it.
ScreenState besideTheScreen() {
    ScreenState s;
    // The width is the sum of both monitors, 1920 + 1280. Cases that move or resize something work
    // out their expected screen size from such right edges.
    s.screen = {3200, 1080};
    s.monitors = {{"DUMMY0", {0, 0, 1920, 1080}, {kScreenOutput}}, {"iMac · 1080p", {1920, 0, 1280, 800}, {kSpareOutput}}};
    s.modes = {{kScreenMode, "1920x1080", 1920, 1080}, {kMadeMode, "tarnwick-1280x800", 1280, 800},
               {kOtherMode, "1024x768", 1024, 768}};
    s.outputs = {{kScreenOutput, "DUMMY0", kScreenCrtc, {kScreenMode}}, {kSpareOutput, "DUMMY1", kSpareCrtc, {kMadeMode}}};
    s.crtcs = {{kScreenCrtc, kScreenMode, {0, 0, 1920, 1080}, {kScreenOutput}},
               {kSpareCrtc, kMadeMode, {1920, 0, 1280, 800}, {kSpareOutput}}};
    return s;
}

ScreenChanges whatTheAppDid() {
    ScreenChanges r;
    r.owner = ScreenChanges::Owner{812, 4242};
    // First the size before the app, then the list of sizes the app set. The old size comes back
    // only if the present one is in that list: 3200 x 1080 is, while the 3840 x 1200 of a later
    // case is not and stays.
    r.size = ScreenChanges::Size{{1920, 1080}, {{3200, 1080}}};
    r.monitors = {{"iMac · 1080p", {{1920, 0, 1280, 800}}}};
    // The lease knows its mode by name and size, not by id. The 200 in the expected steps has to
    // be looked up among the modes of the screen state.
    r.leases = {{kSpareOutput, "DUMMY1", kSpareCrtc, "tarnwick-1280x800", 1280, 800, true, true}};
    r.reusable = {kSpareOutput};
    return r;
}

// The display stands left of the screen, whose output the app moved right.
void leftOfTheScreen(ScreenState& s) {
    // A monitor and the CRTC that lights it move together, or the state would contradict itself.
    // The display now covers 0 to 1280 and the screen 1280 to 3200, so the total width is
    // unchanged.
    s.monitors[0].rect.x = 1280;
    s.monitors[1].rect.x = 0;
    s.crtcs[0].rect.x = 1280;
    s.crtcs[1].rect.x = 0;
}

// The pointer goes into the vector and is good only until monitors are added or removed. Callers
// use it without a null check, so the name must exist in the state they pass.
ScreenState::Monitor* monitorNamed(ScreenState& s, const std::string& name) {
    for (auto& m : s.monitors)
        if (m.name == name) return &m;
    return nullptr;
}

// Joins the steps in plan order, so comparing the text checks the order as well as the content. An
// empty plan gives an empty string.
std::string describe(const std::vector<RestoreStep>& steps) {
    using Kind = RestoreStep::Kind;
    std::string text;
    for (const auto& s : steps) {
        if (!text.empty()) text += "; ";
        switch (s.kind) {
            case Kind::deleteMonitor: text += "delete monitor " + s.monitor; break;
            case Kind::darkenCrtc: text += "darken crtc " + std::to_string(s.crtc); break;
            case Kind::deleteOutputMode:
                text += "take mode " + std::to_string(s.mode) + " off output " + std::to_string(s.output);
                break;
            case Kind::destroyMode: text += "destroy mode " + std::to_string(s.mode); break;
            case Kind::moveOutput:
                text += "move output " + std::to_string(s.output) + " to " + std::to_string(s.to.x) + "," +
                        std::to_string(s.to.y);
                break;
            case Kind::resizeScreen:
                text += "screen " + std::to_string(s.size.width) + "x" + std::to_string(s.size.height);
                break;
        }
    }
    return text;
}

// The order matters to the X server: RandR does not destroy a mode that an output still lists, and
// does not shrink the screen below a CRTC that is still lit. So the CRTC goes dark first, the mode
// leaves the output next, and the screen size comes last.
const std::string kAllOfIt =
    "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; destroy mode 200; screen 1920x1080";

struct Case {
    const char* name;
    // Gets a fresh record and a fresh state and bends them into the case. What it leaves alone
    // stands as the app left it.
    std::function<void(ScreenChanges&, ScreenState&)> change;
    std::string steps;
};

TEST(ScreenRestore, PutsBackWhatTheAppLeftAndLeavesWhatWasChangedSince) {
    const std::vector<Case> cases = {
        {"everything as the app left it", [](ScreenChanges&, ScreenState&) {}, kAllOfIt},
        {"the person moved the display since: it stays, and the screen keeps room for it",
         [](ScreenChanges&, ScreenState& s) { monitorNamed(s, "iMac · 1080p")->rect.y = 200; },
         "darken crtc 11; take mode 200 off output 67; destroy mode 200"},
        {"the person resized the screen since: its size stays",
         [](ScreenChanges&, ScreenState& s) { s.screen = {3840, 1200}; },
         "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; destroy mode 200"},
        {"the person gave the output another mode: it stays lit, the screen keeps room for it",
         [](ScreenChanges&, ScreenState& s) {
             // The CRTC no longer shows the leased mode, so it is not darkened, though mode 200 is
             // still taken off the output and destroyed. The lit part now ends at 1920 + 1024 =
             // 2944, which is why the screen shrinks to 2944 and not to 1920.
             s.crtcs[1].mode = kOtherMode;
             s.crtcs[1].rect = {1920, 0, 1024, 768};
             s.outputs[1].modes.push_back(kOtherMode);
         },
         "delete monitor iMac · 1080p; take mode 200 off output 67; destroy mode 200; screen 2944x1080"},
        {"the app ended after recording, before the server saw the changes",
         [](ScreenChanges&, ScreenState& s) {
             s = besideTheScreen();
             s.screen = {1920, 1080};
             s.monitors.pop_back();
             // The second entry is the mode made for the display. With it, the monitor and the lit
             // CRTC gone, nothing in the record has a counterpart in the state, and the screen
             // already has its old size, so the plan is empty.
             s.modes.erase(s.modes.begin() + 1);
             s.outputs[1] = {kSpareOutput, "DUMMY1", 0, {}};
             // Zero stands for no mode here, and for no CRTC in the output above, as None does in
             // RandR.
             s.crtcs[1] = {kSpareCrtc, 0, {}, {}};
         },
         ""},
        {"the app ended between giving the output its mode and lighting it",
         [](ScreenChanges&, ScreenState& s) {
             // The output is dark but still lists mode 200. The plan therefore skips the darkening
             // and keeps the other steps.
             s.monitors[1].outputs.clear();
             s.outputs[1].crtc = 0;
             s.crtcs[1] = {kSpareCrtc, 0, {}, {}};
         },
         "delete monitor iMac · 1080p; take mode 200 off output 67; destroy mode 200; screen 1920x1080"},
        {"the mode was the server's own: it stays on the server",
         [](ScreenChanges& r, ScreenState&) { r.leases[0].modeMade = false; },
         "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; screen 1920x1080"},
        {"another program's monitor of the same size is not the app's",
         [](ScreenChanges&, ScreenState& s) { monitorNamed(s, "iMac · 1080p")->name = "projector"; },
         "darken crtc 11; take mode 200 off output 67; destroy mode 200"},
        {"left of the screen by the app: the screen's output moves back",
         [](ScreenChanges& r, ScreenState& s) {
             leftOfTheScreen(s);
             // Both places the app gave its monitor are listed, and the present one, at 0, is the
             // second. A match with either is enough for the monitor to count as the app's.
             r.monitors[0].rects = {{1920, 0, 1280, 800}, {0, 0, 1280, 800}};
             // The output stands at 1280,0, a place the app is recorded as having put it, so it
             // goes back to the 0,0 it came from.
             r.moved = {{kScreenOutput, "DUMMY0", {0, 0}, {{1280, 0}}}};
         },
         "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; destroy mode 200; "
         "move output 66 to 0,0; screen 1920x1080"},
        {"left of the screen by xrandr: the screen's output is back at the place noted for it",
         [](ScreenChanges& r, ScreenState& s) {
             leftOfTheScreen(s);
             r.monitors[0].rects = {{0, 0, 1280, 800}};
             // The list of places set by the app is empty, since something else moved the output.
             // It still goes back, because it stands exactly the display's width, 1280, to the
             // right of its noted place.
             r.moved = {{kScreenOutput, "DUMMY0", {0, 0}, {}}};
         },
         "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; destroy mode 200; "
         "move output 66 to 0,0; screen 1920x1080"},
        {"the person moved the screen's output on since: it stays",
         [](ScreenChanges& r, ScreenState& s) {
             leftOfTheScreen(s);
             // 1300 is not the recorded 1280, so the output stays. The screen, widened to 1300 +
             // 1920 = 3220, no longer has a size the app set and is left alone too.
             s.monitors[0].rect.x = s.crtcs[0].rect.x = 1300;
             s.screen = {3220, 1080};
             r.monitors[0].rects = {{0, 0, 1280, 800}};
             r.moved = {{kScreenOutput, "DUMMY0", {0, 0}, {{1280, 0}}}};
         },
         "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; destroy mode 200"},
        {"Mirror on Xvfb: the display on the screen's rectangle, the screen its own size",
         [](ScreenChanges& r, ScreenState& s) {
             s.screen = {1920, 1080};
             // Both monitors share one rectangle and the display has no output of its own. The
             // record's name is what keeps the screen's own monitor from being deleted.
             s.monitors = {{"screen", {0, 0, 1920, 1080}, {kScreenOutput}}, {"iMac · 1080p", {0, 0, 1920, 1080}, {}}};
             s.outputs.pop_back();
             s.crtcs.pop_back();
             // Starts from an empty record: with no size, lease or move noted, deleting the
             // monitor is the one step left.
             r = ScreenChanges{};
             r.monitors = {{"iMac · 1080p", {{1920, 0, 1920, 1080}, {0, 0, 1920, 1080}}}};
         },
         "delete monitor iMac · 1080p"},
        {"a display's move in flight: both of its modes go",
         [](ScreenChanges& r, ScreenState& s) {
             s.modes.push_back({201, "tarnwick-1440x900", 1440, 900});
             s.outputs[1].modes.push_back(201);
             // A second lease on the same output and CRTC. The CRTC is darkened once, and both
             // modes leave the output before either is destroyed.
             r.leases.push_back({kSpareOutput, "DUMMY1", kSpareCrtc, "tarnwick-1440x900", 1440, 900, true, true});
         },
         "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; take mode 201 off output 67; "
         "destroy mode 200; destroy mode 201; screen 1920x1080"},
    };
    for (const auto& c : cases) {
        ScreenChanges record = whatTheAppDid();
        ScreenState state = besideTheScreen();
        c.change(record, state);
        EXPECT_EQ(describe(planScreenRestore(record, state)), c.steps) << c.name;
    }
}

// The person's two screens: DUMMY2 and DUMMY0 (the main one, right of it),
// each 1920 × 1080, and the app's 1280 × 800 display on the spare DUMMY1.
constexpr uint32_t kSecondOutput = 68, kSecondCrtc = 12;

// The three arguments are the left edges of DUMMY2, DUMMY0 and the display. The display has to
// stay the third monitor, because the test below takes its rectangle by that index.
ScreenState twoScreens(int32_t second, int32_t main, int32_t display) {
    ScreenState s = besideTheScreen();
    // Room for all three side by side: 1920 + 1920 + 1280.
    s.screen = {5120, 1080};
    s.monitors = {{"DUMMY2", {second, 0, 1920, 1080}, {kSecondOutput}},
                  {"DUMMY0", {main, 0, 1920, 1080}, {kScreenOutput}},
                  {"iMac · 1080p", {display, 0, 1280, 800}, {kSpareOutput}}};
    s.outputs.push_back({kSecondOutput, "DUMMY2", kSecondCrtc, {kScreenMode}});
    s.crtcs = {{kScreenCrtc, kScreenMode, {main, 0, 1920, 1080}, {kScreenOutput}},
               {kSpareCrtc, kMadeMode, {display, 0, 1280, 800}, {kSpareOutput}},
               {kSecondCrtc, kScreenMode, {second, 0, 1920, 1080}, {kSecondOutput}}};
    return s;
}

// Ends before any screen step, so that each case can add the moves and the size it expects.
const std::string kTheDisplayGoes = "delete monitor iMac · 1080p; darken crtc 11; take mode 200 off output 67; destroy mode 200";

TEST(ScreenRestore, EachOfTwoScreensGoesBackToThePlaceNotedForIt) {
    // Before the app: DUMMY2 at +0+0, DUMMY0 at +1920+0.
    const std::vector<ScreenChanges::Moved> noted = {{kSecondOutput, "DUMMY2", {0, 0}, {}},
                                                     {kScreenOutput, "DUMMY0", {1920, 0}, {}}};
    struct TwoScreenCase {
        const char* name;
        ScreenState state;
        std::vector<ScreenChanges::Moved> moved;
        std::string steps;
    };
    const std::vector<TwoScreenCase> cases = {
        {"the app put its display left of both: each goes back by its own record", twoScreens(1280, 3200, 0),
         {{kSecondOutput, "DUMMY2", {0, 0}, {{1280, 0}}}, {kScreenOutput, "DUMMY0", {1920, 0}, {{3200, 0}}}},
         kTheDisplayGoes + "; move output 68 to 0,0; move output 66 to 1920,0; screen 3840x1080"},
        {"xrandr's --left-of shifted both by the display's width", twoScreens(1280, 3200, 0), noted,
         kTheDisplayGoes + "; move output 68 to 0,0; move output 66 to 1920,0; screen 3840x1080"},
        {"beside both, nothing moved: the screens stay", twoScreens(0, 1920, 3840), noted, kTheDisplayGoes + "; screen 3840x1080"},
        {"the person swapped the screens since: both stay", twoScreens(3200, 1280, 0),
         {{kSecondOutput, "DUMMY2", {0, 0}, {{1280, 0}}}, {kScreenOutput, "DUMMY0", {1920, 0}, {{3200, 0}}}},
         kTheDisplayGoes},
        {"the person moved one screen on since: only the other goes back", twoScreens(1300, 3200, 0),
         {{kSecondOutput, "DUMMY2", {0, 0}, {{1280, 0}}}, {kScreenOutput, "DUMMY0", {1920, 0}, {{3200, 0}}}},
         kTheDisplayGoes + "; move output 66 to 1920,0; screen 3840x1080"},
    };
    for (const auto& c : cases) {
        ScreenChanges record = whatTheAppDid();
        record.size = ScreenChanges::Size{{3840, 1080}, {{5120, 1080}}};
        // Recording the display where the state has it makes the app's monitor recognisable in
        // every case, so the cases differ only in what happens to the two screens.
        record.monitors[0].rects = {{c.state.monitors[2].rect}};
        // The screen returns to 3840 only if the outputs then fit. After the swap DUMMY2 stays at
        // 3200 and reaches 5120, so no resize follows. With DUMMY2 left at 1300 it reaches 3220
        // and DUMMY0, back at 1920, reaches 3840, so the resize is planned.
        record.moved = c.moved;
        EXPECT_EQ(describe(planScreenRestore(record, c.state)), c.steps) << c.name;
    }
}

// A display's clean end while the app's other display stays: the outputs
// go back, keeping only the room the other still needs, which moves along.
TEST(ScreenRestore, TheOutputsKeepTheRoomTheRemainingDisplaysNeed) {
    // Both outputs were moved right by 2560, the width of two 1280 displays, one of which now
    // ends.
    const std::vector<ScreenChanges::Moved> moved = {{kSecondOutput, "DUMMY2", {0, 0}, {{2560, 0}}},
                                                     {kScreenOutput, "DUMMY0", {1920, 0}, {{4480, 0}}}};
    // Where the outputs stand now, by output id. These places agree with the recorded ones, so the
    // outputs count as still being where the app put them.
    const std::map<uint32_t, ScreenPoint> lit = {{kSecondOutput, {2560, 0}}, {kScreenOutput, {4480, 0}}};
    const ScreenRect gone{0, 0, 1280, 800};
    struct RoomCase {
        const char* name;
        std::vector<ScreenRect> remaining;
        // Holds the new place of each output and the shift that the remaining displays have to
        // make with them.
        OutputReturn plan;
    };
    // With a display left at 1280, everything moves by -1280: the display to 0, the outputs from
    // 2560 to 1280 and from 4480 to 3200. With one at 6400, everything moves by -2560, so it lands
    // at 3840, again at the right edge of the main screen (1920 + 1920). With none left there is
    // nothing to shift, hence 0,0.
    const std::vector<RoomCase> cases = {
        {"none left: back where they stood", {}, {{{kSecondOutput, {0, 0}}, {kScreenOutput, {1920, 0}}}, {0, 0}}},
        {"another left of them: room for it, and it stands at the top left",
         {{1280, 0, 1280, 800}},
         {{{kSecondOutput, {1280, 0}}, {kScreenOutput, {3200, 0}}}, {-1280, 0}}},
        {"another right of them: it moves along, beside the main screen as before",
         {{6400, 0, 1280, 800}},
         {{{kSecondOutput, {0, 0}}, {kScreenOutput, {1920, 0}}}, {-2560, 0}}},
        {"another mirroring the main screen: it follows it", {{4480, 0, 1920, 1080}},
         {{{kSecondOutput, {0, 0}}, {kScreenOutput, {1920, 0}}}, {-2560, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(planOutputReturn(moved, lit, {gone}, c.remaining), c.plan) << c.name;
    // Outputs moved by different amounts: with a display left, nothing moves.
    auto uneven = lit;
    // DUMMY2 is now 1280 from its old place and DUMMY0 still 2560, so no single shift would keep a
    // remaining display in position against both.
    uneven[kSecondOutput] = {1280, 0};
    auto unevenMoved = moved;
    // The record has to follow, or the output would look as if someone else had moved it and the
    // case would test something different.
    unevenMoved[0].at = {{1280, 0}};
    EXPECT_EQ(planOutputReturn(unevenMoved, uneven, {gone}, {{6400, 0, 1280, 800}}), OutputReturn{});
    // With no display left the uneven shifts do not matter, and each output returns by its own
    // record.
    EXPECT_EQ(planOutputReturn(unevenMoved, uneven, {gone}, {}).outputs.size(), 2u);
}

TEST(ScreenRestore, ALayoutShiftedWholeIsToldFromARearrangedOne) {
    const std::vector<ScreenChanges::Moved> noted = {{kSecondOutput, "DUMMY2", {0, 0}, {}},
                                                     {kScreenOutput, "DUMMY0", {1920, 0}, {}}};
    // Both differences are the same: 1280 - 0 and 3200 - 1920.
    EXPECT_EQ(layoutShift(noted, {{kSecondOutput, {1280, 0}}, {kScreenOutput, {3200, 0}}}), (ScreenPoint{1280, 0}));
    // An unmoved layout gives a shift of zero, which is a result and not the same as having none.
    EXPECT_EQ(layoutShift(noted, {{kSecondOutput, {0, 0}}, {kScreenOutput, {1920, 0}}}), (ScreenPoint{0, 0}));
    // One output went 1920 right and the other 1920 left, so there is no common shift.
    EXPECT_EQ(layoutShift(noted, {{kSecondOutput, {1920, 0}}, {kScreenOutput, {0, 0}}}), std::nullopt);
    // A dark output is none of the layout.
    EXPECT_EQ(layoutShift(noted, {{kScreenOutput, {3200, 0}}}), (ScreenPoint{1280, 0}));
    // With no noted output lit there is nothing to measure, which gives no shift rather than zero.
    EXPECT_EQ(layoutShift(noted, {}), std::nullopt);
}

TEST(ScreenRestore, EachStepSaysWhatIsPutBack) {
    ScreenChanges record = whatTheAppDid();
    ScreenState state = besideTheScreen();
    leftOfTheScreen(state);
    record.monitors[0].rects = {{0, 0, 1280, 800}};
    record.moved = {{kScreenOutput, "DUMMY0", {0, 0}, {{1280, 0}}}};
    std::vector<std::string> said;
    for (const auto& step : planScreenRestore(record, state)) said.push_back(step.what);
    // The texts name outputs and modes by name, where the steps carry ids. The monitor's text
    // gives the place it had before removal, in X geometry form: size, then offset.
    EXPECT_EQ(said, (std::vector<std::string>{"the monitor \"iMac · 1080p\" (1280x800+0+0) is gone",
                                              "output DUMMY1 is dark again",
                                              "output DUMMY1 no longer lists the mode tarnwick-1280x800",
                                              "the mode tarnwick-1280x800 is gone", "output DUMMY0 is back at +0+0",
                                              "the X screen is back to 1920 x 1080"}));
}

TEST(ScreenRestore, TheRecordSurvivesItsTextAndOtherTextIsNoRecord) {
    ScreenChanges record = whatTheAppDid();
    // Two places, one with a negative coordinate, so that both the list and the sign have to come
    // through the text.
    record.moved = {{kScreenOutput, "DUMMY0", {0, 0}, {{1280, 0}, {-5, 7}}}};
    const auto back = ScreenChanges::fromJson(record.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    // An empty record is still a record once written out, whereas the bare object in the list
    // below, which lacks a version, is refused.
    EXPECT_EQ(ScreenChanges::fromJson(ScreenChanges{}.toJson()), ScreenChanges{});
    for (const char* text : {"", "[]", "{}", "{\"version\":2}", "{\"version\":1,\"size\":{\"before\":[1]}}",
                             "{\"version\":1,\"monitors\":[{\"rects\":[]}]}", "not json"})
        EXPECT_FALSE(ScreenChanges::fromJson(text)) << text;
}

// Any client of the X server can write the record's property: every value
// put out of shape in turn reads as no record, and nothing is thrown. What
// the record may take: null for a part it may leave out, a negative place or
// pid, a wide start time, a long name.
TEST(ScreenRestore, ARecordOutOfShapeAnywhereReadsAsNone) {
    ScreenChanges record = whatTheAppDid();
    // Gives the list of moved outputs one full entry, so that its fields are among the values put
    // out of shape.
    record.moved = {{kScreenOutput, "DUMMY0", {0, 0}, {{1280, 0}}}};
    using Kind = testing::WrongShape::Kind;
    // The whole path has to match, so leaving out the size is allowed but leaving out a field
    // inside it, such as the size before, is not.
    const std::regex leftOut("/(owner|size|monitors|leases|moved|reusable|size/set|monitors/0/rects|moved/0/at)");
    // Only the first two numbers of a rectangle, its place, may be negative. Its width and height
    // are missing here on purpose: a negative one must be refused.
    const std::regex signedValue("/owner/pid|/monitors/0/rects/0/[01]|/moved/0/from/[01]|/moved/0/at/0/[01]");
    const std::regex freeText("/monitors/0/name|/leases/0/(outputName|mode)|/moved/0/outputName");
    testing::expectWrongShapesRead(
        record.toJson(), [](std::string_view text) { return ScreenChanges::fromJson(text).has_value(); },
        [&](const testing::WrongShape& s) {
            // Names the altered values that may still read as a record. Any field added to the
            // record that can be left out, be negative or hold free text needs its path in one of
            // the patterns above.
            return (s.kind == Kind::null && std::regex_match(s.path, leftOut)) ||
                   (s.kind == Kind::negative && std::regex_match(s.path, signedValue)) ||
                   (s.kind == Kind::wide && s.path == "/owner/started") ||
                   (s.kind == Kind::longText && std::regex_match(s.path, freeText));
        });
    // The shapes of the issue: a version of another type.
    for (const char* text : {R"({"version":"1"})", R"({"version":[1]})", R"({"version":null})"})
        EXPECT_FALSE(ScreenChanges::fromJson(text)) << text;
}

}  // namespace
}  // namespace tarnwick::x11
