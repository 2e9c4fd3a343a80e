/*
 * Checks that the sampler collects ticks from several display links at once and reports them per
 * display, and that it picks an awake built-in display as its yardstick. Timer links and a
 * scripted configuration take the place of real screens.
 */
#include <gtest/gtest.h>

#include "display/DisplayLinkSampler.hpp"
#include "display/VirtualDisplayClock.hpp"

using namespace tarnwick;

TEST(DisplayLinkSampler, SamplesEachDisplayWithALinkAndLeavesOthersOut) {
    DisplayLinkFactory factory = [](DisplayID id) -> std::unique_ptr<DisplayLink> {
        if (id == 3) return nullptr;  // no link for this one
        return makeTimerDisplayLink(id == 1 ? 100.0 : 50.0);
    };
    std::mutex m;
    std::condition_variable cv;
    std::optional<DisplayLinkSampler::Ticks> result;
    // The callback may run on another thread, so the result is handed over under the mutex. The
    // wait tests has_value(), which also covers a callback that came before the wait began.
    DisplayLinkSampler::sampleTicks({1, 2, 3}, 0.3, factory, [&](DisplayLinkSampler::Ticks t) {
        std::lock_guard lock(m);
        result = std::move(t);
        cv.notify_one();
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return result.has_value(); }));
    ASSERT_EQ(result->size(), 2u);
    EXPECT_FALSE(result->count(3));
    // Roughly 30 and 15 ticks; a loaded machine may lose a few.
    EXPECT_GE(result->at(1).size(), 20u);
    EXPECT_LE(result->at(1).size(), 32u);
    EXPECT_GE(result->at(2).size(), 10u);
    EXPECT_LE(result->at(2).size(), 16u);
    // The timer keeps exact periods: its intervals measure as the nominal rate.
    const auto iv = VirtualDisplayClock::intervals(result->at(1));
    // 100 ticks a second are 10 ms apart. The median holds even when some ticks are lost, which
    // the counts above allow.
    EXPECT_NEAR(VirtualDisplayClock::median(iv), 10.0, 0.01);
}

#include "display/fake/ScriptedDisplayConfiguration.hpp"

TEST(DisplayLinkSampler, YardstickIsTheFirstAwakeBuiltInDisplay) {
    ScriptedDisplayConfiguration config;
    config.add(1, {0, 0, 100, 100});
    EXPECT_EQ(DisplayLinkSampler::awakeBuiltInDisplay(config), std::nullopt);
    config.add(2, {100, 0, 100, 100}, true);
    config.add(3, {200, 0, 100, 100}, true);
    // displays is keyed by display ID, so this puts display 2 to sleep and leaves 3 as the first
    // one awake.
    config.displays[2].asleep = true;
    EXPECT_EQ(DisplayLinkSampler::awakeBuiltInDisplay(config), 3u);
}
