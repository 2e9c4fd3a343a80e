// The relay's routing of this computer's keyboard and pointer: the return
// chord and its swallowed tail, drag zones against the card, modifier flags,
// and the releases of what the receiver still holds.
#include <gtest/gtest.h>

#include "input/watch/WatchInputPolicy.hpp"

using namespace tarnwick;
using RouteKind = WatchInputPolicy::RouteResult::Kind;
using E = WatchTapEvent;

namespace {

constexpr uint64_t kControl = 0x40000 | 0x0001, kOption = 0x80000 | 0x20, kCommand = 0x100000 | 0x08,
                   kShift = 0x20000 | 0x02;

E key(int type, uint16_t code, uint64_t flags = 0, bool repeat = false) {
    E e;
    e.type = type;
    e.keyCode = code;
    e.flags = flags;
    e.autorepeat = repeat;
    return e;
}

E pointer(int type, double x = 500, double y = 500) {
    E e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.dx = 3;
    e.dy = -2;
    return e;
}

struct Watching {
    WatchInputPolicy policy{true, false, {}};
    int returns = 0;
    std::vector<std::pair<std::set<uint16_t>, std::set<uint32_t>>> releases;
    explicit Watching(WatchRect card = {}, bool still = false) : policy(true, still, card) {
        policy.onReturnRequested = [this] { ++returns; };
        policy.onReleaseRemote = [this](const auto& keys, const auto& buttons) { releases.emplace_back(keys, buttons); };
    }
    RouteKind kind(const E& e) { return policy.route(e).kind; }
};

}  // namespace

TEST(WatchInputPolicy, ReturnChordStopsRoutingAndSwallowsItsTail) {
    Watching w;
    const uint64_t chord = kControl | kOption | kCommand;
    EXPECT_EQ(w.kind(key(E::flagsChanged, 59, kControl)), RouteKind::remote);
    EXPECT_EQ(w.kind(key(E::flagsChanged, 58, kControl | kOption)), RouteKind::remote);
    EXPECT_EQ(w.kind(key(E::flagsChanged, 55, chord)), RouteKind::remote);
    EXPECT_EQ(w.kind(key(E::keyDown, 13, chord)), RouteKind::returnRequested);
    EXPECT_EQ(w.returns, 1);
    // The three modifiers the receiver holds are released at once.
    ASSERT_EQ(w.releases.size(), 1u);
    EXPECT_EQ(w.releases[0].first, (std::set<uint16_t>{55, 58, 59}));
    // Autorepeat while held requests nothing more; a click already passes here.
    EXPECT_EQ(w.kind(key(E::keyDown, 13, chord, true)), RouteKind::localConsume);
    EXPECT_EQ(w.kind(pointer(E::leftMouseDown)), RouteKind::localPassThrough);
    EXPECT_EQ(w.kind(key(E::keyUp, 13, chord)), RouteKind::localConsume);
    EXPECT_EQ(w.kind(key(E::flagsChanged, 55, kControl | kOption)), RouteKind::localConsume);
    EXPECT_EQ(w.kind(key(E::flagsChanged, 58, kControl)), RouteKind::localConsume);
    EXPECT_EQ(w.kind(key(E::flagsChanged, 59, 0)), RouteKind::localConsume);
    EXPECT_EQ(w.kind(key(E::keyDown, 0)), RouteKind::localPassThrough);
    EXPECT_EQ(w.returns, 1);
}

TEST(WatchInputPolicy, WithShiftTheChordIsAnOrdinaryKey) {
    Watching w;
    const auto routed = w.policy.route(key(E::keyDown, 13, kShift | kControl | kOption | kCommand));
    EXPECT_EQ(routed.kind, RouteKind::remote);
    EXPECT_EQ(routed.event->kind, "keyDown");
    EXPECT_EQ(routed.event->keyCode, 13);
    EXPECT_EQ(w.returns, 0);
}

TEST(WatchInputPolicy, WPressedBeforeTheChordIsReleasedOnTheReceiver) {
    Watching w;
    EXPECT_EQ(w.kind(key(E::keyDown, 13)), RouteKind::remote);
    const auto up = w.policy.route(key(E::keyUp, 13, kControl | kOption | kCommand));
    EXPECT_EQ(up.kind, RouteKind::remote);
    EXPECT_EQ(up.event->kind, "keyUp");
}

