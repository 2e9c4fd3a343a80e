// The cable-link watch on a manual clock: the value at the start is only
// remembered, each flip is told once, repeats and unreadable moments are not,
// and nothing runs after the watch is dropped.
#include "input/trackpad/CableLinkWatch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/PumpedQueue.hpp"

namespace tarnwick {
namespace {

TEST(CableLinkWatch, TellsEachFlipOnceAndNotTheStartingValue) {
    auto q = std::make_shared<PumpedQueue>("cable-link-watch", true);
    std::optional<bool> up = true;
    std::vector<bool> told;
    auto watch = std::make_unique<CableLinkWatch>(
        CableLinkWatch::Ports{[&] { return up; },
                              [q](double s, std::function<void()> b) { q->asyncAfter(s, std::move(b)); }},
        [&](bool value) { told.push_back(value); });
    q->advance(3.0);
    EXPECT_TRUE(told.empty()) << "the value current at the start is not a change";
    // Readings one second apart: down, down again, unreadable, still down, up.
    const std::optional<bool> readings[] = {false, false, std::nullopt, false, true};
    for (const auto& reading : readings) {
        up = reading;
        q->advance(CableLinkWatch::kInterval);
    }
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    watch.reset();
    up = false;
    q->advance(5.0);
    EXPECT_EQ(told.size(), 2u) << "a dropped watch tells nothing";
    EXPECT_FALSE(q->nextDeadline()) << "and leaves no timer behind";
}

TEST(CableLinkWatch, WithoutACableStateNothingIsScheduled) {
    auto q = std::make_shared<PumpedQueue>("cable-link-watch", true);
    int told = 0;
    CableLinkWatch watch(CableLinkWatch::Ports{nullptr, [q](double s, std::function<void()> b) {
                                                   q->asyncAfter(s, std::move(b));
                                               }},
                         [&](bool) { ++told; });
    EXPECT_FALSE(q->nextDeadline());
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace tarnwick
