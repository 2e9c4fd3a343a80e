// The injection of the receiver's input against recorded dispatch hooks and a
// manual clock: motion with its path, buttons and the watchdog, scrolling
// direction, keys with held modifiers and the marker, the system shortcut,
// bindings, and nothing outside an active session.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "input/SenderInputInjection.hpp"
#include "platform/Clock.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/InputMessages.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

struct Posted {
    bool key = false;
    SyntheticEvent event;
};

class Injection : public ::testing::Test {
protected:
    void SetUp() override {
        log->setCustomFolder(logFolder.path());
        injection = makeInjection(defaults);
    }
    std::shared_ptr<SenderInputInjection> makeInjection(std::shared_ptr<UserDefaults> store) {
        InputInjectionHooks hooks;
        hooks.pointerDispatch = [this](const SyntheticEvent& e) { posted.push_back({false, e}); };
        hooks.keyDispatch = [this](const SyntheticEvent& e) { posted.push_back({true, e}); };
        hooks.cursorWarp = [this](InputPoint p) { pointer = p; };
        hooks.cursorLocation = [this] {
            ++pointerQueries;
            return pointer;
        };
        hooks.lastPointerMoverNative = [this] { return nativeMover; };
        hooks.readDisplays = [] {
            return std::vector<InputRelayDisplay>{{InputRect{0, 0, 1920, 1080}, 1}, {InputRect{1920, 0, 1920, 1080}, 1}};
        };
        hooks.lendModifiers = [this](uint64_t flags) { lent.push_back(flags); };
        hooks.runOnMain = [this](std::function<void()> work) { mainWork.push_back(std::move(work)); };
        hooks.clock = clock.clock();
        hooks.modifiersDefaults = std::move(store);
        hooks.log = log;
        auto made = SenderInputInjection::make(std::move(hooks));
        SenderInputContext context;
        context.sessionActive = true;
        context.userRole = context.effectiveRole = InputControlRole::receiverMaster;
        made->setContext(context);
        return made;
    }
    void runMain() {
        while (!mainWork.empty()) {
            auto work = std::move(mainWork.front());
            mainWork.pop_front();
            work();
        }
    }
    static MonitorInputEvent event(std::string kind) {
        MonitorInputEvent e;
        e.kind = std::move(kind);
        return e;
    }
    static MonitorInputEvent move(int64_t dx, int64_t dy) {
        auto e = event("move");
        e.dx = dx;
        e.dy = dy;
        return e;
    }
    static MonitorInputEvent key(const char* kind, uint16_t code) {
        auto e = event(kind);
        e.keyCode = code;
        return e;
    }
    // The key events posted: "+55" down, "-55" up.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& p : posted)
            if (p.key) out.push_back((p.event.type == SyntheticEventType::keyDown ? "+" : "-") + std::to_string(p.event.keyCode));
        return out;
    }

    std::string logText() {
        log->flush();
        std::ifstream in(logFolder.path() / "input-debug.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tarnwick::testing::TempDir logFolder;
    std::shared_ptr<InputDebugLog> log = std::make_shared<InputDebugLog>("/nonexistent", true);
    ManualClock clock;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::optional<InputPoint> pointer = InputPoint{100, 100};
    int pointerQueries = 0;
    std::optional<bool> nativeMover;  // none: no move tap runs
    std::vector<Posted> posted;
    std::vector<uint64_t> lent;
    std::deque<std::function<void()>> mainWork;
    std::shared_ptr<SenderInputInjection> injection;
};

TEST_F(Injection, AMoveOfThirtyPointsPostsTwoStepsAndTheTarget) {
    injection->apply(move(30, 0));
    ASSERT_EQ(posted.size(), 3u);
    for (const auto& p : posted) {
        EXPECT_EQ(p.event.type, SyntheticEventType::mouseMoved);
        EXPECT_EQ(p.event.userData, injectedEventTag);
    }
    EXPECT_LT(posted[0].event.point.x, posted[1].event.point.x);
    EXPECT_EQ(posted[2].event.point, (InputPoint{130, 100}));
    EXPECT_EQ(posted[2].event.deltaX, 30);
    EXPECT_LT(posted[0].event.timestamp, posted[1].event.timestamp);
    EXPECT_LT(posted[1].event.timestamp, posted[2].event.timestamp);
    EXPECT_EQ(pointer, (InputPoint{130, 100})) << "a plain move warps the cursor";
    EXPECT_EQ(injection->location(), (InputPoint{130, 100}));
}

TEST_F(Injection, TheLogTakesTheFirstTwentyReceivedEventsThenEveryHundredth) {
    for (int i = 0; i < 250; ++i) injection->apply(move(i % 2 ? 1 : -1, 0));
    const std::string text = logText();
    std::vector<std::string> counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" sender received #");
        if (at == std::string::npos) continue;
        EXPECT_EQ(at, 20u) << line;  // after "YYYY-MM-DDTHH:MM:SSZ"
        counts.push_back(line.substr(at + 18, line.find(' ', at + 18) - at - 18));
    }
    ASSERT_EQ(counts.size(), 22u);
    EXPECT_EQ(counts[19], "20");
    EXPECT_EQ(counts[20], "100");
    EXPECT_EQ(counts[21], "200");
}

