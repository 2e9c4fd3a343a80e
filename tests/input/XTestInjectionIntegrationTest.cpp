// The injection through XTest on a private Xvfb with two RandR monitors, A
// (0, 0, 1920, 1080) and B (1920, 0, 1920, 1080), watched by a window of
// another client that takes the pointer's motion and the keyboard, and by
// the pointer query.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "input/CursorMoveTap.hpp"
#include "input/InjectionBackend.hpp"
#include "input/SenderInputInjection.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/InputMessages.hpp"
#include "tests/input/HeldInputProbe.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

class XTestInjection : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.started()) GTEST_SKIP() << xvfb_.failure();
        const std::string env = "DISPLAY=" + xvfb_.display() + " ";
        if (std::system((env + "xrandr --setmonitor A 1920/508x1080/286+0+0 screen >/dev/null 2>&1").c_str()) != 0 ||
            std::system((env + "xrandr --setmonitor B 1920/508x1080/286+1920+0 none >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "xrandr cannot set the monitors";
        observer_ = std::make_unique<inputtest::Observer>(xvfb_.display());
        ASSERT_TRUE(observer_->ok());
        backend_ = makeXTestInjectionBackend(
            xvfb_.display(), [this](std::string_view kind) { dropped_.emplace_back(kind); }, ownMotions_);
        InputInjectionHooks hooks;
        hooks.pointerDispatch = [b = backend_](const SyntheticEvent& e) { b->post(e); };
        hooks.keyDispatch = [b = backend_](const SyntheticEvent& e) { b->post(e); };
        hooks.releaseDispatched = [b = backend_] { b->releaseHeld(); };  // as the app
        hooks.cursorWarp = [](InputPoint) {};  // as the app: XTest motion moves the pointer
        hooks.cursorLocation = [b = backend_] { return b->pointerLocation(); };
        hooks.readDisplays = [b = backend_] { return b->displays(); };
        // As the session answers it: the cursor lane's move tap, when one runs.
        hooks.lastPointerMoverNative = [this]() -> std::optional<bool> {
            if (tapLags_) return false;
            if (!tap_ || !tap_->installed()) return std::nullopt;
            return tap_->lastNative();
        };
        hooks.clock = clock_.clock();
        hooks.modifiersDefaults = defaults_;
        injection_ = SenderInputInjection::make(std::move(hooks));
        SenderInputContext context;
        context.sessionActive = true;
        context.userRole = context.effectiveRole = InputControlRole::receiverMaster;
        injection_->setContext(context);
    }
    // Puts the pointer at a point through the backend and forgets what was seen.
    void startAt(double x, double y) {
        backend_->warp({x, y});
        injection_->forgetPointerAnchor();
        seen();
    }
    // What the observer sees once the server has handled everything the backend sent.
    std::vector<inputtest::Seen> seen() {
        backend_->pointerLocation();
        return observer_->take();
    }
    std::pair<InputPoint, uint16_t> pointer() {
        backend_->pointerLocation();
        return observer_->query();
    }
    static MonitorInputEvent event(const char* kind) {
        MonitorInputEvent e;
        e.kind = kind;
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

    tarnwick::testing::XvfbServer xvfb_{3840, 1080};
    std::unique_ptr<inputtest::Observer> observer_;
    std::shared_ptr<InjectedMotionCount> ownMotions_ = std::make_shared<InjectedMotionCount>();
    std::shared_ptr<InjectionBackend> backend_;
    std::unique_ptr<CursorMoveTap> tap_;
    // The tap has not yet told of another client's warp (it looks only after
    // 50 ms without events): it still answers that the relay moved last.
    bool tapLags_ = false;
    std::vector<std::string> dropped_;
    ManualClock clock_;
    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::ephemeral();
    std::shared_ptr<SenderInputInjection> injection_;
};

TEST_F(XTestInjection, TheDisplaysAreTheRandRMonitors) {
    const auto displays = backend_->displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].bounds, (InputRect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays[1].bounds, (InputRect{1920, 0, 1920, 1080}));
}

TEST_F(XTestInjection, MovesArriveAsMotionAndStayOnTheDisplays) {
    startAt(500, 500);
    injection_->apply(move(30, 0));
    const auto motions = seen();
    ASSERT_EQ(motions.size(), 3u) << "two steps and the target";
    for (const auto& s : motions) EXPECT_EQ(s.type, XCB_MOTION_NOTIFY);
    EXPECT_EQ(motions.back().x, 530);
    EXPECT_EQ(pointer().first, (InputPoint{530, 500}));

    struct Case {
        InputPoint start;
        int64_t dx, dy;
        InputPoint end;
    };
    const Case cases[] = {{{1900, 500}, 50, 0, {1950, 500}}, {{500, 1070}, 0, 100, {500, 1079}}};
    for (const auto& c : cases) {
        startAt(c.start.x, c.start.y);
        injection_->apply(move(c.dx, c.dy));
        EXPECT_EQ(pointer().first, c.end) << c.start.x << "," << c.start.y;
    }
}

TEST_F(XTestInjection, ShiftHeldOnTheIMacTypesACapital) {
    startAt(100, 100);
    for (const auto& e : {key("keyDown", 56), key("keyDown", 0), key("keyUp", 0), key("keyUp", 56)}) {
        injection_->apply(e);
        if (e.kind == "keyDown" && e.keyCode == 0) {
            EXPECT_TRUE(defaults_->boolForKey(SenderInputInjection::kModifiersDownKey));
        }
    }
    const auto keys = seen();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].type, XCB_KEY_PRESS);
    EXPECT_EQ(keys[0].keysym, 0xffe1u);
    EXPECT_EQ(keys[1].type, XCB_KEY_PRESS);
    EXPECT_EQ(keys[1].keysym, uint32_t('a'));
    EXPECT_TRUE(keys[1].state & XCB_MOD_MASK_SHIFT) << "a with the shift state";
    EXPECT_EQ(keys[2].type, XCB_KEY_RELEASE);
    EXPECT_EQ(keys[3].type, XCB_KEY_RELEASE);
    EXPECT_EQ(keys[3].keysym, 0xffe1u);
    EXPECT_FALSE(defaults_->boolForKey(SenderInputInjection::kModifiersDownKey));
    EXPECT_TRUE(dropped_.empty());
}

