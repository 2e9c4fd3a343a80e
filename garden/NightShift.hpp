#pragma once
// Night for the garden: the desktop's night light status where it reports one,
// else the hour rule (before 06:00 or from 20:00 on).
//
// NightShiftCache may be used from any thread: one lock guards its items and is
// held while the platform status is read, which happens at most once per 30
// seconds of uptime. The app owns one cache and hands it to every user.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

class GardenCalendar;

enum class NightShiftStatus { day, night, unavailable };

// Reads the platform's status; called with the cache's lock held.
using NightShiftReader = std::function<NightShiftStatus()>;

// The stand-in for a desktop without a night light: always unavailable.
NightShiftReader unavailableNightShift();

// What GNOME's colour daemon publishes of its night light.
struct GnomeNightLightProperties {
    std::optional<bool> nightLightActive;
    std::optional<bool> disabledUntilTomorrow;
    std::optional<double> sunrise;  // hours of the day; 0 or less when unknown
    std::optional<double> sunset;
};
// Night while the night light is on; day while it is off and follows a known
// sunset and sunrise; unavailable without the service, while it is switched off
// until tomorrow, or without a sun schedule.
NightShiftStatus nightShiftStatus(const GnomeNightLightProperties& properties);
// GNOME's night light on the session bus (or the bus at `address`). Reports
// unavailable when there is no bus or no colour daemon.
NightShiftReader gnomeNightLight(std::optional<std::string> address = std::nullopt);

class NightShiftCache {
public:
    // `uptime` gives the present uptime in seconds (the monotonic clock).
    NightShiftCache(NightShiftReader reader, std::function<double()> uptime);

    struct Known {
        bool night = false;
        double since = 0;  // the date the status was first seen
    };
    // The cached status, read afresh when the last read is 30 s of uptime old
    // (or the uptime went back); nothing while the status is unavailable.
    std::optional<Known> status(double now, double uptime);

    // Whether a moment counts as night: the night light's answer for moments from
    // two minutes before its status was first seen up to two minutes after now,
    // else the moment's hour in the calendar.
    bool isNight(double moment, const GardenCalendar& calendar, double now);

private:
    NightShiftReader reader_;
    std::function<double()> uptime_;
    std::mutex mutex_;
    double lastCheck_ = 0;                    // guarded by mutex_
    std::optional<NightShiftStatus> status_;  // guarded by mutex_; none: never read
    double since_ = 0;                        // guarded by mutex_
};

// The hour rule: before 06:00 or from 20:00 on.
bool isNightByHour(double moment, const GardenCalendar& calendar);

}  // namespace tarnwick
