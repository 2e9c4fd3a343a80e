// The impact estimate's figures, formulas and sentence.

#include <gtest/gtest.h>

#include <cmath>

#include "garden/TarnImpact.hpp"

namespace tarnwick {
namespace {

// Pins the estimate from its source figures to the sentence shown to the reader. The formulas take
// the emissions avoided by not making and shipping a new display, then subtract those of the
// iMac's extra electricity over the hours used. The net figures stop at zero, and the sentence
// functions round the result and put it into fixed wording. A changed figure or price will
// therefore break expected numbers further down.
TEST(TarnImpact, FiguresAndPricesInTheirOrder) {
    const char* ids[] = {"studio-display-lifecycle-co2e", "studio-display-production-share",
                         "studio-display-transport-share", "studio-display-on-power", "imac-2015-idle-power",
                         "imac-2015-weight", "us-average-grid-factor", "passenger-vehicle-per-mile"};
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(TarnImpact::figures().size(), std::size(ids));
    for (size_t i = 0; i < std::size(ids); ++i) {
        const auto& f = TarnImpact::figures()[i];
        EXPECT_EQ(f.id, ids[i]);
        EXPECT_FALSE(f.source.documentTitle.empty() || f.source.url.empty() || f.source.pageOrTable.empty()) << f.id;
        EXPECT_TRUE(f.notes) << f.id;
    }
    EXPECT_EQ(TarnImpact::figure("imac-2015-weight").value, 9.54);
    EXPECT_EQ(TarnImpact::figure("us-average-grid-factor").source.year, 2024);
    ASSERT_EQ(TarnImpact::prices().size(), 3u);
    EXPECT_EQ(TarnImpact::prices()[1].currencyCode, "GBP");
    EXPECT_EQ(TarnImpact::prices()[1].symbol, "£");
    EXPECT_EQ(TarnImpact::prices()[2].amount, 1749);
}

TEST(TarnImpact, Formulas) {
    EXPECT_NEAR(TarnImpact::avoidedManufacture(), 233.92, 1e-9);
    EXPECT_NEAR(TarnImpact::extraWatts(), 29.8, 1e-9);
    // 29.8 W over 100 hours is 2.98 kWh; at 0.5 kg per kWh that becomes the 1.49 kg below.
    EXPECT_NEAR(TarnImpact::extraKilowattHours(100), 2.98, 1e-9);
    EXPECT_NEAR(TarnImpact::extraKilowattHoursPerYear(8), 0.0298 * 8 * 365, 1e-9);
    EXPECT_NEAR(TarnImpact::extraEmissions(100, 0.5), 1.49, 1e-9);
    EXPECT_NEAR(TarnImpact::extraEmissionsPerYear(8, 0.38), 0.38 * 0.0298 * 2920, 1e-9);
    EXPECT_NEAR(TarnImpact::netAvoided(0, 0.38), 233.92, 1e-9);
    EXPECT_NEAR(TarnImpact::netAvoided(20000, 0.38), 233.92 - 0.38 * 0.0298 * 20000, 1e-9);
    // Each hour costs 0.38 * 0.0298 = 0.011324 kg. After 20656 hours 0.011456 kg is left, enough
    // for one more hour, and at 20658 the result would drop below zero and is held at 0.
    EXPECT_NEAR(TarnImpact::netAvoided(20656, 0.38), 0.011456, 1e-9);
    EXPECT_NEAR(TarnImpact::netAvoided(20657, 0.38), 0.000132, 1e-9);
    EXPECT_EQ(TarnImpact::netAvoided(20658, 0.38), 0);
    EXPECT_EQ(TarnImpact::netAvoided(1e6, 0.38), 0) << "never negative";
    EXPECT_EQ(TarnImpact::netAvoidedForCount(1000000, 0.38), 0);
    EXPECT_NEAR(TarnImpact::netAvoidedForCount(100, 0.38), TarnImpact::netAvoided(100, 0.38), 1e-12);

    // The pair holds the value held at zero and the raw one. By default they agree: 233.92 less
    // 2920 hours at 0.011324 kg is about 200.85.
    auto [clamped, v] = TarnImpact::yearlyNetAvoided();
    EXPECT_NEAR(v, 200.85, 0.01);
    EXPECT_EQ(clamped, v);
    // The argument is hours per day, so 240 makes 87600 hours a year, far beyond break-even; only
    // the raw value shows the deficit.
    auto [none, negative] = TarnImpact::yearlyNetAvoided(24 * 10);
    EXPECT_EQ(none, 0);
    EXPECT_LT(negative, 0);

    // With no hours there is no extra electricity to weigh against the saving, so break-even is
    // infinite rather than a division by zero.
    EXPECT_TRUE(std::isinf(TarnImpact::breakEvenGridFactor(0)));
    EXPECT_NEAR(TarnImpact::breakEvenGridFactor(1000), 233.92 / 29.8, 1e-9);
    auto [years, hoursPerYear] = TarnImpact::breakEvenYears(8, 0.38);
    // 233.92 kg at 0.011324 kg an hour lasts about 20657 hours, or some 7.07 years of 2920 hours.
    EXPECT_NEAR(years, 233.92 / (0.38 * 0.0298) / 2920, 1e-9);
    EXPECT_EQ(hoursPerYear, 2920);
    EXPECT_TRUE(std::isinf(TarnImpact::breakEvenYears(0, 0.38).first));
    EXPECT_TRUE(std::isinf(TarnImpact::breakEvenYears(8, 0).first));
    EXPECT_NEAR(TarnImpact::drivingMiles(39.3), 100, 1e-9);
}

TEST(TarnImpact, Sentence) {
    // Kilograms are rounded to whole numbers, 200.5 becoming 201, while hours keep their fraction
    // only when they have one: 2920 but 2.5. The first argument closes the sentence.
    EXPECT_EQ(TarnImpact::sentence(3, 200.5, 2920),
              "Estimated ~201 kg CO2e avoided, compared with buying a new 27-inch 5K display (making and shipping, "
              "minus the iMac's extra electricity at 2920 hours on the US average grid, 3).");
    EXPECT_EQ(TarnImpact::sentence(1, 233.92, 2.5),
              "Estimated ~234 kg CO2e avoided, compared with buying a new 27-inch 5K display (making and shipping, "
              "minus the iMac's extra electricity at 2.5 hours on the US average grid, 1).");
    // The sentence does not hold its input at zero; that is left to the net functions.
    EXPECT_EQ(TarnImpact::sentence(2, -0.5, 0).substr(0, 15), "Estimated ~-1 k") << "halves away from zero";
    EXPECT_EQ(TarnImpact::yearlyNetAvoidedSentence(4, 8, 0.38),
              "Estimated ~201 kg CO2e avoided, compared with buying a new 27-inch 5K display (making and shipping, "
              "minus the iMac's extra electricity at 2920 hours on the US average grid, 4).");
    EXPECT_EQ(TarnImpact::netAvoidedSentence(5, 2.5, 0.38), TarnImpact::sentence(5, TarnImpact::netAvoided(2.5, 0.38), 2.5));
}

}  // namespace
}  // namespace tarnwick