// The iMac's right Shift is let go of before a shortcut of its own: the
// desktop-switch shortcut arrives as Control and the arrow alone, and no
// Shift stays down. The same for each right-side modifier.
TEST_F(XTestInjection, ARightSideModifierIsLetGoOfBeforeTheIMacsShortcut) {
    struct Case {
        uint16_t code;
        uint32_t keysym;
    } cases[] = {{60, 0xffe2}, {61, 0xffea}, {54, 0xffec}};  // Shift_R, Alt_R, Super_R
    inputtest::HeldInputProbe probe(xvfb_.display());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        startAt(100, 100);
        injection_->apply(key("keyDown", c.code));
        seen();
        ASSERT_TRUE(probe.keyDown(c.keysym));
        // What the session does for the iMac's "next space": let go of the modifiers, then Control+Right.
        injection_->releaseHeldModifiers();
        injection_->postSystemShortcut(124, InputDebugLog::Context::spaceSwitch);
        const auto keys = seen();
        EXPECT_FALSE(probe.keyDown(c.keysym)) << "the right-side key stayed down";
        const auto right = std::find_if(keys.begin(), keys.end(),
                                        [](const auto& s) { return s.type == XCB_KEY_PRESS && s.keysym == 0xff53; });
        ASSERT_NE(right, keys.end());
        EXPECT_EQ(right->state & 0xff, XCB_MOD_MASK_CONTROL) << "the arrow came with more than Control";
        EXPECT_TRUE(probe.keysDown().empty());
    }
}