TEST_F(Injection, EdgesClampAndRepeatTheEdgeEvent) {
    pointer = InputPoint{500, 1070};
    injection->apply(move(0, 100));
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().event.point, (InputPoint{500, 1079}));
    auto repeat = posted[posted.size() - 2].event;
    repeat.timestamp = posted.back().event.timestamp;
    EXPECT_EQ(repeat, posted.back().event) << "the edge event is posted twice";
    EXPECT_LT(posted[posted.size() - 2].event.timestamp, posted.back().event.timestamp);
}

TEST_F(Injection, TheRealPointerReanchorsAPlainMove) {
    injection->apply(move(1, 0));  // location 101,100
    pointer = InputPoint{131, 140};  // this computer's own mouse moved it
    posted.clear();
    injection->apply(move(1, 0));
    EXPECT_EQ(injection->location(), (InputPoint{132, 140}));
    EXPECT_EQ(injection->gain().reanchors, 1);
    EXPECT_EQ(injection->gain().jumped, 70);
}

// The real pointer is asked for only where its answer can re-anchor: each
// question is a round trip to the X server on the relay's path. After a rest
// the injection's own last move may no longer be the last (the pointer
// watches stop looking at a pointer at rest, and another program's warp makes
// no motion event).
TEST_F(Injection, TheRealPointerIsAskedForOnlyWhereItCanReanchor) {
    struct Case {
        const char* name;
        const char* kind;
        std::optional<bool> nativeMover;
        int queries;
        InputPoint location;
        double rest = 0;  // seconds between the two moves
    };
    const Case cases[] = {
        {"no move tap: a plain move asks and re-anchors", "move", std::nullopt, 1, {132, 140}},
        {"this computer moved last: a plain move asks and re-anchors", "move", true, 1, {132, 140}},
        {"the injection moved last: no question, no re-anchor", "move", false, 0, {102, 100}},
        {"the injection moved last, just before: no question", "move", false, 0, {102, 100}, 0.15},
        {"the injection moved last, before a rest: asks and re-anchors", "move", false, 1, {132, 140}, 0.2},
        {"a drag never re-anchors, so it never asks", "leftDrag", true, 0, {102, 100}},
        {"a drag after a rest never asks either", "leftDrag", false, 0, {102, 100}, 5},
    };
    for (const auto& c : cases) {
        SetUp();
        nativeMover = c.nativeMover;
        pointer = InputPoint{100, 100};
        injection->apply(move(1, 0));
        EXPECT_EQ(pointerQueries, 1) << c.name << ": the first move has no stored place";
        pointer = InputPoint{131, 140};  // moved by something else meanwhile
        clock.advance(c.rest);
        pointerQueries = 0;
        auto second = event(c.kind);
        second.dx = 1;
        injection->apply(second);
        EXPECT_EQ(pointerQueries, c.queries) << c.name;
        EXPECT_EQ(injection->location(), c.location) << c.name;
        pointerQueries = 0;
    }
}

