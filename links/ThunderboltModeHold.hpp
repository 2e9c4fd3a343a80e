#pragma once
// Remembers, per USB-C port, how an adapter enters and leaves Thunderbolt mode,
// so that an adapter that keeps dropping out (a plug not pushed home) still
// counts as plugged in for a short while instead of flickering between
// "plugged" and "gone". Plain value, mutated only by its owner.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class ThunderboltModeHold {
public:
    // Port number → link width; 0 (or less) means not in Thunderbolt mode.
    using Widths = std::map<int, int>;

    struct Port {
        int width = 0;                   // last width seen while in Thunderbolt mode
        std::optional<double> lastIn;    // last sample in Thunderbolt mode
        std::optional<double> inSince;   // start of the current stay in Thunderbolt mode
        bool wasIn = false;              // in Thunderbolt mode at the last sample
        std::vector<double> drops;       // samples at which the port left, last 30 s only
        bool reported = false;           // this flapping spell has been reported

        // Left Thunderbolt mode at least 3 times in the last 30 s, unless it is back
        // and has held for 6 s or more.
        bool isFlapping(double now) const;
        int dropsWithin(double now) const;
        bool operator==(const Port&) const = default;
    };

    struct Report {
        int port = 0;
        int drops = 0;
        bool operator==(const Report&) const = default;
    };

    // How long drops are remembered, and the other limits of the rule.
    static constexpr double dropWindowSeconds = 30;
    static constexpr int dropsToHold = 3;
    static constexpr double holdSeconds = 12;
    static constexpr double settledSeconds = 6;

    // Records one sample (times in seconds) and returns the widths to use in its
    // place: the sample, with a port that keeps dropping out put back at its last
    // width. Ports missing from the sample are left as they are.
    Widths update(const Widths& widths, double now);

    // The lowest-numbered flapping port not reported yet (now marked reported), with
    // its drops in the last 30 s.
    std::optional<Report> portsToReport(double now);

    // The log text for a report.
    static std::string describeNotHolding(int port, int drops);
    static std::string describeNotHolding(const Report& report) { return describeNotHolding(report.port, report.drops); }

    const std::map<int, Port>& ports() const { return ports_; }
    bool operator==(const ThunderboltModeHold&) const = default;

private:
    std::map<int, Port> ports_;
};

}  // namespace tarnwick
