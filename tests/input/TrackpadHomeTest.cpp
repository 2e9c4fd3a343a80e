// Trackpad home and gesture motion on a stand-in watch: where three fingers
// send a pointer the receiver's mouse left on the streamed display, when
// they do not, the lines about it, the fallback home, and which gestures
// tell the picture that a system gesture begins.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "input/DesktopVisitSnapshot.hpp"
#include "input/TarnGestureMotion.hpp"
#include "input/TrackpadHome.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;

namespace {

// Drives TrackpadHome and TarnGestureMotion through their ports without real input devices: a
// scripted watch passes events to the handler it was given and records the warps asked of it.
// HomeFixture joins that watch to a fallback point, switch words and a modifier snapshot, so a
// test sets its state, calls start(), sends events and reads the warps back. Events can be sent
// only after an accepted start, because the handler is empty before it. The gesture listening test
// builds its own ports and runs the repeating tick by hand, and two tables check plain functions.
class StandInWatch final : public PointerGestureWatch {
public:
    bool start(std::function<void(const PointerGestureEvent&)> handler) override {
        // A refused start returns before the handler is stored or the start counted, so `starts`
        // holds accepted starts only.
        if (refuses) return false;
        onEvent = std::move(handler);
        ++starts;
        return true;
    }
    // With the handler gone, sending another event would call an empty std::function, which
    // throws.
    void stop() override { onEvent = nullptr; }
    void warp(InputPoint to) override { warps.push_back(to); }
    std::optional<InputPoint> pointer() override { return place; }
    // Where the pointer is now (none: unreadable).
    std::optional<InputPoint> place = InputPoint{3000, 500};
    bool refuses = false;
    int starts = 0;
    std::vector<InputPoint> warps;
    std::function<void(const PointerGestureEvent&)> onEvent;
};

constexpr uint32_t kStream = 3;
// Covers x from 1920 to 4480 and y from 0 to 1440: the watch's default place 3000,500 lies on it,
// while 100,200 and the fallback 960,540 lie left of it.
const InputRect kStreamBounds{1920, 0, 2560, 1440};

using Kind = PointerGestureEvent::Kind;

PointerGestureEvent motion(double x, double y, bool injected) {
    PointerGestureEvent e;
    e.kind = Kind::motion;
    e.location = {x, y};
    e.injected = injected;
    return e;
}
// A count of zero becomes the gesture's end, which is how a test lifts the fingers. No location is
// set here, so a test that cares where the gesture is must fill it in.
PointerGestureEvent fingers(int count, uint64_t flags = 0) {
    PointerGestureEvent e;
    e.kind = count == 0 ? Kind::gestureEnd : Kind::gestureBegin;
    e.fingers = count;
    e.flags = flags;
    return e;
}

struct HomeFixture {
    std::shared_ptr<StandInWatch> watch = std::make_shared<StandInWatch>();
    std::optional<InputPoint> fallback = InputPoint{960, 540};
    DesktopVisitSnapshot snapshot;
    std::vector<std::string> words;
    int refusals = 0;
    std::shared_ptr<TrackpadHome> home;

    // The ports capture `this` and read the fields when called, so a test may change `fallback` or
    // `words` after construction. For the same reason a fixture must stay where it was built: a
    // copy's home would still read the first one's fields.
    HomeFixture() {
        TrackpadHomePorts ports;
        ports.watch = [this] { return watch; };
        ports.bounds = [](uint32_t id) { return id == kStream ? std::optional(kStreamBounds) : std::nullopt; };
        ports.fallbackHome = [this](uint32_t) { return fallback; };
        ports.switchOn = [this](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); };
        ports.watchRefused = [this] { ++refusals; };
        // The visit key's state comes from the flags of the event at hand, judged against whatever
        // the test last wrote to the snapshot.
        home = std::make_shared<TrackpadHome>(kStream, ports, [this](uint64_t f) { return snapshot.visitKeyHeld(f); });
    }
    // Runs the handler on the test's own thread, so expectations can follow directly without
    // waiting.
    void send(const PointerGestureEvent& e) { watch->onEvent(e); }
};

}  // namespace

