#pragma once
// An estimate of the carbon avoided when an old 27-inch iMac serves as a display
// instead of a new 27-inch 5K display being bought: cited figures, the formulas
// over them and one English sentence. Stateless; nothing else calls it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::TarnImpact {

struct Source {
    std::string documentTitle;
    std::string url;
    std::string pageOrTable;
    int64_t year = 0;
    bool operator==(const Source&) const = default;
};

struct Figure {
    std::string id;
    std::string name;
    double value = 0;
    std::string unit;
    Source source;
    std::optional<std::string> notes;
    bool operator==(const Figure&) const = default;
};

struct Price {
    std::string id;
    std::string currencyCode;
    std::string symbol;
    double amount = 0;
    Source source;
    bool operator==(const Price&) const = default;
};

// The cited figures and prices, in their fixed order.
const std::vector<Figure>& figures();
const std::vector<Price>& prices();
// The figure with that id (the formulas read the figures through it).
const Figure& figure(const std::string& id);

// The avoided making and shipping, kg CO2e.
double avoidedManufacture();
// The iMac's extra power over the new display, W.
double extraWatts();
double extraKilowattHours(double hours);
double extraKilowattHoursPerYear(double hoursPerDay);
double extraEmissions(double hours, double gridFactor);
double extraEmissionsPerYear(double hoursPerDay, double gridFactor);
// Never below 0.
double netAvoided(double hours, double gridFactor);
double netAvoidedForCount(int64_t hours, double gridFactor);
// (max(0, v), v) for a year at the US average grid factor.
std::pair<double, double> yearlyNetAvoided(double hoursPerDay = 8);
// kg CO2e per kWh at which the extra electricity eats the whole saving.
double breakEvenGridFactor(double hours);
// (years, hours a year).
std::pair<double, double> breakEvenYears(double hoursPerDay, double gridFactor);
double drivingMiles(double kilograms);

std::string sentence(int64_t label, double avoidedKilograms, double hours);
std::string netAvoidedSentence(int64_t label, double hours, double gridFactor);
std::string yearlyNetAvoidedSentence(int64_t label, double hoursPerDay, double gridFactor);

}  // namespace tarnwick::TarnImpact
