/*
 * Turns streamed time into seconds of sunlight and moonlight, and those into tree growth kept in
 * the settings store. Session starts, ticks and ends all lead to credit(), which measures the time
 * since one shared clock, splits it at the day's borders and saves the new totals. The clock runs
 * while at least one session is active, so overlapping sessions do not count the same time twice.
 * Readings combine the stored growth with the growth the light gives, and the feed at the end
 * offers all this to a session without keeping the garden alive.
 */
#include "garden/WickGarden.hpp"

#include <algorithm>
#include <cmath>

#include "garden/NightShift.hpp"
#include "garden/TarnGarden.hpp"
#include "garden/TarnwickTree.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

constexpr double kMinuteSeconds = 60;
// Leaves 15 seconds of slack above the minute that an unforced credit waits for.
constexpr double kLongestGapSeconds = 75;
constexpr double kSeenEpsilon = 0.001;
constexpr int kProgressVersion = 2;

// max(0, x), with NaN counting as 0.
double nonNegative(double x) { return std::isnan(x) || x < 0 ? 0.0 : x; }

// Both kinds of light count alike: 1800 s of each make one hour.
double growthOfSeconds(const WickProgress& light) {
    return TarnwickTree::growthForHours(nonNegative((light.sunlight + light.moonlight) / 3600));
}

}  // namespace

WickGarden::WickGarden(std::shared_ptr<UserDefaults> defaults, GardenCalendar calendar, bool usesAppDefaults,
                       std::shared_ptr<NightShiftCache> night)
    : defaults_(std::move(defaults)),
      calendar_(std::move(calendar)),
      usesAppDefaults_(usesAppDefaults),
      night_(std::move(night)) {
    // Runs last, because it reads the store and flags set by the initialisers above.
    load();
}

std::shared_ptr<WickGarden> WickGarden::makeAppGarden() {
    auto reader = isRunningUnderTestHost() ? unavailableNightShift() : gnomeNightLight();
    auto night = std::make_shared<NightShiftCache>(std::move(reader), uptimeSeconds);
    return std::make_shared<WickGarden>(UserDefaults::standard(), GardenCalendar::current(), true, std::move(night));
}

void WickGarden::load() {
    WickProgress loaded;
    loaded.sunlight = nonNegative(defaults_->doubleForKey(WickKeys::sunlight));
    // Moonlight saved under a progress version below 2 is ignored and starts from 0.
    if (defaults_->integerForKey(WickKeys::progressVersion) >= kProgressVersion)
        loaded.moonlight = nonNegative(defaults_->doubleForKey(WickKeys::moonlight));
    progress.set(loaded);

    if (defaults_->contains(WickKeys::growthSunlight)) {
        growth_ = {nonNegative(defaults_->doubleForKey(WickKeys::growthSunlight)),
                   nonNegative(defaults_->doubleForKey(WickKeys::growthMoonlight))};
    } else {
        // Without separate growth totals, growth starts from the overall light loaded above.
        growth_ = loaded;
    }

    if (defaults_->contains(WickKeys::treeGrowth)) {
        treeGrowth_ = defaults_->doubleForKey(WickKeys::treeGrowth);
    } else {
        // The first start: what has grown so far counts as seen, so the scene's
        // first opening does not replay the whole history.
        treeGrowth_ = growthOfLight();
        if (!(usesAppDefaults_ && isRunningUnderTestHost())) {
            defaults_->set(WickKeys::treeGrowth, treeGrowth_);
            defaults_->set(WickKeys::lastSeenGrowth, treeGrowth_);
        }
    }

    std::optional<GardenWeatherLog> log;
    if (auto data = defaults_->dataForKey(WickKeys::weatherLog)) log = GardenWeatherLog::fromJson(*data);
    // With no log to be had from the store, the garden starts with an empty one.
    weatherLog.set(log.value_or(GardenWeatherLog{}));
}

double WickGarden::growthOfLight() const { return growthOfSeconds(growth_); }

void WickGarden::sessionStarted(const std::string& id, double now, double uptime) {
    // A repeated start for an active id first credits and closes the old run.
    sessionEnded(id, now, uptime);
    // A second session joins the running clock; resetting it here would lose the first one's
    // uncredited time.
    if (activeSessions_.empty()) clock_ = WickSessionClock{now, uptime};
    activeSessions_.insert(id);
}

void WickGarden::sessionEnded(const std::string& id, double now, double uptime) {
    // An unknown or already ended id changes nothing, so a repeated end credits nothing.
    if (!activeSessions_.contains(id)) return;
    credit(now, true, uptime);
    activeSessions_.erase(id);
    if (activeSessions_.empty()) clock_.reset();
}

void WickGarden::sessionTicked(const std::string& id, double now, double uptime) {
    if (activeSessions_.contains(id)) credit(now, false, uptime);
}