TEST(TrackpadHomeTest, ThreeFingersBringTheReceiversPointerHome) {
    struct Case {
        const char* name;
        std::optional<InputPoint> ownPlace;  // this computer's own pointer off the display, before
        bool receiverMovedLast;
        int fingerCount;
        bool visitKey;
        std::optional<InputPoint> fallback;
        std::optional<InputPoint> warp;
    };
    const Case cases[] = {
        {"back to the own pointer's place", InputPoint{100, 200}, true, 3, false, InputPoint{960, 540}, InputPoint{100, 200}},
        {"no own place: the fallback", std::nullopt, true, 4, false, InputPoint{960, 540}, InputPoint{960, 540}},
        {"no own place, no fallback", std::nullopt, true, 3, false, std::nullopt, std::nullopt},
        {"own pointer moved last", InputPoint{100, 200}, false, 3, false, InputPoint{960, 540}, std::nullopt},
        {"two fingers", InputPoint{100, 200}, true, 2, false, InputPoint{960, 540}, std::nullopt},
        {"visit key held", InputPoint{100, 200}, true, 3, true, InputPoint{960, 540}, std::nullopt},
    };
    for (const auto& c : cases) {
        HomeFixture f;
        f.fallback = c.fallback;
        // Written alike for each case, so the touch's flags alone decide whether the visit key is
        // held. The case that holds it sends option together with shift: an extra modifier must
        // not hide the key.
        f.snapshot.write({true, false, ModifierFlag::option, false});
        f.home->start();
        ASSERT_TRUE(f.watch->onEvent) << c.name;
        // The own motion has to come first, since the motion after it decides who moved last. In
        // the first row 100,200 is remembered, the injected motion to 3000,500 makes the receiver
        // the last mover, and three fingers warp to 100,200 although a fallback exists.
        if (c.ownPlace) f.send(motion(c.ownPlace->x, c.ownPlace->y, false));
        f.send(motion(3000, 500, c.receiverMovedLast));
        EXPECT_EQ(f.home->lastMoverNative(), !c.receiverMovedLast) << c.name;
        f.send(fingers(c.fingerCount, c.visitKey ? ModifierFlag::option | ModifierFlag::shift : 0));
        if (c.warp) {
            // An assertion, not an expectation, because the next line indexes the first warp.
            ASSERT_EQ(f.watch->warps.size(), 1u) << c.name;
            EXPECT_EQ(f.watch->warps[0], *c.warp) << c.name;
        } else {
            EXPECT_TRUE(f.watch->warps.empty()) << c.name;
        }
    }
}

TEST(TrackpadHomeTest, OneReturnPerTouchAndLiftingRearms) {
    HomeFixture f;
    f.home->start();
    f.send(motion(3000, 500, true));
    f.send(fingers(3));
    // Without this motion the fourth finger might cause no warp merely because the receiver was no
    // longer the last mover; with it, only the touch already being used up explains the count
    // staying at 1.
    f.send(motion(3000, 500, true));  // the receiver's mouse takes it back at once
    f.send(fingers(4));               // a fourth finger in the same touch
    EXPECT_EQ(f.watch->warps.size(), 1u);
    f.send(fingers(0));
    f.send(fingers(3));
    EXPECT_EQ(f.watch->warps.size(), 2u);
    EXPECT_EQ(f.home->moves(), 2);
}

TEST(TrackpadHomeTest, TheFirstThreeReturnsAndEveryFiftiethAreLogged) {
    tarnwick::testing::LogRecorder log;
    HomeFixture f;
    f.home->start();
    // Each turn makes the receiver the last mover again and ends with a lift, so each touch counts
    // as a new one and yields one return.
    for (int i = 0; i < 100; ++i) {
        f.send(motion(3000, 500, true));
        f.send(fingers(3));
        f.send(fingers(0));
    }
    EXPECT_EQ(f.home->moves(), 100);
    // The counted text leaves out the running number, so it matches the line of any logged return:
    // numbers 1, 2, 3, 50 and 100 make five.
    EXPECT_EQ(log.count("[trackpad] 3-finger touch while the iMac's mouse had the pointer on its screen: pointer "
                        "back to this Mac's screen"),
              5u);
    EXPECT_TRUE(log.contains("(50 so far)"));
    EXPECT_FALSE(log.contains("(4 so far)"));
}

// Whether the pointer sits on the streamed display is asked of the watch at
// the touch; only when the watch cannot say does the gesture's own place count.
TEST(TrackpadHomeTest, ThePointersPlaceNowDecidesNotTheGesturesOwn) {
    struct Case {
        const char* name;
        std::optional<InputPoint> now;
        InputPoint gestureAt;
        bool warps;
    };
    const Case cases[] = {
        {"on the display now, the gesture elsewhere", InputPoint{3000, 500}, InputPoint{100, 100}, true},
        {"off the display now, the gesture on it", InputPoint{100, 100}, InputPoint{3000, 500}, false},
        {"unreadable: the gesture's place", std::nullopt, InputPoint{3000, 500}, true},
        {"unreadable, the gesture elsewhere", std::nullopt, InputPoint{100, 100}, false},
    };
    for (const auto& c : cases) {
        HomeFixture f;
        f.home->start();
        f.watch->place = c.now;
        // No own motion is sent, so a warp here would go to the fallback; the test checks only
        // whether one happens.
        f.send(motion(3000, 500, true));
        auto touch = fingers(3);
        // Set apart from the watch's place in the first two rows, so that the two sources disagree
        // and the outcome shows which one was used.
        touch.location = c.gestureAt;
        f.send(touch);
        EXPECT_EQ(f.watch->warps.size(), c.warps ? 1u : 0u) << c.name;
    }
}