TEST_F(XTestInjection, ABindingTypesItsChordInsteadOfTheTrigger) {
    auto context = injection_->context();
    context.bindings = {InputBinding{"copy", InputShortcut{0, 8}, InputShortcut{8, 8}, true}};  // ⌘A -> ⌘C
    injection_->setContext(context);
    startAt(100, 100);
    for (const auto& e : {key("keyDown", 55), key("keyDown", 0), key("keyDown", 0), key("keyUp", 0), key("keyUp", 55)})
        injection_->apply(e);
    std::vector<std::string> keys;
    for (const auto& s : seen()) {
        const std::string name = s.keysym == 0xffebu ? "Super" : std::string(1, char(s.keysym));
        keys.push_back((s.type == XCB_KEY_PRESS ? "+" : "-") + name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"+Super", "-Super", "+Super", "+c", "-c", "-Super", "+Super", "-Super"}));
}

TEST_F(XTestInjection, AKeyWithoutAKeysymIsDroppedByKind) {
    startAt(100, 100);
    injection_->apply(key("keyDown", 200));
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(dropped_, std::vector<std::string>{"keyDown"});
}

TEST_F(XTestInjection, ALostReleaseIsLiftedByTheWatchdog) {
    startAt(700, 300);
    injection_->apply(event("leftDown"));
    EXPECT_TRUE(pointer().second & XCB_BUTTON_MASK_1);
    clock_.advance(0.5);
    EXPECT_FALSE(pointer().second & XCB_BUTTON_MASK_1);
    const auto buttons = seen();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(buttons[1].type, XCB_BUTTON_RELEASE);
    EXPECT_EQ(buttons[1].detail, 1);
}

// The reset at a link's end lets go of everything the iMac holds down here:
// the modifier, the button and the letter key, which the server would repeat
// into the focused window without end.
TEST_F(XTestInjection, TheResetLetsGoOfEveryKeyAndButtonTheIMacHolds) {
    startAt(400, 300);
    for (const auto& e : {key("keyDown", 56), key("keyDown", 0), event("leftDown")}) injection_->apply(e);
    ASSERT_EQ(pointer().second & 0x1f00, XCB_BUTTON_MASK_1);
    seen();
    injection_->releaseHeldInputAndReset();
    std::vector<uint32_t> keysUp;
    bool buttonUp = false;
    for (const auto& s : seen()) {
        if (s.type == XCB_KEY_RELEASE) keysUp.push_back(s.keysym);
        buttonUp = buttonUp || (s.type == XCB_BUTTON_RELEASE && s.detail == 1);
    }
    std::sort(keysUp.begin(), keysUp.end());
    EXPECT_EQ(keysUp, (std::vector<uint32_t>{'a', 0xffe1}));  // a, Shift_L
    EXPECT_TRUE(buttonUp);
    EXPECT_EQ(pointer().second & 0x1f00, 0);
    inputtest::HeldInputProbe probe(xvfb_.display());
    EXPECT_TRUE(probe.keysDown().empty());
    EXPECT_TRUE(probe.records().empty());
    injection_->apply(key("keyUp", 0));  // the iMac's late release: nothing is down to let go
    EXPECT_TRUE(seen().empty());
}