// A button goes down at the relay's stored place whoever moved the pointer
// last (the backend puts the pointer back there when it is elsewhere), and
// with no stored place yet where the pointer is.
TEST_F(Injection, AButtonGoesDownAtTheRelaysStoredPlace) {
    struct Case {
        const char* name;
        bool movedFirst;
        std::optional<bool> nativeMover;
    };
    const Case cases[] = {
        {"the relay moved last", true, false},
        {"this computer's mouse moved last", true, true},
        {"no move tap: unknown", true, std::nullopt},
        {"no stored place yet", false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        posted.clear();
        nativeMover = c.nativeMover;
        pointer = InputPoint{100, 100};
        if (c.movedFirst) injection->apply(move(1, 0));
        pointer = InputPoint{300, 300};  // moved by something else meanwhile
        pointerQueries = 0;
        injection->apply(event("leftDown"));
        ASSERT_EQ(posted.back().event.type, SyntheticEventType::leftMouseDown) << c.name;
        EXPECT_EQ(posted.back().event.point, (c.movedFirst ? InputPoint{101, 100} : InputPoint{300, 300})) << c.name;
        EXPECT_EQ(pointerQueries, c.movedFirst ? 0 : 1) << c.name;
    }
}

TEST_F(Injection, AHeldButtonIsLiftedHalfASecondAfterTheLastEvent) {
    injection->apply(event("leftDown"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].event.clickState, 1);
    clock.advance(0.3);
    injection->apply(move(0, 0));  // activity while held keeps the button down
    clock.advance(0.3);
    EXPECT_TRUE(injection->buttons().left);
    clock.advance(0.25);
    EXPECT_FALSE(injection->buttons().anyDown());
    ASSERT_EQ(posted.back().event.type, SyntheticEventType::leftMouseUp);
    EXPECT_EQ(posted.back().event.point, (InputPoint{100, 100}));
}

TEST_F(Injection, TwoQuickPressesAreADoubleClick) {
    injection->apply(event("leftDown"));
    injection->apply(event("leftUp"));
    clock.advance(0.3);
    pointer = InputPoint{103, 100};
    injection->apply(event("leftDown"));
    std::vector<int64_t> states;
    for (const auto& p : posted) states.push_back(p.event.clickState.value_or(-1));
    EXPECT_EQ(states, (std::vector<int64_t>{1, 1, 2}));
    posted.clear();
    injection->apply(event("rightDown"));
    EXPECT_EQ(posted.at(0).event.clickState, std::nullopt);
    posted.clear();
    injection->apply(event("leftDown"), 7);
    EXPECT_EQ(posted.at(0).event.clickState, 3);
}

TEST_F(Injection, LineScrollsFollowTheNaturalSettings) {
    struct Case {
        bool macNatural, reverse;
        std::optional<bool> iMacNatural;
        int32_t expected;
    };
    const Case cases[] = {{false, false, std::nullopt, 3}, {false, false, true, -3}, {true, false, true, 3},
                          {false, true, std::nullopt, -3}, {true, true, false, 3}};
    for (const auto& c : cases) {
        auto context = injection->context();
        context.macNaturalScrolling = c.macNatural;
        context.reverseTrackpadScrolling = c.reverse;
        injection->setContext(context);
        posted.clear();
        auto scroll = event("scroll");
        scroll.scrollY = 3;
        scroll.isNatural = c.iMacNatural;
        injection->apply(scroll);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_FALSE(posted[0].event.pixelUnits);
        EXPECT_EQ(posted[0].event.wheel1, c.expected) << c.macNatural << c.reverse << c.iMacNatural.value_or(false);
    }
    auto plain = injection->context();
    plain.macNaturalScrolling = plain.reverseTrackpadScrolling = false;
    injection->setContext(plain);
    posted.clear();
    auto pixels = event("scroll");
    pixels.isNatural = true;  // unlike this computer: inverted
    pixels.pointX = 4;
    pixels.pointY = -7;
    pixels.phase = 2;
    pixels.momentum = 0;
    injection->apply(pixels);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].event.pixelUnits);
    EXPECT_EQ(posted[0].event.wheel2, -4);
    EXPECT_EQ(posted[0].event.wheel1, 7);
    EXPECT_EQ(posted[0].event.continuous, 1);
    EXPECT_EQ(posted[0].event.scrollPhase, 2);
}