TEST(TrackpadHomeTest, SwitchWordAndRefusedWatch) {
    HomeFixture off;
    off.words = {"notrackpadhome"};
    off.home->start();
    EXPECT_EQ(off.watch->starts, 0);
    EXPECT_FALSE(off.home->lastMoverNative()) << "no watch, no answer";
    HomeFixture refused;
    // Must be set before start(), which is when the watch is asked and the refusal reported
    // through the port.
    refused.watch->refuses = true;
    refused.home->start();
    EXPECT_EQ(refused.refusals, 1);
}

// The expected point is the centre of the chosen display: the built-in one first, then the main
// one, then another, and never the streamed one. The main display at x -2000, 2000 wide and 1000
// high, gives -1000,500. The lists put the preferred display last, so taking the first entry would
// fail.
TEST(TrackpadHomeTest, FallbackHomeTable) {
    const HomeDisplay stream{kStream, false, false, kStreamBounds};
    const HomeDisplay builtIn{1, true, false, {0, 0, 1000, 800}};
    const HomeDisplay main{2, false, true, {-2000, 0, 2000, 1000}};
    const HomeDisplay other{4, false, false, {0, 1000, 100, 100}};
    struct Case {
        std::vector<HomeDisplay> displays;
        std::optional<InputPoint> home;
    };
    const Case cases[] = {
        {{stream, other, main, builtIn}, InputPoint{500, 400}},
        {{other, stream, main}, InputPoint{-1000, 500}},
        {{stream, other}, InputPoint{50, 1050}},
        {{stream}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fallbackHomeAmong(c.displays, kStream), c.home) << c.displays.size();
}

TEST(GestureMotionTest, SpaceGestureTable) {
    // y stays at 10, within the display's height, so x alone places a sideways swipe: 2000 is past
    // the left edge at 1920, 10 is not.
    auto begin = [](bool vertical, double x) {
        PointerGestureEvent e;
        e.kind = Kind::gestureBegin;
        e.vertical = vertical;
        e.location = {x, 10};
        e.fingers = 3;
        return e;
    };
    // The key rows differ in code and flags only: control is needed, shift beside it does no harm,
    // and control with an unrelated key is not enough.
    auto key = [](uint16_t code, uint64_t flags) {
        PointerGestureEvent e;
        e.kind = Kind::keyDown;
        e.keyCode = code;
        e.flags = flags;
        return e;
    };
    struct Case {
        PointerGestureEvent event;
        bool begins;
    };
    const Case cases[] = {
        {begin(true, 10), true},                          // vertical anywhere
        {begin(false, 2000), true},                       // sideways on the display
        {begin(false, 10), false},                        // sideways elsewhere
        {key(123, ModifierFlag::control), true},          // control and left arrow
        {key(126, ModifierFlag::control | ModifierFlag::shift), true},
        {key(123, 0), false},
        {key(12, ModifierFlag::control), false},
        {motion(2000, 10, false), false},
    };
    for (const auto& c : cases) EXPECT_EQ(beginsSpaceGesture(c.event, kStreamBounds), c.begins);
}

TEST(GestureMotionTest, ListensOnlyWhileTheSwitchWordIsOn) {
    auto watch = std::make_shared<StandInWatch>();
    bool on = false;
    std::function<void()> tick;
    std::vector<uint64_t> began;
    GestureMotionPorts ports;
    ports.watch = [&] { return watch; };
    ports.bounds = [](uint32_t) { return std::optional(kStreamBounds); };
    ports.switchOn = [&](const std::string& w) { return on && w == "gesturemotion"; };
    // Keeps the block instead of timing it, so the test decides when a second has passed. The
    // returned function cancels by clearing `tick`, which is what the last expectation looks at.
    ports.repeat = [&](double seconds, std::function<void()> block) {
        EXPECT_EQ(seconds, 1.0);
        tick = std::move(block);
        return std::function<void()>([&] { tick = nullptr; });
    };
    // A fixed time lets the reported start of the gesture be compared exactly.
    ports.uptimeNanoseconds = [] { return uint64_t{42}; };
    auto motionWatch = std::make_shared<TarnGestureMotion>(kStream, ports, [&](uint64_t t) { began.push_back(t); });
    // Started with the word off, it must still set up the repeat: that is the only way it can
    // notice the word later, and `tick` would otherwise be empty below.
    motionWatch->start();
    EXPECT_FALSE(motionWatch->listening());
    on = true;
    tick();
    ASSERT_TRUE(motionWatch->listening());
    PointerGestureEvent swipe;
    swipe.kind = Kind::gestureBegin;
    swipe.vertical = true;
    watch->onEvent(swipe);
    EXPECT_EQ(began, std::vector<uint64_t>{42});
    tick();
    EXPECT_EQ(watch->starts, 1) << "one watch while the word stays";
    on = false;
    // Turning the word off ends the listening but not the repeat; only stop() cancels that.
    tick();
    EXPECT_FALSE(motionWatch->listening());
    motionWatch->stop();
    EXPECT_FALSE(tick);
}
