/*
 * Decides whether a moment is night from a cached platform status, and falls back on the calendar
 * hour where that status is unavailable or does not reach the moment.
 */
#include "garden/NightShift.hpp"

#include "garden/GardenCalendar.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick {

namespace {
constexpr double kRecheckSeconds = 30;
constexpr double kTrustMarginSeconds = 120;
}  // namespace

NightShiftReader unavailableNightShift() {
    return [] { return NightShiftStatus::unavailable; };
}

NightShiftStatus nightShiftStatus(const GnomeNightLightProperties& p) {
    // An empty nightLightActive returns here, which is what makes the dereference below valid.
    if (!p.nightLightActive || p.disabledUntilTomorrow.value_or(false)) return NightShiftStatus::unavailable;
    if (*p.nightLightActive) return NightShiftStatus::night;
    const bool followsSun = p.sunrise.value_or(0) > 0 && p.sunset.value_or(0) > 0;
    return followsSun ? NightShiftStatus::day : NightShiftStatus::unavailable;
}

NightShiftCache::NightShiftCache(NightShiftReader reader, std::function<double()> uptime)
    : reader_(std::move(reader)), uptime_(std::move(uptime)) {}

std::optional<NightShiftCache::Known> NightShiftCache::status(double now, double uptime) {
    std::lock_guard lock(mutex_);
    const double age = uptime - lastCheck_;
    // Negating the range test makes a negative or NaN age count as stale too; an age of exactly 30
    // reads again.
    if (!status_ || !(age >= 0 && age < kRecheckSeconds)) {
        const NightShiftStatus fresh = reader_ ? reader_() : NightShiftStatus::unavailable;
        // Only a change of status moves since_; an equal reading keeps the earlier date, so the
        // span isNight() answers for keeps growing.
        if (!status_ || *status_ != fresh) since_ = now;
        lastCheck_ = uptime;
        status_ = fresh;
    }
    if (*status_ == NightShiftStatus::unavailable) return std::nullopt;
    return Known{*status_ == NightShiftStatus::night, since_};
}

bool isNightByHour(double moment, const GardenCalendar& calendar) { return isNightHour(calendar.hour(moment)); }

bool NightShiftCache::isNight(double moment, const GardenCalendar& calendar, double now) {
    if (moment <= now + kTrustMarginSeconds) {
        // With since at 1000 and now at 1500, moments from 880 to 1620 take the cached answer;
        // others go by the hour.
        if (auto known = status(now, uptime_ ? uptime_() : 0); known && moment >= known->since - kTrustMarginSeconds)
            return known->night;
    }
    return isNightByHour(moment, calendar);
}

}  // namespace tarnwick
