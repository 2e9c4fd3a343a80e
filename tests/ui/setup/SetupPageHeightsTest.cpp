/*
 * Checks when a requested page height is applied, on a queue whose time is moved by hand. A
 * request during a hold waits and replaces the one before it, and a newer hold makes the older
 * release count for nothing.
 */
#include "ui/setup/SetupPageHeights.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/PumpedQueue.hpp"

namespace tarnwick {
namespace {

struct Applied {
    std::string identifier;
    double height;
    double at;
    bool operator==(const Applied&) const = default;
};

class SetupPageHeightsTest : public ::testing::Test {
protected:
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("heights", true);
    std::vector<Applied> applied;
    std::shared_ptr<SetupPageHeights> heights = SetupPageHeights::make(
        {[this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); },
         [this](const std::string& id, double h) { applied.push_back({id, h, queue->now()}); }});

    void advance(double seconds) {
        queue->advance(seconds);
    }
};

TEST_F(SetupPageHeightsTest, OnlyTheLastRequestAppliesOneSecondAfterTheNewestHold) {
    const double start = queue->now();
    heights->hold("mac-setup");
    heights->request("mac-setup", 480);
    advance(0.5);
    heights->hold("mac-setup");
    heights->request("mac-setup", 540);
    heights->request("mac-setup", 420);
    advance(0.6);  // the first hold's release is stale
    EXPECT_TRUE(applied.empty());
    // Reaches 1.5 in total, one second after the second hold at 0.5; the 420 has replaced both 480
    // and 540.
    advance(0.4);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].height, 420);
    EXPECT_NEAR(applied[0].at - start, 1.5, 1e-9);
}

TEST_F(SetupPageHeightsTest, UnheldRequestsApplyAtOnceAndAPageMayEndAHold) {
    // No hold was made for this identifier, so the height goes through without any time passing.
    heights->request("mac-setup-extra-drive", 480);
    ASSERT_EQ(applied.size(), 1u);
    heights->hold("mac-setup");
    heights->request("mac-setup", 540);
    // Ending the hold applies the waiting 540 straight away, which leaves nothing for the release
    // a second later.
    heights->endHold("mac-setup");
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1].height, 540);
    advance(1.0);
    EXPECT_EQ(applied.size(), 2u) << "the release finds nothing pending";
}

}  // namespace
}  // namespace tarnwick
