// The desktop visit's swipe recogniser, driven with gesture events as the
// swipe tap hands them on (this X server has no touchpad): a matching swipe
// is swallowed and fires once; others pass; gestures are told apart by
// 150 ms; triggers are at least 300 ms apart.
#include <gtest/gtest.h>

#include "input/SyntheticEvent.hpp"
#include "input/watch/DesktopVisitSwipe.hpp"

using namespace tarnwick;
using Decision = DesktopVisitSwipe::Decision;

namespace {

DesktopVisitSnapshot::Values available() {
    DesktopVisitSnapshot::Values v;
    v.available = true;
    return v;
}
DesktopVisitGesture event(int64_t phase, double amount, uint64_t flags = ModifierFlag::option, double x = 100,
                          int64_t motion = 1) {
    return {motion, phase, amount, flags, x, 10};
}
auto onStream = [](double x, double) { return x >= 0 && x < 1920; };

}  // namespace

TEST(DesktopVisitSwipe, AMatchingSwipeIsSwallowedAndFiresOnceAtItsFirstMove) {
    DesktopVisitSwipe s;
    const auto v = available();
    EXPECT_EQ(s.decide(event(1, 0.0), 0, v, 0, onStream), (Decision{true, std::nullopt, false}));
    EXPECT_EQ(s.decide(event(2, 0.005), 10, v, 0, onStream), (Decision{true, std::nullopt, false}));
    EXPECT_EQ(s.decide(event(2, 0.01), 20, v, 0, onStream), (Decision{true, true, false}));
    EXPECT_EQ(s.decide(event(2, 0.5), 30, v, 0, onStream), (Decision{true, std::nullopt, false}));
    EXPECT_EQ(s.decide(event(4, 0.5), 40, v, 0, onStream), (Decision{true, std::nullopt, false}));
    // After the end, an event within 150 ms without a start phase passes.
    EXPECT_EQ(s.decide(event(2, 0.5), 190, v, 0, onStream), (Decision{false, std::nullopt, false}));
    // Backwards fires with forward false, once 300 ms have passed.
    EXPECT_EQ(s.decide(event(1, -0.02), 400, v, 0, onStream), (Decision{true, false, false}));
}

TEST(DesktopVisitSwipe, OtherSwipesPass) {
    struct Row {
        const char* what;
        DesktopVisitGesture g;
        bool available;
        bool visiting;
    };
    const Row rows[] = {
        {"no modifier", event(1, 0.5, 0), true, false},
        {"another display", event(1, 0.5, ModifierFlag::option, 2500), true, false},
        {"vertical", event(1, 0.5, ModifierFlag::option, 100, 2), true, false},
        {"unavailable", event(1, 0.5), false, false},
    };
    for (const auto& row : rows) {
        DesktopVisitSwipe s;
        auto v = available();
        v.available = row.available;
        v.visiting = row.visiting;
        EXPECT_FALSE(s.decide(row.g, 0, v, 0, onStream).swallow) << row.what;
    }
    // While visiting, a swipe anywhere is captured.
    DesktopVisitSwipe s;
    auto v = available();
    v.visiting = true;
    EXPECT_EQ(s.decide(event(1, 0.5, ModifierFlag::option, 2500), 0, v, 0, onStream), (Decision{true, true, true}));
}

TEST(DesktopVisitSwipe, GesturesAndTriggersAreSpacedInTime) {
    const auto v = available();
    for (const auto& [gap, fires] : {std::pair<int64_t, bool>{299, false}, {300, true}}) {
        DesktopVisitSwipe s;
        ASSERT_TRUE(s.decide(event(1, 0.5), 0, v, 0, onStream).forward);
        s.decide(event(4, 0.5), 10, v, 0, onStream);
        EXPECT_EQ(s.decide(event(1, 0.5), gap, v, 0, onStream).forward.has_value(), fires) << gap;
    }
    // 150 ms apart: the same gesture; 151 ms: a new one, judged again.
    DesktopVisitSwipe s;
    s.decide(event(1, 0.5, 0), 0, v, 0, onStream);  // not armed: passes
    EXPECT_FALSE(s.decide(event(2, 0.5), 150, v, 0, onStream).swallow);
    EXPECT_TRUE(s.decide(event(2, 0.5), 301, v, 0, onStream).swallow);
}
