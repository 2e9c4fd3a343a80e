// The desktop's scroll steps in points and what one leaves in the shared
// scroll records: a sample whenever the pointer is over the streamed display,
// a ring entry only when it scrolled vertically there.
#include <gtest/gtest.h>

#include <vector>

#include "input/DesktopScrollSource.hpp"

using namespace tarnwick;

namespace {

TEST(DesktopScrollSource, WheelButtonsAndValuatorsGiveStepsInPoints) {
    const struct {
        uint8_t button;
        std::optional<DesktopScroll> step;
    } buttons[] = {
        {4, DesktopScroll{{}, 10, 0}}, {5, DesktopScroll{{}, -10, 0}}, {6, DesktopScroll{{}, 0, 10}},
        {7, DesktopScroll{{}, 0, -10}}, {1, std::nullopt},             {8, std::nullopt},
    };
    for (const auto& c : buttons) EXPECT_EQ(wheelButtonScroll(c.button), c.step) << int(c.button);

    const struct {
        double delta, increment;
        bool vertical;
        std::optional<DesktopScroll> step;
    } valuators[] = {
        {15, 15, true, DesktopScroll{{}, -10, 0}},   // one notch down: the content moves up
        {-7.5, 15, true, DesktopScroll{{}, 5, 0}},   // half a notch up
        {30, 15, false, DesktopScroll{{}, 0, -20}},  // two notches right
        {15, -15, true, DesktopScroll{{}, 10, 0}},   // an inverted axis
        {15, 0, true, std::nullopt},
        {0, 15, true, std::nullopt},
    };
    for (const auto& c : valuators)
        EXPECT_EQ(valuatorScroll(c.delta, c.increment, c.vertical), c.step) << c.delta << "/" << c.increment;
}

TEST(DesktopScrollSource, AScrollOverTheDisplayLeavesASampleAndARingEntry) {
    struct Sample {
        double uptime;
        int momentum, phase;
        double dy;
        bool operator==(const Sample&) const = default;
    };
    struct Entry {
        bool momentum;
        double ms, dy;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Sample> samples;
    std::vector<Entry> entries;
    DesktopScrollRecords records;
    records.onDisplay = [](const InputPoint& p) { return p.x >= 1000; };  // the display right of x 1000
    records.noteLatestScroll = [&](double uptime, int m, int ph, double dy) { samples.push_back({uptime, m, ph, dy}); };
    records.recordScroll = [&](bool m, double ms, double dy) { entries.push_back({m, ms, dy}); };
    records.uptime = [] { return 42.0; };
    records.wallClock = [] { return 1.7e9; };

    recordDesktopScroll(DesktopScroll{{1500, 10}, -10, 0}, records);
    recordDesktopScroll(DesktopScroll{{1500, 10}, 0, 10}, records);  // sideways: a sample, no entry
    recordDesktopScroll(DesktopScroll{{300, 10}, -10, 0}, records);  // elsewhere: nothing
    EXPECT_EQ(samples, (std::vector<Sample>{{42, 0, 0, -10}, {42, 0, 0, 0}}));
    EXPECT_EQ(entries, (std::vector<Entry>{{false, 1.7e12, -10}}));
}

}  // namespace
