// What the relay holds down through XTest on a private Xvfb, read by a client
// of the test's own: the injection's record on the root window changes with
// what it holds (and only then), the injection lets go of all it holds, and
// the release after a run's end lets go of what that run's record names and
// is still down, nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "input/HeldInput.hpp"
#include "input/InjectionBackend.hpp"
#include "input/x11/X11HeldInputRecord.hpp"
#include "input/x11/X11KeyRepeat.hpp"
#include "platform/ProcessIdentity.hpp"
#include "tests/input/HeldInputProbe.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/XvfbServer.hpp"

extern char** environ;

using namespace tarnwick;

namespace {

using Kind = HeldInput::Kind;
// Keysyms of the keys held here.
struct HeldKeys {
    static constexpr uint32_t a = 'a', b = 'b', shiftR = 0xffe2, controlL = 0xffe3;
};

SyntheticEvent keyEvent(uint16_t macKeyCode, bool down) {
    SyntheticEvent event;
    event.type = down ? SyntheticEventType::keyDown : SyntheticEventType::keyUp;
    event.keyCode = macKeyCode;
    return event;
}

SyntheticEvent leftButton(bool down, InputPoint at) {
    SyntheticEvent event;
    event.type = down ? SyntheticEventType::leftMouseDown : SyntheticEventType::leftMouseUp;
    event.point = at;
    return event;
}

// A process that has run and ended: its identity names no process any more.
ProcessIdentity endedProcess() {
    pid_t pid = 0;
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return {};
    const ProcessIdentity identity{pid, processStartTime(pid).value_or(0)};
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return identity;
}

class HeldInputOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.started()) GTEST_SKIP() << xvfb_.failure();
        ASSERT_TRUE(probe_.ok());
    }
    std::string recordText(ProcessIdentity owner, std::vector<HeldInput::Press> held) {
        HeldInput record;
        record.owner = owner;
        record.held = std::move(held);
        return record.toJson();
    }
    std::vector<std::string> letGo(HeldInputOwnerRule rule) {
        xcb_connection_t* c = xcb_connect(xvfb_.display().c_str(), nullptr);
        const auto lines = letGoOfHeldInput(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, rule);
        xcb_disconnect(c);
        return lines;
    }

    tarnwick::testing::XvfbServer xvfb_{1280, 800};
    inputtest::HeldInputProbe probe_{xvfb_.display()};
};

// The record names the keys and buttons held, in the order pressed, with the
// process that holds them, and is written when that changes: a key pressed
// again while down (the iMac's own repeat) and a move write nothing.
TEST_F(HeldInputOnX, TheInjectionsRecordFollowsWhatItHoldsAndNothingElse) {
    auto backend = makeXTestInjectionBackend(xvfb_.display(), nullptr);
    const auto held = [&]() -> std::optional<HeldInput> {
        const auto records = probe_.records();
        if (records.size() != 1) return std::nullopt;
        return HeldInput::fromJson(records.begin()->second);
    };
    probe_.recordChanges();
    backend->post(keyEvent(0, true));  // a
    backend->post(keyEvent(0, true));
    backend->post(leftButton(true, {100, 100}));
    SyntheticEvent move;
    move.type = SyntheticEventType::leftMouseDragged;
    move.point = {120, 100};
    backend->post(move);
    backend->pointerLocation();  // the server has it all
    EXPECT_EQ(probe_.recordChanges(), 2);
    const auto both = held();
    ASSERT_TRUE(both) << probe_.records().size() << " records";
    EXPECT_EQ(both->owner, thisProcess());
    EXPECT_EQ(both->held, (std::vector<HeldInput::Press>{{Kind::key, probe_.keycode(HeldKeys::a)}, {Kind::button, 1}}));
    EXPECT_TRUE(probe_.keyDown(HeldKeys::a));

    backend->post(keyEvent(0, false));
    backend->pointerLocation();
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->held, (std::vector<HeldInput::Press>{{Kind::button, 1}}));
    backend->post(leftButton(false, {120, 100}));
    backend->post(keyEvent(0, false));  // a release of a key not held
    backend->pointerLocation();
    EXPECT_TRUE(probe_.records().empty()) << "nothing is held, no record stays";
    EXPECT_EQ(probe_.recordChanges(), 2);
}