TEST_F(Injection, ShiftHeldOnTheIMacReachesTheKeyAndTheMarker) {
    injection->apply(key("keyDown", 56));
    EXPECT_TRUE(defaults->boolForKey(SenderInputInjection::kModifiersDownKey));
    injection->apply(key("keyDown", 0));
    injection->apply(key("keyUp", 0));
    injection->apply(key("keyUp", 56));
    EXPECT_EQ(keys(), (std::vector<std::string>{"+56", "+0", "-0", "-56"}));
    EXPECT_EQ(posted[1].event.flags, ModifierFlag::shift);
    EXPECT_EQ(posted[2].event.flags, ModifierFlag::shift);
    EXPECT_EQ(posted[3].event.flags, 0u);
    EXPECT_FALSE(defaults->boolForKey(SenderInputInjection::kModifiersDownKey));
    runMain();
    EXPECT_EQ(lent, (std::vector<uint64_t>{ModifierFlag::shift, 0}));
}

// The marker is the settings file's: a key never waits for that file (it is
// written off the input thread), yet a run killed with Shift held leaves it
// on disk and the next run lifts the keys.
TEST_F(Injection, AModifierKeyNeverWaitsOnTheSettingsFileYetAKilledRunIsMended) {
    tarnwick::testing::TempDir home;
    const auto file = home / "app.tarnwick.Tarnwick.json";
    auto writer = std::make_shared<PumpedQueue>("writer", true);
    auto store = UserDefaults::atPath(file);
    store->setBackgroundWriter(writer);
    auto first = makeInjection(store);
    first->apply(key("keyDown", 56));
    EXPECT_EQ(keys(), (std::vector<std::string>{"+56"}));
    EXPECT_TRUE(store->boolForKey(SenderInputInjection::kModifiersDownKey));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the key waited for the settings file";
    writer->runUntilIdle();
    // Killed here, Shift held: the next run reads the file afresh.
    posted.clear();
    auto next = makeInjection(UserDefaults::atPath(file));
    next->releaseModifiersLeftDown();
    EXPECT_EQ(keys(), (std::vector<std::string>{"-55", "-54", "-56", "-60", "-58", "-61", "-59", "-62"}));
}

TEST_F(Injection, CapsLockAppliesButNeitherLendsNorMarks) {
    injection->apply(key("keyDown", 57));
    injection->apply(key("keyDown", 0));
    EXPECT_EQ(posted.back().event.flags, ModifierFlag::capsLock);
    runMain();
    EXPECT_TRUE(lent.empty());
    EXPECT_FALSE(defaults->contains(SenderInputInjection::kModifiersDownKey));
}

// The key-up goes to the side the iMac holds: this desktop lets go only of a
// key that was pressed, so a left-side key-up would leave a right Shift down.
TEST_F(Injection, ReleasingLiftsModifiersOnTheSideHeldButKeepsTheHeldKeys) {
    struct Case {
        std::vector<uint16_t> down;
        std::vector<std::string> lifted;
    } cases[] = {
        {{60}, {"-60"}},                         // right shift
        {{56}, {"-56"}},                         // left shift
        {{56, 60}, {"-56", "-60"}},              // both shifts
        {{54, 61, 62}, {"-54", "-61", "-62"}},   // right command, option and control
        {{55, 59}, {"-55", "-59"}},              // left command and control
        {{57, 60}, {"-60", "-57"}},              // caps lock goes last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.down));
        injection->releaseHeldInputAndReset();
        for (uint16_t code : c.down) injection->apply(key("keyDown", code));
        posted.clear();
        injection->releaseHeldModifiers();
        EXPECT_EQ(keys(), c.lifted);
        EXPECT_EQ(posted.back().event.flags, 0u);
        std::set<uint16_t> held(c.down.begin(), c.down.end());
        held.erase(57);
        EXPECT_EQ(injection->heldModifiers(), held);
        EXPECT_EQ(injection->currentModifierFlags(), 0u);
    }
}

TEST_F(Injection, AMarkerLeftByAnEarlierRunLiftsEightModifiers) {
    injection->releaseModifiersLeftDown();
    EXPECT_TRUE(posted.empty());
    defaults->set(SenderInputInjection::kModifiersDownKey, true);
    injection->releaseModifiersLeftDown();
    EXPECT_EQ(keys(), (std::vector<std::string>{"-55", "-54", "-56", "-60", "-58", "-61", "-59", "-62"}));
    for (const auto& p : posted) EXPECT_EQ(p.event.flags, 0u);
    EXPECT_FALSE(defaults->boolForKey(SenderInputInjection::kModifiersDownKey));
}

