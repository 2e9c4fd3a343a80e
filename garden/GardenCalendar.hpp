#pragma once
// The calendar in which the garden reads hours and days: a time zone (the
// system's by default) over the Gregorian calendar. Dates are seconds since
// 1970-01-01 UTC. Safe to use from any thread.

#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class GardenCalendar {
public:
    // The system's current time zone.
    static GardenCalendar current();
    // A named time zone ("UTC", "Europe/Rome"); an unknown name reads as GMT.
    static GardenCalendar inTimeZone(const std::string& zoneId);

    struct Day {
        int year = 0;
        int month = 0;
        int day = 0;
    };

    // The hour (0...23) of a date.
    int hour(double date) const;
    // The minute (0...59) of a date.
    int minute(double date) const;
    Day day(double date) const;
    // The first date strictly after `after` whose local time reads hour:00:00;
    // of a repeated local time, the first. Nothing when the search fails.
    std::optional<double> nextTime(double after, int hour) const;

    ~GardenCalendar();
    GardenCalendar(const GardenCalendar&);
    GardenCalendar& operator=(const GardenCalendar&);
    GardenCalendar(GardenCalendar&&) noexcept;
    GardenCalendar& operator=(GardenCalendar&&) noexcept;

private:
    struct Impl;
    explicit GardenCalendar(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

}  // namespace tarnwick