// Letting go takes every key and button the injection pressed (the focused
// window hears the releases), and none that another program holds, which a
// key-up from the iMac for that key does not let go either.
TEST_F(HeldInputOnX, TheInjectionLetsGoOfAllItHoldsAndOnlyThat) {
    inputtest::Observer window(xvfb_.display());
    ASSERT_TRUE(window.ok());
    auto backend = makeXTestInjectionBackend(xvfb_.display(), nullptr);
    probe_.key(HeldKeys::shiftR, true);  // another program's
    backend->post(keyEvent(59, true));  // control
    backend->post(keyEvent(0, true));   // a
    backend->post(keyEvent(11, true));  // b
    backend->post(keyEvent(11, false));
    backend->post(leftButton(true, {10, 10}));
    backend->pointerLocation();
    window.take();
    ASSERT_EQ(probe_.buttonsDown(), XCB_BUTTON_MASK_1);

    backend->releaseHeld();
    backend->pointerLocation();
    std::vector<uint32_t> released;
    for (const auto& seen : window.take())
        if (seen.type == XCB_KEY_RELEASE) released.push_back(seen.keysym);
    EXPECT_EQ(released, (std::vector<uint32_t>{HeldKeys::a, HeldKeys::controlL})) << "the last pressed goes up first";
    EXPECT_EQ(probe_.keysDown(), std::vector<uint8_t>{probe_.keycode(HeldKeys::shiftR)});
    EXPECT_EQ(probe_.buttonsDown(), 0);
    EXPECT_TRUE(probe_.records().empty());
    backend->releaseHeld();  // nothing more to let go
    // Nor does a key-up for a key the injection never pressed (the lift of
    // the modifiers an earlier run left down sends eight of them).
    backend->post(keyEvent(60, false));  // right shift
    backend->pointerLocation();
    EXPECT_EQ(probe_.keysDown(), std::vector<uint8_t>{probe_.keycode(HeldKeys::shiftR)});
    probe_.key(HeldKeys::shiftR, false);
}

