// The growth scale, the garden stages and the weather vocabulary.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "garden/GardenCalendar.hpp"
#include "garden/GardenStage.hpp"
#include "garden/TarnGarden.hpp"
#include "garden/TarnwickTree.hpp"

namespace tarnwick {
namespace {

// Pins the garden's rules with tables of inputs and results. Hours of use become a growth from 0
// to 7 by linear steps between fixed points, and the whole part of that growth picks one of seven
// stages. The story and mascot stages build on the same scale, while dryness and weather together
// choose what the scene shows. Input out of range, NaN included, must land on an end of the scale.
// The calendar cases cover day keys and clock changes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GrowthScale, HoursToGrowthTable) {
    struct Case {
        double hours;
        double growth;
    };
    // Between table points growth is linear: 90 hours lies halfway from 30 to 150, so growth is
    // halfway from 2 to 3, giving 2.5. Negative hours and NaN give 0, and anything past 10000
    // hours stays at 7.
    for (const Case& c : std::initializer_list<Case>{{0, 0}, {3, 1}, {30, 2}, {150, 3}, {500, 4}, {1500, 5},
                                                      {4000, 6}, {10000, 7}, {90, 2.5}, {-5, 0}, {20000, 7},
                                                      {1.5, 0.5}, {kNaN, 0}}) {
        SCOPED_TRACE(c.hours);
        EXPECT_DOUBLE_EQ(TarnwickTree::growthForHours(c.hours), c.growth);
    }
}

TEST(GrowthScale, HoursForGrowthReadsTheTableBackwards) {
    EXPECT_DOUBLE_EQ(TarnwickTree::hoursForGrowth(2.5), 90);
    EXPECT_DOUBLE_EQ(TarnwickTree::hoursForGrowth(-1), 0);
    EXPECT_DOUBLE_EQ(TarnwickTree::hoursForGrowth(9), 10000);
    EXPECT_DOUBLE_EQ(TarnwickTree::hoursForGrowth(kNaN), 0);
    // Steps of 0.25 are exact in binary, so the loop really ends on 7 and meets every table point
    // as well as the values between.
    for (double g = 0; g <= 7; g += 0.25)
        EXPECT_NEAR(TarnwickTree::growthForHours(TarnwickTree::hoursForGrowth(g)), g, 1e-9) << g;
}

TEST(GrowthScale, PiecewiseLinearEnds) {
    const TarnwickTree::Point table[] = {{1, 10}, {2, 20}};
    EXPECT_DOUBLE_EQ(TarnwickTree::piecewiseLinear(table, 0), 10);
    // Halfway from 1 to 2 gives halfway from 10 to 20; inputs outside the table take the nearest
    // end's value.
    EXPECT_DOUBLE_EQ(TarnwickTree::piecewiseLinear(table, 1.5), 15);
    EXPECT_DOUBLE_EQ(TarnwickTree::piecewiseLinear(table, 3), 20);
}

TEST(GardenStages, StageOfGrowth) {
    struct Case {
        double growth;
        GardenStage stage;
    };
    // Growth is cut down, not rounded: 5.999 is still stage 5, matureTree.
    for (const Case& c : std::initializer_list<Case>{{0.99, GardenStage::seed},
                                                      {1.0, GardenStage::wick},
                                                      {2.2, GardenStage::seedling},
                                                      {5.999, GardenStage::matureTree},
                                                      {6.0, GardenStage::oldGrowth},
                                                      {7.0, GardenStage::oldGrowth},
                                                      {-0.5, GardenStage::seed},
                                                      {kNaN, GardenStage::seed}}) {
        SCOPED_TRACE(c.growth);
        EXPECT_EQ(gardenStageForGrowth(c.growth), c.stage);
    }
}

TEST(GardenStages, RawValuesAndWords) {
    const char* words[] = {"seed", "wick", "seedling", "sapling", "young_tree", "mature_tree", "old_growth"};
    for (int raw = 0; raw < 7; ++raw) {
        // Raw values double as indices into kAllGardenStages, so reordering the stages changes
        // both the raw values and the words.
        ASSERT_EQ(gardenStageFromRaw(raw), kAllGardenStages[raw]);
        EXPECT_EQ(localizationWord(kAllGardenStages[raw]), words[raw]);
    }
    EXPECT_FALSE(gardenStageFromRaw(7));
    EXPECT_FALSE(gardenStageFromRaw(-1));
    EXPECT_LT(GardenStage::sapling, GardenStage::youngTree);
}

TEST(GardenStages, StoryStage) {
    EXPECT_EQ(TarnGarden::storyStage(0, 0, 2.7), GardenStage::seedling);
    // The first two arguments are hours and are added: 1.5 + 1.5 = 3 hours, which is growth 1. The
    // third is already a growth.
    EXPECT_EQ(TarnGarden::storyStage(1.5, 1.5, 0), GardenStage::wick);
    EXPECT_EQ(TarnGarden::storyStage(0, 0, 6.99), GardenStage::oldGrowth);
    EXPECT_EQ(TarnGarden::storyStage(0, 0, -2), GardenStage::seed);
    EXPECT_EQ(TarnGarden::storyStage(kNaN, 0, 0), GardenStage::seed);
}

TEST(GardenStages, MascotStageIsCappedAtFour) {
    EXPECT_EQ(TarnGarden::wickStage(150, 0, 0), 3);
    // 250 + 250 = 500 hours is growth 4. The next case has growth 7 and is held at 4.
    EXPECT_EQ(TarnGarden::wickStage(250, 250, 0), 4);
    EXPECT_EQ(TarnGarden::wickStage(10000, 0, 0), 4);
    EXPECT_EQ(TarnGarden::wickStage(0, 0, 3.999), 3);
    EXPECT_EQ(TarnGarden::wickStage(0, 0, 9), 4);
    EXPECT_EQ(TarnGarden::wickStage(-10, 0, -1), 0);
}

TEST(GardenWeather, Dryness) {
    struct Case {
        int dryDays;
        bool wet;
        double hours;
        double dryness;
    };
    // Two dry days cost nothing, ten give 0.5 and forty reach 0.85. Hours take 0.25 off the
    // ten-day value and no more, even at 50000. Forty days stay at 0.85 with the same hours, so
    // that relief cannot be taken off after the cap. Wet weather gives 0 whatever the day count.
    for (const Case& c : std::initializer_list<Case>{{2, false, 0, 0},
                                                      {2, false, 9000, 0},
                                                      {10, false, 0, 0.5},
                                                      {10, false, 4003, 0.25},
                                                      {10, false, 50000, 0.25},
                                                      {40, false, 0, 0.85},
                                                      {40, false, 50000, 0.85},
                                                      {40, true, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.dryDays << " days, " << c.hours << " h");
        EXPECT_NEAR(TarnGarden::dryness(c.dryDays, c.wet, c.hours), c.dryness, 1e-12);
    }
}

TEST(GardenWeather, NamesWetnessAndSceneKind) {
    for (auto w : TarnGarden::kAllWeathers) EXPECT_EQ(TarnGarden::weatherFromString(TarnGarden::toString(w)), w);
    // Names match by exact case.
    EXPECT_FALSE(TarnGarden::weatherFromString("Rain"));
    EXPECT_FALSE(TarnGarden::weatherFromString(""));
    EXPECT_TRUE(TarnGarden::isWet(TarnGarden::Weather::rain));
    EXPECT_TRUE(TarnGarden::isWet(TarnGarden::Weather::snow));
    EXPECT_FALSE(TarnGarden::isWet(TarnGarden::Weather::frost));
    EXPECT_FALSE(TarnGarden::isWet(TarnGarden::Weather::clear));

    using TarnGarden::Weather;
    // Only clear weather turns thirsty, and only above a dryness of 0.02, the limit itself
    // excluded. Rain and frost keep their kind even at 0.5.
    EXPECT_EQ(TarnGarden::weatherKind(Weather::clear, 0.02), GardenWeatherKind::clear);
    EXPECT_EQ(TarnGarden::weatherKind(Weather::clear, 0.021), GardenWeatherKind::thirsty);
    EXPECT_EQ(TarnGarden::weatherKind(Weather::rain, 0.5), GardenWeatherKind::rain);
    EXPECT_EQ(TarnGarden::weatherKind(Weather::snow, 0), GardenWeatherKind::snow);
    EXPECT_EQ(TarnGarden::weatherKind(Weather::frost, 0.5), GardenWeatherKind::frost);
}

TEST(GardenWeather, DayKey) {
    const auto utc = GardenCalendar::inTimeZone("UTC");
    EXPECT_EQ(TarnGarden::dayKey(1772668800 + 3600, utc), "2026-03-05");  // 5 March 2026, 01:00 UTC
    // Late on 4 March in UTC is already 5 March in Tokyo.
    EXPECT_EQ(TarnGarden::dayKey(1772668800 - 3600, GardenCalendar::inTimeZone("Asia/Tokyo")), "2026-03-05");
    // The year is padded to four digits, which keeps day keys in date order when they are compared
    // as text.
    const double year987 = -31007404800.0;  // 1 June 987
    EXPECT_EQ(TarnGarden::dayKey(year987, utc).substr(0, 5), "0987-");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Sunrise and nightfall of the light split, across both clock changes.
TEST(GardenCalendar, NextSixAndTwentyAcrossClockChanges) {
    const auto rome = GardenCalendar::inTimeZone("Europe/Rome");
    const double springMidnight = 1774738800;  // 2026-03-29 00:00 CET
    // The clock skips an hour this night, so 06:00 comes 5 hours after midnight (18000 s), not 6.
    // Adding fixed hours to midnight would miss it.
    EXPECT_EQ(rome.nextTime(springMidnight, 6), 1774756800.0);   // 06:00 CEST
    EXPECT_EQ(rome.nextTime(springMidnight, 20), 1774807200.0);  // 20:00 CEST
    // Asked at exactly 06:00, the calendar must give the next day's 06:00, not the same instant
    // again.
    EXPECT_EQ(rome.nextTime(1774756800.0, 6), 1774756800.0 + 86400) << "strictly after";
    EXPECT_EQ(rome.hour(1774756800.0), 6);
    const double autumnMidnight = 1792879200;  // 2026-10-25 00:00 CEST
    // The repeated hour puts 06:00 7 hours after midnight, or 25200 s.
    EXPECT_EQ(rome.nextTime(autumnMidnight, 6), 1792904400.0);  // 06:00 CET
    // One second before 20:00 still counts as hour 19.
    EXPECT_EQ(GardenCalendar::inTimeZone("UTC").hour(1772668800 + 3600 * 20 - 1), 19);
}

}  // namespace
}  // namespace tarnwick