void WickGarden::credit(double now, bool forced, double uptime) {
    if (!clock_) return;
    const double wall = now - clock_->lastDate;
    // Returns without moving the clock, so short ticks add up until a minute has passed.
    if (!forced && wall < kMinuteSeconds) return;
    const double up = uptime - clock_->lastUptime;
    // The clock moves on before the checks, so refused time is dropped too.
    clock_ = WickSessionClock{now, uptime};
    // Written as negations so that NaN is refused too. Both clocks must agree that the gap is
    // short: 200 s of wall time with 5 s of uptime is dropped.
    if (!(wall <= kLongestGapSeconds) || !(up <= kLongestGapSeconds)) return;
    // The smaller span counts: 70 s on the wall and 61 s of uptime credit 61.
    const double delta = std::min(wall, up);
    if (!(delta > 0)) return;

    const WickProgress old = progress.get();
    const WickProgress updated = splitIntoLight(now - delta, now, old, now);
    if (updated == old) return;
    // Growth takes the gain rather than the new total, as the two sums may have started from
    // different values.
    growth_.sunlight += std::max(0.0, updated.sunlight - old.sunlight);
    growth_.moonlight += std::max(0.0, updated.moonlight - old.moonlight);
    const double g = std::clamp(growthOfLight(), 0.0, 7.0);
    // The stored growth moves upwards only, so a lower value computed from the light leaves it as
    // it is.
    if (g > treeGrowth_) {
        treeGrowth_ = g;
        defaults_->set(WickKeys::treeGrowth, g);
    }
    progress.set(updated);
    store(updated);
}

void WickGarden::store(const WickProgress& p) {
    defaults_->set(WickKeys::sunlight, p.sunlight);
    defaults_->set(WickKeys::moonlight, p.moonlight);
    defaults_->set(WickKeys::progressVersion, kProgressVersion);
    defaults_->set(WickKeys::growthSunlight, growth_.sunlight);
    defaults_->set(WickKeys::growthMoonlight, growth_.moonlight);
}

// No part crosses 06:00 or 20:00, and each part is judged once, at its start.
WickProgress WickGarden::splitIntoLight(double start, double end, WickProgress copy, double now) const {
    double cur = start;
    while (cur < end) {
        // Each pass ends at the nearest border: 05:59:30 to 06:00:30 becomes two parts of 30 s.
        // Without a next time, `end` stands in.
        const double sunrise = calendar_.nextTime(cur, 6).value_or(end);
        const double nightfall = calendar_.nextTime(cur, 20).value_or(end);
        const double h = std::min({sunrise, nightfall, end});
        // Stops the loop if a border does not lie after `cur`; otherwise it would spin forever.
        if (!(h > cur)) break;
        (isNight(cur, now) ? copy.moonlight : copy.sunlight) += h - cur;
        cur = h;
    }
    return copy;
}

bool WickGarden::isNight(double moment, double now) const {
    // Without a night cache the calendar's hour decides alone.
    return night_ ? night_->isNight(moment, calendar_, now) : isNightByHour(moment, calendar_);
}

std::optional<std::pair<double, double>> WickGarden::growthSinceLastSeen(std::optional<int64_t> stageOverride) {
    // These two exits come before the write below, so an override or a test run does not mark
    // growth as seen.
    if (stageOverride) return std::nullopt;
    if (usesAppDefaults_ && isRunningUnderTestHost()) return std::nullopt;
    const double last = defaults_->doubleForKey(WickKeys::lastSeenGrowth);
    const double current = std::max(treeGrowth_, growthOfLight());
    // A gain under 0.001 is left unrecorded, so small gains add up to a later replay. NaN also
    // ends here.
    if (!(current - last >= kSeenEpsilon)) return std::nullopt;
    defaults_->set(WickKeys::lastSeenGrowth, current);
    return std::make_pair(last, current);
}

GardenReading WickGarden::reading(double now, std::optional<int64_t> stageOverride) const {
    GardenReading r;
    r.night = isNight(now, now);
    // An override outside 0 to 4 is ignored and the real reading follows.
    if (stageOverride && *stageOverride >= 0 && *stageOverride <= 4) return applyWickStageOverride(r, stageOverride);
    r.wickStage = TarnGarden::wickStage(growth_.sunlight / 3600, growth_.moonlight / 3600, treeGrowth_);
    const double fromLight = growthOfLight();
    // std::max would return a NaN first argument, so that case is taken out beforehand.
    const double wire = std::isnan(treeGrowth_) ? fromLight : std::max(treeGrowth_, fromLight);
    // Capped at 7 and rounded to thousandths: 3.14159 becomes 3.142.
    r.treeGrowth = std::max(0.0, std::round(std::min(wire, 7.0) * 1000) / 1000);
    return r;
}

GardenTime GardenTime::system() { return GardenTime{wallClockSeconds, uptimeSeconds}; }

GardenFeed makeGardenFeed(std::weak_ptr<WickGarden> garden, GardenTime time,
                          std::function<std::optional<int64_t>()> stageOverride) {
    GardenFeed feed;
    feed.reading = [garden, time, stageOverride] {
        // The lock keeps the garden alive for the length of this call.
        auto g = garden.lock();
        if (!g) return GardenReading{};
        return g->reading(time.date(), stageOverride ? stageOverride() : std::nullopt);
    };
    using Step = void (WickGarden::*)(const std::string&, double, double);
    // One wrapper serves all three steps, since they share a signature; both clocks are read at
    // the moment of the call.
    auto call = [garden, time](Step step) {
        return [garden, time, step](const std::string& id) {
            if (auto g = garden.lock()) ((*g).*step)(id, time.date(), time.uptime());
        };
    };
    feed.sessionStarted = call(&WickGarden::sessionStarted);
    feed.sessionTicked = call(&WickGarden::sessionTicked);
    feed.sessionEnded = call(&WickGarden::sessionEnded);
    return feed;
}

}  // namespace tarnwick
