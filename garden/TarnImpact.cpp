/*
 * Estimates the carbon saved by keeping an old machine as a display, from a table of cited
 * figures. The formulas look their figures up by id through figure() on each call, so editing a
 * table value changes the results, and a renamed id must be renamed in its lookups too. Hours
 * times the extra power give kilowatt-hours, the grid factor turns those into kilograms, and these
 * are taken off the one-time saving from making and shipping. The sentence functions put the
 * outcome into words.
 */
#include "garden/TarnImpact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarnwick::TarnImpact {

namespace {

// figures() copies these sources on its first call, so that call has to come after this file's
// static initialisation, not from another file's static initialiser.
const Source kStudioDisplayCarbon{"Apple Studio Display Product Environmental Report",
                                  "https://www.apple.com/environment/", "Page 1, Carbon Footprint", 2022};
const Source kStudioDisplayEnergy{"Apple Studio Display Product Environmental Report",
                                  "https://www.apple.com/environment/", "Page 3, Energy consumption", 2022};
const Source kIMacEnergy{"Apple 27-inch iMac with Retina 5K display Product Environmental Report",
                         "https://www.apple.com/environment/", "Page 2, Energy Efficiency", 2015};
const Source kIMacSpecs{"iMac (Retina 5K, 27-inch, Late 2015) - Technical Specifications",
                        "https://support.apple.com/specs", "Size and Weight", 2015};
constexpr const char* kEpaUrl = "https://www.epa.gov/energy/greenhouse-gas-equivalencies-calculator-calculations-and-references";
const std::string kEpaTitle = "EPA Greenhouse Gas Equivalencies Calculator - Calculations and References";

// Shared by the yearly formulas and breakEvenYears(), so that they agree on the length of a year;
// leap days are not counted.
constexpr double kHoursPerYearFactor = 365;

double value(const char* id) { return figure(id).value; }
double lifecycle() { return value("studio-display-lifecycle-co2e"); }
double gridFactorFigure() { return value("us-average-grid-factor"); }
// The grid factor is per kilowatt-hour, so the watts are scaled here: 29.8 W becomes 0.0298 kW.
double extraKilowatts() { return extraWatts() / 1000; }

}  // namespace

const std::vector<Figure>& figures() {
    // Built once on the first call and kept until exit, so the references figure() hands out stay
    // valid.
    static const std::vector<Figure> all{
        {"studio-display-lifecycle-co2e", "Studio Display life cycle footprint", 544, "kg CO2e", kStudioDisplayCarbon,
         "U.S. configuration with tilt-adjustable stand."},
        {"studio-display-production-share", "Studio Display production share", 0.38, "ratio", kStudioDisplayCarbon,
         "38% of total 544 kg CO2e (~206.7 kg CO2e)."},
        {"studio-display-transport-share", "Studio Display transport share", 0.05, "ratio", kStudioDisplayCarbon,
         "5% of total 544 kg CO2e (~27.2 kg CO2e)."},
        {"studio-display-on-power", "Studio Display on-mode power", 30.7, "W", kStudioDisplayEnergy,
         "ENERGY STAR test conditions, auto-brightness off, no host charging."},
        {"imac-2015-idle-power", "2015 27-inch iMac display-on idle power", 60.5, "W", kIMacEnergy,
         "Tested at 115V, full display brightness, system idle."},
        {"imac-2015-weight", "2015 27-inch iMac weight", 9.54, "kg", kIMacSpecs,
         "21.0 pounds (9.54 kg); desktop mains-powered, no integrated rechargeable battery."},
        {"us-average-grid-factor", "US average electricity grid factor", 0.38, "kg CO2e/kWh",
         Source{kEpaTitle, kEpaUrl, "Electricity Reductions (Kilowatt-Hours)", 2024},
         "National average annual electricity emission factor from EPA eGRID dataset."},
        {"passenger-vehicle-per-mile", "Average passenger vehicle emissions per mile", 0.393, "kg CO2e/mile",
         Source{kEpaTitle, kEpaUrl, "Miles Driven by the Average Gasoline-Powered Passenger Vehicle", 2024},
         "Based on 22.8 mpg and 8.89 kg CO2/gallon combustion plus GHG adjustments."},
    };
    return all;
}

const std::vector<Price>& prices() {
    // A separate table that figure() does not search: asking it for a price id throws.
    static const std::vector<Price> all{
        {"price-studio-display-usd", "USD", "$", 1599,
         Source{"Buy Studio Display - Apple", "https://www.apple.com/shop/buy-mac/apple-studio-display",
                "Standard glass, tilt-adjustable stand", 2026}},
        {"price-studio-display-gbp", "GBP", "£", 1499,
         Source{"Studio Display - Apple (UK)", "https://www.apple.com/uk/shop/buy-mac/apple-studio-display",
                "Standard glass, tilt-adjustable stand", 2026}},
        {"price-studio-display-eur", "EUR", "€", 1749,
         Source{"Studio Display kaufen - Apple (DE)", "https://www.apple.com/de/shop/buy-mac/apple-studio-display",
                "Standardglas, Neigungsverstellbarer Standfuss (inkl. MwSt.)", 2026}},
    };
    return all;
}