// Long after the iMac's last move the move tap no longer looks at the pointer
// at rest, so it cannot know of another program's warp (a window manager's,
// xdotool's), which makes no motion event: the iMac's next move starts where
// that program put the pointer all the same.
TEST_F(XTestInjection, TheIMacsMoveAfterARestStartsWhereAnotherProgramWarpedThePointer) {
    ASSERT_TRUE(tarnwick::testing::hasProgram("xdotool")) << "xdotool is missing (scripts/setup installs it)";
    tap_ = std::make_unique<CursorMoveTap>(makeX11CursorMoveTapBackend(xvfb_.display(), ownMotions_), false, nullptr,
                                           [] { return 0.0; }, [] { return 0.0; });
    ASSERT_TRUE(tap_->start());
    startAt(500, 500);
    injection_->apply(move(30, 0));
    EXPECT_EQ(pointer().first, (InputPoint{530, 500}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the tap has stopped looking
    ASSERT_FALSE(tap_->lastNative()) << "the relay moved the pointer last";
    ASSERT_EQ(std::system(("DISPLAY=" + xvfb_.display() + " xdotool mousemove 900 700").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(tap_->lastNative()) << "the tap looked at the pointer at rest";
    clock_.advance(1.5);
    injection_->apply(move(10, 0));
    EXPECT_EQ(pointer().first, (InputPoint{910, 700}));
}

// Another client moves the pointer between the iMac's move and its click
// (xdotool: once with a warp, once with XTest motion of its own, as a remote
// desktop server or a keyboard-and-mouse sharing tool sends): the move tap
// tells that from the relay's own motion, and the click lands where the
// relay put the pointer, not where the other client left it. So it does when
// the click comes right after a warp, before the tap could have told of it.
TEST_F(XTestInjection, AClickLandsAtTheRelaysPlaceAfterAnotherClientMovedThePointer) {
    ASSERT_TRUE(tarnwick::testing::hasProgram("xdotool")) << "xdotool is missing (scripts/setup installs it)";
    const auto uptime = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    tap_ = std::make_unique<CursorMoveTap>(makeX11CursorMoveTapBackend(xvfb_.display(), ownMotions_), false, nullptr,
                                           [] { return 0.0; }, uptime);
    ASSERT_TRUE(tap_->start());
    // With `settled`, also until the tap has read every motion queued for it
    // (it reads what is left at its next quiet spell).
    const auto tapSays = [&](bool native, bool settled = false) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            if (tap_->lastNative() == native && (!settled || tap_->secondsSinceMotion().value_or(0) > 0.15))
                return true;
        return false;
    };
    struct Row {
        const char* other;
        bool clickAtOnce;  // no wait for the tap between the other client's move and the click
    };
    for (const Row& row : {Row{"mousemove 900 700", false}, Row{"mousemove_relative 300 200", false},
                           Row{"mousemove 900 700", true}}) {
        SCOPED_TRACE(std::string(row.other) + (row.clickAtOnce ? ", the click at once" : ""));
        startAt(500, 500);
        injection_->apply(move(30, 0));
        EXPECT_EQ(pointer().first, (InputPoint{530, 500}));
        EXPECT_TRUE(tapSays(false, true)) << "the relay's own move";
        tapLags_ = row.clickAtOnce;
        ASSERT_EQ(std::system(("DISPLAY=" + xvfb_.display() + " xdotool " + row.other).c_str()), 0);
        if (!row.clickAtOnce) {
            EXPECT_NE(pointer().first, (InputPoint{530, 500})) << "the other client moved it";
            EXPECT_TRUE(tapSays(true)) << "another client's move";
            seen();
        }
        injection_->apply(event("leftDown"));
        injection_->apply(event("leftUp"));
        tapLags_ = false;
        std::vector<inputtest::Seen> buttons;
        for (const auto& s : seen())
            if (s.type == XCB_BUTTON_PRESS || s.type == XCB_BUTTON_RELEASE) buttons.push_back(s);  // the pointer put back first
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0].type, XCB_BUTTON_PRESS);
        EXPECT_EQ(buttons[0].x, 530);
        EXPECT_EQ(buttons[0].y, 500);
    }
}

TEST_F(XTestInjection, ALineScrollPressesTheWheelButtonOfItsDirection) {
    struct Case {
        std::optional<bool> iMacNatural;
        uint8_t button;
    };
    for (const Case& c : {Case{std::nullopt, 4}, Case{true, 5}}) {
        startAt(300, 300);
        auto scroll = event("scroll");
        scroll.scrollY = 2;
        scroll.isNatural = c.iMacNatural;
        injection_->apply(scroll);
        const auto wheel = seen();
        ASSERT_EQ(wheel.size(), 4u);
        for (const auto& s : wheel) EXPECT_EQ(s.detail, c.button);
    }
}

}  // namespace