TEST_F(Injection, AResetDropsTheSubPointRemainder) {
    auto precise = move(0, 0);
    precise.preciseDX = 0.6;
    injection->apply(precise);
    injection->resetMotion();
    posted.clear();
    injection->apply(precise);
    EXPECT_TRUE(posted.empty()) << "0.6 alone moves nothing";
    injection->apply(precise);
    EXPECT_FALSE(posted.empty());
}

TEST_F(Injection, TheSystemShortcutIsControlAndTheArrow) {
    injection->apply(key("keyDown", 55));
    injection->releaseHeldModifiers();
    posted.clear();
    injection->postSystemShortcut(124, InputDebugLog::Context::spaceSwitch);
    EXPECT_EQ(keys(), (std::vector<std::string>{"+59", "+124", "-124", "-59"}));
    EXPECT_EQ(posted[1].event.flags, 0xA40000u);
}

TEST_F(Injection, ABindingTypesItsActionInsteadOfTheTrigger) {
    auto context = injection->context();
    context.bindings = {InputBinding{"id", InputShortcut{0, 8}, InputShortcut{8, 8}, true}};
    injection->setContext(context);
    injection->apply(key("keyDown", 55));
    injection->apply(key("keyDown", 0));
    injection->apply(key("keyDown", 0));  // auto-repeat
    runMain();
    injection->apply(key("keyUp", 0));
    injection->apply(key("keyUp", 55));
    EXPECT_EQ(keys(), (std::vector<std::string>{"+55", "-55", "+55", "+8", "-8", "-55", "+55", "-55"}));
    const std::string text = logText();
    size_t matches = 0;
    for (size_t at = text.find("binding MATCH"); at != std::string::npos; at = text.find("binding MATCH", at + 1))
        ++matches;
    EXPECT_EQ(matches, 1u) << text;
    EXPECT_EQ(text.find("⌘"), std::string::npos) << "the line names no key";
    EXPECT_EQ(text.find("keyCode"), std::string::npos);
}

TEST_F(Injection, BindingsMatchExactModifiersOnlyAndTheFirstWins) {
    auto context = injection->context();
    context.bindings = {InputBinding{"off", InputShortcut{0, 8}, InputShortcut{1, 0}, false},
                        InputBinding{"one", InputShortcut{0, 8}, InputShortcut{8, 0}, true},
                        InputBinding{"two", InputShortcut{0, 8}, InputShortcut{9, 0}, true}};
    injection->setContext(context);
    injection->apply(key("keyDown", 55));
    injection->apply(key("keyDown", 56));
    injection->apply(key("keyDown", 0));  // command and shift: no match
    EXPECT_EQ(keys().back(), "+0");
    injection->apply(key("keyUp", 0));
    injection->apply(key("keyUp", 56));
    posted.clear();
    injection->apply(key("keyDown", 0));
    runMain();
    EXPECT_EQ(keys(), (std::vector<std::string>{"-55", "+8", "-8", "+55"}));
}

TEST_F(Injection, NothingIsPostedOutsideAnActiveSession) {
    auto context = injection->context();
    context.sessionActive = false;
    injection->setContext(context);
    for (const auto& e : {move(5, 5), event("leftDown"), key("keyDown", 0), event("scroll")}) injection->apply(e);
    injection->postSystemShortcut(123, InputDebugLog::Context::spaceSwitch);
    defaults->set(SenderInputInjection::kModifiersDownKey, true);
    injection->releaseModifiersLeftDown();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(injection->receivedCount(), 4);
}

TEST_F(Injection, ResetLiftsHeldButtonsAndForgetsTheAnchor) {
    injection->apply(move(10, 0));
    injection->apply(event("rightDown"));
    injection->apply(key("keyDown", 58));
    posted.clear();
    injection->releaseHeldInputAndReset();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].event.type, SyntheticEventType::rightMouseUp);
    EXPECT_EQ(keys(), (std::vector<std::string>{"-58"}));
    EXPECT_FALSE(injection->location());
    EXPECT_TRUE(injection->heldModifiers().empty());
    clock.advance(1);
    EXPECT_EQ(posted.size(), 2u) << "the watchdog was cancelled";
}

}  // namespace