const Figure& figure(const std::string& id) {
    const auto& all = figures();
    auto it = std::find_if(all.begin(), all.end(), [&](const Figure& f) { return f.id == id; });
    // Throwing keeps a mistyped id from slipping into an estimate as a zero.
    if (it == all.end()) throw std::out_of_range("no impact figure " + id);
    return *it;
}

double avoidedManufacture() {
    // Both shares are fractions of the life cycle total: 544 * (0.38 + 0.05) = 233.92 kg. Running
    // the new display is left out here, since extraWatts() already takes the difference in power.
    return lifecycle() * (value("studio-display-production-share") + value("studio-display-transport-share"));
}

// 60.5 - 30.7 = 29.8 W.
double extraWatts() { return value("imac-2015-idle-power") - value("studio-display-on-power"); }

double extraKilowattHours(double hours) { return hours * extraKilowatts(); }

// Eight hours a day give 0.0298 * 8 * 365, about 87 kWh.
double extraKilowattHoursPerYear(double hoursPerDay) { return extraKilowatts() * hoursPerDay * kHoursPerYearFactor; }

double extraEmissions(double hours, double gridFactor) { return gridFactor * hours * extraKilowatts(); }

double extraEmissionsPerYear(double hoursPerDay, double gridFactor) {
    return gridFactor * extraKilowatts() * hoursPerDay * kHoursPerYearFactor;
}

double netAvoided(double hours, double gridFactor) {
    // The saving is made once while the electricity adds up: at a factor of 0.38, 2920 hours leave
    // about 200.9 kg, and from about 20,657 hours on the result is 0. With 0.0 as the first
    // argument, std::max also turns a NaN into 0.
    return std::max(0.0, avoidedManufacture() - gridFactor * extraKilowatts() * hours);
}

double netAvoidedForCount(int64_t hours, double gridFactor) {
    return std::max(0.0, avoidedManufacture() - gridFactor * extraKilowatts() * static_cast<double>(hours));
}

std::pair<double, double> yearlyNetAvoided(double hoursPerDay) {
    // The unclamped value is returned as well, so a caller can tell a net loss from a plain 0. At
    // the present figures even 24 hours a day leave about 134.7 kg.
    const double v =
        avoidedManufacture() - gridFactorFigure() * extraKilowatts() * kHoursPerYearFactor * hoursPerDay;
    return {std::max(0.0, v), v};
}

double breakEvenGridFactor(double hours) {
    const double kwh = hours * extraKilowatts();
    // Without extra electricity no grid factor can use up the saving, hence infinity; the negated
    // test catches NaN too. For 10,000 hours, 233.92 / 298 gives about 0.785.
    if (!(kwh > 0)) return std::numeric_limits<double>::infinity();
    return avoidedManufacture() / kwh;
}

std::pair<double, double> breakEvenYears(double hoursPerDay, double gridFactor) {
    const double hoursPerYear = hoursPerDay * kHoursPerYearFactor;
    const double perHour = gridFactor * extraKilowatts();
    // The hours a year are still returned when there is no break-even point.
    if (!(hoursPerDay > 0) || !(perHour > 0)) return {std::numeric_limits<double>::infinity(), hoursPerYear};
    // Dividing by the kilograms per hour gives hours, then by the hours a year gives years: at 8
    // hours a day and 0.38, about 20,657 / 2920 = 7.07.
    return {avoidedManufacture() / perHour / hoursPerYear, hoursPerYear};
}

double drivingMiles(double kilograms) {
    const double perMile = value("passenger-vehicle-per-mile");
    return perMile > 0 ? kilograms / perMile : 0;
}

std::string sentence(int64_t label, double avoidedKilograms, double hours) {
    // Rounds halves away from zero; the kilograms must be finite and fit a long long for the
    // result to mean anything.
    const long long kilograms = std::llround(avoidedKilograms);
    // Whole hours print without a decimal, as 2920, and others with one, so 12.34 becomes 12.3.
    const std::string hoursText =
        hours == std::trunc(hours) ? fmt::format("{:.0f}", hours) : fmt::format("{:.1f}", hours);
    return fmt::format(
        "Estimated ~{} kg CO2e avoided, compared with buying a new 27-inch 5K display (making and shipping, minus "
        "the iMac's extra electricity at {} hours on the US average grid, {}).",
        kilograms, hoursText, label);
}

std::string netAvoidedSentence(int64_t label, double hours, double gridFactor) {
    return sentence(label, netAvoided(hours, gridFactor), hours);
}

std::string yearlyNetAvoidedSentence(int64_t label, double hoursPerDay, double gridFactor) {
    // The sentence therefore states the year's total: 8 hours a day read as 2920 hours.
    const double hours = hoursPerDay * kHoursPerYearFactor;
    return sentence(label, netAvoided(hours, gridFactor), hours);
}

}  // namespace tarnwick::TarnImpact
