#pragma once
// The mascot garden's model: every streamed second is credited as sunlight by
// day or moonlight by night, and the hours of light grow the tree along the
// 0...7 growth scale. Totals, tree growth and the weather log live in the
// settings store and survive restarts; no operation ever lowers them.
//
// Used on the main thread (the session's start, tick and end, the windows).
// Night is judged through the shared NightShiftCache, which any thread may use.
// The app owns one WickGarden for the process and hands the session a
// GardenFeed: the session never sees this header.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "garden/GardenCalendar.hpp"
#include "garden/GardenWeatherLog.hpp"
#include "platform/Published.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick {

class NightShiftCache;
class UserDefaults;

struct WickProgress {
    double sunlight = 0;   // seconds
    double moonlight = 0;  // seconds
    bool operator==(const WickProgress&) const = default;
};

struct WickSessionClock {
    double lastDate = 0;    // wall clock, seconds since 1970
    double lastUptime = 0;  // monotonic uptime, seconds
};

namespace WickKeys {
inline constexpr const char* sunlight = "app.tarnwick.preferences.wick.sunlightSeconds";
inline constexpr const char* moonlight = "app.tarnwick.preferences.wick.moonlightSeconds";
inline constexpr const char* progressVersion = "app.tarnwick.preferences.wick.progressVersion";
inline constexpr const char* growthSunlight = "app.tarnwick.preferences.garden.sunlightSeconds";
inline constexpr const char* growthMoonlight = "app.tarnwick.preferences.garden.moonlightSeconds";
inline constexpr const char* treeGrowth = "app.tarnwick.preferences.garden.treeGrowth";
inline constexpr const char* lastSeenGrowth = "app.tarnwick.preferences.garden.lastSeenGrowth";
inline constexpr const char* weatherLog = "app.tarnwick.preferences.garden.weatherLog";
}  // namespace WickKeys

class WickGarden {
public:
    // Loads the model from `defaults`. `usesAppDefaults` is true for the app's own
    // store: under a test host that store is then never written at load.
    WickGarden(std::shared_ptr<UserDefaults> defaults, GardenCalendar calendar, bool usesAppDefaults,
               std::shared_ptr<NightShiftCache> night);
    // The app's garden: the app's settings store, the current calendar and GNOME's
    // night light (the unavailable stand-in under a test host). The app makes
    // one and keeps it for the life of the process.
    static std::shared_ptr<WickGarden> makeAppGarden();

    // A session's first encoded frame: credits and closes the same id first when
    // it is still active, then starts (or joins) the one garden clock.
    void sessionStarted(const std::string& id, double now, double uptime);
    // Credits the time so far (forced) and stops crediting for the id.
    void sessionEnded(const std::string& id, double now, double uptime);
    // The session's one-second tick: credits only while the id is active.
    void sessionTicked(const std::string& id, double now, double uptime);
    // Credits the time since the last credit: at least a minute of it unless
    // forced; gaps above 75 s (sleep, stalled timer, clock jump) are dropped.
    void credit(double now, bool forced, double uptime);

    // Whether a moment counts as night in the garden's calendar.
    bool isNight(double moment, double now) const;
    // The growth to replay when the garden scene opens, recorded as seen.
    std::optional<std::pair<double, double>> growthSinceLastSeen(std::optional<int64_t> stageOverride);
    // The hello's and heartbeat's garden fields at `now`.
    GardenReading reading(double now, std::optional<int64_t> stageOverride) const;

    Published<WickProgress> progress;
    Published<GardenWeatherLog> weatherLog;

    double treeGrowth() const { return treeGrowth_; }
    const WickProgress& growth() const { return growth_; }
    bool isCrediting(const std::string& id) const { return activeSessions_.contains(id); }
    const std::optional<WickSessionClock>& clock() const { return clock_; }

private:
    void load();
    WickProgress splitIntoLight(double start, double end, WickProgress copy, double now) const;
    double growthOfLight() const;
    void store(const WickProgress& newProgress);

    std::shared_ptr<UserDefaults> defaults_;
    GardenCalendar calendar_;
    bool usesAppDefaults_;
    std::shared_ptr<NightShiftCache> night_;
    double treeGrowth_ = 0;
    WickProgress growth_;
    std::set<std::string> activeSessions_;
    std::optional<WickSessionClock> clock_;
};

// Where the garden reads the time: the wall clock and the monotonic uptime.
struct GardenTime {
    std::function<double()> date;
    std::function<double()> uptime;
    // The process's clocks.
    static GardenTime system();
};

// What the session needs of the garden, as closures the app fills: the hello's
// and heartbeat's fields, and the crediting of streamed time. Each does nothing
// (or gives the empty reading) once the garden is gone.
struct GardenFeed {
    std::function<GardenReading()> reading;
    std::function<void(const std::string& sessionId)> sessionStarted;
    std::function<void(const std::string& sessionId)> sessionTicked;
    std::function<void(const std::string& sessionId)> sessionEnded;
};
// `stageOverride` defaults to the "TK_WICK_STAGE" developer override.
GardenFeed makeGardenFeed(std::weak_ptr<WickGarden> garden, GardenTime time,
                          std::function<std::optional<int64_t>()> stageOverride = wickStageOverride);

}  // namespace tarnwick