TEST(WatchInputPolicy, DragStaysInTheZoneItBeganIn) {
    Watching w(WatchRect{0, 0, 100, 100});
    EXPECT_EQ(w.kind(pointer(E::leftMouseDown, 500, 500)), RouteKind::remote);
    EXPECT_EQ(w.kind(pointer(E::leftMouseDragged, 50, 50)), RouteKind::remote);
    EXPECT_EQ(w.kind(pointer(E::leftMouseUp, 50, 50)), RouteKind::remote);
    EXPECT_TRUE(w.releases.empty());
    // The next move in the card is local and the zone change releases nothing held.
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 50, 50)), RouteKind::localPassThrough);
    EXPECT_TRUE(w.releases.empty());
    // A modifier held on the receiver is released once when the zone changes.
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 500, 500)), RouteKind::remoteMove);
    EXPECT_EQ(w.kind(key(E::flagsChanged, 56, kShift)), RouteKind::remote);
    EXPECT_EQ(w.kind(pointer(E::otherMouseDown, 500, 500)), RouteKind::remote);
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 10, 10)), RouteKind::remoteMove);  // a button still held: zone kept
    EXPECT_EQ(w.kind(pointer(E::otherMouseUp, 10, 10)), RouteKind::remote);
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 10, 10)), RouteKind::localPassThrough);
    ASSERT_EQ(w.releases.size(), 1u);
    EXPECT_EQ(w.releases[0].first, std::set<uint16_t>{56});
    EXPECT_TRUE(w.policy.forwardedModifiers_.empty());
}

// The card shows after the relay started and goes before it ends: its
// rectangle reaches the running policy, and the zone follows it.
TEST(WatchInputPolicy, TheCardShownWhileWatchingKeepsThePointerHere) {
    Watching w;
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 50, 50)), RouteKind::remoteMove);
    w.policy.setCardBounds({0, 0, 100, 100});
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 50, 50)), RouteKind::localPassThrough);
    EXPECT_EQ(w.policy.zone(), WatchInputPolicy::Zone::local);
    EXPECT_EQ(w.kind(pointer(E::leftMouseDown, 50, 50)), RouteKind::localPassThrough);
    EXPECT_EQ(w.kind(pointer(E::leftMouseUp, 50, 50)), RouteKind::localPassThrough);
    // Keys go to the receiver wherever the pointer is.
    EXPECT_EQ(w.kind(key(E::keyDown, 0)), RouteKind::remote);
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 150, 50)), RouteKind::remoteMove);
    EXPECT_EQ(w.policy.zone(), WatchInputPolicy::Zone::remote);
    w.policy.setCardBounds({});
    EXPECT_EQ(w.kind(pointer(E::mouseMoved, 50, 50)), RouteKind::remoteMove);
}

TEST(WatchInputPolicy, RecordsCarryOnlyTheirFields) {
    struct Case {
        E event;
        const char* kind;
        bool motion;
    };
    const Case cases[] = {
        {pointer(E::leftMouseDown), "leftDown", false},   {pointer(E::leftMouseUp), "leftUp", false},
        {pointer(E::rightMouseDown), "rightDown", false}, {pointer(E::rightMouseUp), "rightUp", false},
        {pointer(E::leftMouseDragged), "leftDrag", true}, {pointer(E::rightMouseDragged), "rightDrag", true},
        {pointer(E::otherMouseDragged), "otherDrag", true}, {pointer(E::mouseMoved), "move", true},
    };
    for (const auto& c : cases) {
        Watching w;
        const auto routed = w.policy.route(c.event);
        ASSERT_TRUE(routed.event) << c.kind;
        EXPECT_EQ(routed.event->kind, c.kind);
        EXPECT_EQ(routed.event->dx.has_value(), c.motion) << c.kind;
        if (c.motion) {
            EXPECT_EQ(*routed.event->dx, 3) << c.kind;
        }
        EXPECT_FALSE(routed.event->keyCode) << c.kind;
    }
    E wheel = pointer(E::scrollWheel);
    wheel.scrollX = 4;
    wheel.scrollY = -7;
    Watching w;
    const auto scroll = w.policy.route(wheel).event;
    EXPECT_EQ(scroll->kind, "scroll");
    EXPECT_EQ(scroll->scrollX, 4);
    EXPECT_EQ(scroll->scrollY, -7);
    // A policy that keeps this computer's pointer still swallows moves.
    Watching still({}, true);
    EXPECT_EQ(still.kind(pointer(E::mouseMoved)), RouteKind::remote);
    // Not watching: everything passes.
    WatchInputPolicy idle(false, false, {});
    EXPECT_EQ(idle.route(key(E::keyDown, 0)).kind, RouteKind::localPassThrough);
}

TEST(WatchInputPolicy, ModifierFlagsTellPressFromRelease) {
    Watching w;
    // Right option with only left option's own bit held is a release.
    EXPECT_FALSE(w.policy.isModifierDown(61, 0x80000 | 0x20));
    EXPECT_TRUE(w.policy.isModifierDown(58, 0x80000 | 0x20));
    // Only the generic command flag: down the first time, up the next.
    EXPECT_EQ(w.policy.route(key(E::flagsChanged, 55, 0x100000)).event->kind, "keyDown");
    EXPECT_EQ(w.policy.route(key(E::flagsChanged, 55, 0x100000)).event->kind, "keyUp");
    EXPECT_TRUE(w.policy.isModifierDown(57, 0x10000));
    EXPECT_FALSE(w.policy.isModifierDown(63, 0xFFFFFF));
}
