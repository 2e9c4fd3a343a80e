#include "garden/GardenCalendar.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <mutex>

namespace tarnwick {

// One ICU calendar behind a lock: ICU calendars keep the time they were last
// set to, so every read sets it afresh.
struct GardenCalendar::Impl {
    mutable std::mutex mutex;
    std::unique_ptr<icu::Calendar> calendar;

    explicit Impl(icu::TimeZone* zone) {
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(zone, status);  // adopts the zone
        if (U_FAILURE(status)) calendar.reset();
        if (calendar) {
            calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
            calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        }
    }
};

GardenCalendar::GardenCalendar(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
GardenCalendar::~GardenCalendar() = default;
GardenCalendar::GardenCalendar(const GardenCalendar&) = default;
GardenCalendar& GardenCalendar::operator=(const GardenCalendar&) = default;
GardenCalendar::GardenCalendar(GardenCalendar&&) noexcept = default;
GardenCalendar& GardenCalendar::operator=(GardenCalendar&&) noexcept = default;

GardenCalendar GardenCalendar::current() { return GardenCalendar(std::make_shared<Impl>(icu::TimeZone::createDefault())); }

GardenCalendar GardenCalendar::inTimeZone(const std::string& zoneId) {
    return GardenCalendar(std::make_shared<Impl>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId))));
}

namespace {

constexpr double kMillis = 1000.0;

int field(icu::Calendar& calendar, double date, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date * kMillis, status);
    int value = calendar.get(which, status);
    return U_FAILURE(status) ? 0 : value;
}

}  // namespace

int GardenCalendar::hour(double date) const {
    if (!impl_->calendar || !std::isfinite(date)) return 0;
    std::lock_guard lock(impl_->mutex);
    return field(*impl_->calendar, date, UCAL_HOUR_OF_DAY);
}

int GardenCalendar::minute(double date) const {
    if (!impl_->calendar || !std::isfinite(date)) return 0;
    std::lock_guard lock(impl_->mutex);
    return field(*impl_->calendar, date, UCAL_MINUTE);
}

GardenCalendar::Day GardenCalendar::day(double date) const {
    if (!impl_->calendar || !std::isfinite(date)) return {};
    std::lock_guard lock(impl_->mutex);
    auto& c = *impl_->calendar;
    Day d;
    d.year = field(c, date, UCAL_EXTENDED_YEAR);
    d.month = field(c, date, UCAL_MONTH) + 1;
    d.day = field(c, date, UCAL_DATE);
    return d;
}

std::optional<double> GardenCalendar::nextTime(double after, int hour) const {
    if (!impl_->calendar || !std::isfinite(after)) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    auto& c = *impl_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    c.setTime(after * kMillis, status);
    // Today's hour:00:00, then the following days' until one lies after `after`
    // and reads that hour (a day whose hour is skipped is passed over).
    for (int dayOffset = 0; dayOffset < 4 && U_SUCCESS(status); ++dayOffset) {
        c.setTime(after * kMillis, status);
        c.add(UCAL_DATE, dayOffset, status);
        c.set(UCAL_HOUR_OF_DAY, hour);
        c.set(UCAL_MINUTE, 0);
        c.set(UCAL_SECOND, 0);
        c.set(UCAL_MILLISECOND, 0);
        double candidate = c.getTime(status) / kMillis;
        if (U_FAILURE(status)) break;
        if (candidate > after && c.get(UCAL_HOUR_OF_DAY, status) == hour) return candidate;
    }
    return std::nullopt;
}

}  // namespace tarnwick