// After a run ended without letting go, the records of ended processes that
// the rule allows let go of what they name and is still down, and go; a
// running process's record stays, and so does what no record names.
TEST_F(HeldInputOnX, AnEndedRunsRecordLetsGoOfWhatItNamesAndIsStillDown) {
    const ProcessIdentity parent = endedProcess(), other = endedProcess();
    ASSERT_NE(parent.pid, 0) << "no process could be started";
    const uint8_t a = probe_.keycode(HeldKeys::a), b = probe_.keycode(HeldKeys::b), control = probe_.keycode(HeldKeys::controlL);
    struct Case {
        const char* name;
        HeldInputOwnerRule rule;
        std::vector<std::string> lines;
        std::vector<uint8_t> downAfter;  // besides another program's Shift_R
        std::vector<std::string> recordsAfter;
    };
    const std::string parentName = fmt::format("{}{}_0", inputtest::HeldInputProbe::kPrefix, parent.pid);
    const std::string otherName = fmt::format("{}{}_3", inputtest::HeldInputProbe::kPrefix, other.pid);
    const std::string runningName = fmt::format("{}{}_0", inputtest::HeldInputProbe::kPrefix, thisProcess().pid);
    const std::string brokenName = std::string(inputtest::HeldInputProbe::kPrefix) + "1_0";
    const Case cases[] = {
        {"the watcher of the ended parent",
         {parent.pid},
         {"let go of the key " + std::to_string(a) + " and the mouse button 1 that the iMac held down"},
         {b},
         {brokenName, otherName, runningName}},
        {"the next start",
         {},
         {"let go of the key " + std::to_string(a) + " and the mouse button 1 that the iMac held down",
          "let go of the key " + std::to_string(b) + " that the iMac held down"},
         {},
         {runningName}},
        {"a watcher whose parent still runs", {thisProcess().pid}, {}, {a, b}, {brokenName, otherName, parentName, runningName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe_.key(HeldKeys::shiftR, true);  // another program's, in no record
        probe_.key(HeldKeys::a, true);
        probe_.key(HeldKeys::b, true);
        probe_.button(1, true);
        // Control is named but no longer down; button 3 was never pressed.
        probe_.writeRecord(parentName, recordText(parent, {{Kind::key, a}, {Kind::button, 3}, {Kind::button, 1}}));
        probe_.writeRecord(otherName, recordText(other, {{Kind::key, control}, {Kind::key, b}}));
        probe_.writeRecord(runningName, recordText(thisProcess(), {{Kind::key, a}, {Kind::key, b}}));
        probe_.writeRecord(brokenName, "{\"version\":1,");

        auto lines = letGo(c.rule);
        std::sort(lines.begin(), lines.end());
        auto expectedLines = c.lines;
        std::sort(expectedLines.begin(), expectedLines.end());
        EXPECT_EQ(lines, expectedLines);
        std::vector<uint8_t> down = c.downAfter;
        down.push_back(probe_.keycode(HeldKeys::shiftR));
        std::sort(down.begin(), down.end());
        EXPECT_EQ(probe_.keysDown(), down);
        const bool buttonKept = c.lines.empty();
        EXPECT_EQ(probe_.buttonsDown(), buttonKept ? XCB_BUTTON_MASK_1 : 0);
        std::vector<std::string> left, expectedLeft = c.recordsAfter;
        for (const auto& [name, text] : probe_.records()) left.push_back(name);
        std::sort(expectedLeft.begin(), expectedLeft.end());
        EXPECT_EQ(left, expectedLeft);

        for (uint32_t key : {HeldKeys::shiftR, HeldKeys::a, HeldKeys::b}) probe_.key(key, false);
        probe_.button(1, false);
        probe_.removeRecords();
    }
}

// How often `window` hears `keysym` pressed over `wait`.
int pressesOver(inputtest::Observer& window, uint32_t keysym, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    const auto seen = window.take();
    return int(std::count_if(seen.begin(), seen.end(),
                             [keysym](const auto& s) { return s.type == XCB_KEY_PRESS && s.keysym == keysym; }));
}

// A key the injection holds is not repeated by the server: it types once, and
// again for each of the iMac's own repeats (a key-down while down), so that a
// silent iMac types nothing more. Another program's key still repeats, and so
// does the same key once the injection let go of it.
TEST_F(HeldInputOnX, AKeyTheInjectionHoldsRepeatsOnlyAsTheIMacRepeatsIt) {
    using namespace std::chrono_literals;
    inputtest::Observer window(xvfb_.display());
    ASSERT_TRUE(window.ok());
    window.take();
    EXPECT_GT(probe_.pressesWhileHeld(window, HeldKeys::a, 1200ms), 5) << "the server repeats a held key";

    auto backend = makeXTestInjectionBackend(xvfb_.display(), nullptr);
    backend->post(keyEvent(0, true));  // a
    EXPECT_EQ(pressesOver(window, HeldKeys::a, 1500ms), 1) << "the server repeated the iMac's key";
    for (int i = 0; i < 10; ++i) {
        backend->post(keyEvent(0, true));
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(pressesOver(window, HeldKeys::a, 300ms), 10) << "each of the iMac's repeats types once";
    EXPECT_TRUE(probe_.keyDown(HeldKeys::a));
    EXPECT_GT(probe_.pressesWhileHeld(window, HeldKeys::b, 1200ms), 5) << "another program's key repeats";
    const auto records = probe_.records();
    ASSERT_EQ(records.size(), 1u);
    const auto record = HeldInput::fromJson(records.begin()->second);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->repeatOff, std::vector<uint8_t>{probe_.keycode(HeldKeys::a)});

    backend->post(keyEvent(0, false));
    backend->pointerLocation();
    EXPECT_TRUE(probe_.records().empty());
    EXPECT_GT(probe_.pressesWhileHeld(window, HeldKeys::a, 1200ms), 5) << "the key's repeat came back";

    // Let go of all at once, at a link's end: the same.
    backend->post(keyEvent(0, true));
    backend->releaseHeld();
    backend->pointerLocation();
    window.take();
    EXPECT_GT(probe_.pressesWhileHeld(window, HeldKeys::a, 1200ms), 5) << "the key's repeat came back";
}

// A run that ended while it held a key with its repeat off: the release
// after it turns the key's repeat back on as well.
TEST_F(HeldInputOnX, AnEndedRunsRecordTurnsTheRepeatOfItsKeysBackOn) {
    using namespace std::chrono_literals;
    inputtest::Observer window(xvfb_.display());
    ASSERT_TRUE(window.ok());
    const ProcessIdentity ended = endedProcess();
    ASSERT_NE(ended.pid, 0) << "no process could be started";
    const uint8_t a = probe_.keycode(HeldKeys::a);
    xcb_connection_t* c = xcb_connect(xvfb_.display().c_str(), nullptr);
    const X11KeyRepeat repeat(c);
    repeat.set(a, false);
    EXPECT_FALSE(repeat.repeats(a));
    xcb_disconnect(c);
    window.take();
    EXPECT_LE(probe_.pressesWhileHeld(window, HeldKeys::a, 1200ms), 1);

    probe_.key(HeldKeys::a, true);
    HeldInput record;
    record.owner = ended;
    record.held = {{Kind::key, a}};
    record.repeatOff = {a};
    probe_.writeRecord(fmt::format("{}{}_0", inputtest::HeldInputProbe::kPrefix, ended.pid), record.toJson());
    EXPECT_EQ(letGo({}), std::vector<std::string>{"let go of the key " + std::to_string(a) + " that the iMac held down"});
    EXPECT_FALSE(probe_.keyDown(HeldKeys::a));
    window.take();
    EXPECT_GT(probe_.pressesWhileHeld(window, HeldKeys::a, 1200ms), 5) << "the key's repeat stayed off";
}

}  // namespace
