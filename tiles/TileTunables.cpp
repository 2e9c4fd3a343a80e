/*
 * Reads the capture and encoder tunables from the settings store and brings each number into a
 * range the rest of the program can use. A load builds a complete Values from one pass over the
 * store, and the two current functions wrap the loads in caches, so a changed setting takes effect
 * once the cached copy expires. The encoder side also remembers its last values, so that a reload
 * which changes nothing stays silent in the log.
 */
#include "tiles/TileTunables.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

namespace {

// Zero stands for "not set", so values below 1 collapse to it. The limit is applied in 64 bits
// before narrowing, so high must fit an int: with high 120, 240 gives 120 and -5 gives 0.
int clampedInteger(int64_t value, int64_t high) {
    if (value < 1) return 0;
    return static_cast<int>(std::min(value, high));
}

std::string knobKey(std::string_view knobId, const char* fallback) {
    auto config = tileAutoConfig();
    if (config.senderDefaultsKey) {
        // The configuration is asked again on each call, so the key may change between two loads.
        // An empty key counts as no answer and leaves the fallback in force.
        if (auto key = config.senderDefaultsKey(knobId); key && !key->empty()) return *key;
    }
    return fallback;
}

// A double written the way the settings have always printed them: whole values
// keep one decimal ("2.0"), others the shortest exact form ("0.5").
std::string decimalText(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16) {
        return fmt::format("{:.1f}", value);
    }
    return fmt::format("{}", value);
}

}  // namespace

namespace CaptureTuning {

std::string maxFPSKey() { return knobKey("captureMaxFPS", TunableKeys::captureMaxFPS); }
std::string queueDepthKey() { return knobKey("captureQueueDepth", TunableKeys::captureQueueDepth); }

Values Values::load(const UserDefaults& defaults) {
    Values v;
    v.maxFPS = clampedInteger(defaults.integerForKey(maxFPSKey()), 120);
    v.queueDepth = clampedInteger(defaults.integerForKey(queueDepthKey()), 8);
    auto phase = defaults.storedInteger(TunableKeys::framePhase);
    // Phase 0 is a valid choice, so -1 marks "none". A value outside 0 to 2 is dropped rather than
    // clamped: 3 gives -1, not 2.
    v.framePhase = (phase && *phase >= 0 && *phase <= 2) ? static_cast<int>(*phase) : -1;
    v.deadlinePicker = defaults.boolForKey(TunableKeys::deadlinePicker);
    v.deadlinePickerByArrival = defaults.boolForKey(TunableKeys::deadlinePickerByArrival);
    v.secondPass = defaults.boolForKey(TunableKeys::secondPass);
    int64_t gate = defaults.integerForKey(TunableKeys::secondPassGate);
    v.secondPassGate = gate < 1 ? 0 : static_cast<int>(std::min<int64_t>(gate, INT32_MAX));
    // The step is at least 1, so a stored 0 becomes 1 and 40 becomes 16.
    v.secondPassRowStep = static_cast<int>(std::clamp<int64_t>(defaults.integerForKey(TunableKeys::secondPassRowStep), 1, 16));
    v.secondPassScrollMs =
        static_cast<int>(std::clamp<int64_t>(defaults.integerForKey(TunableKeys::secondPassScrollMs), 0, 5000));
    v.stagingPath = gpuStagingPathEnabled(defaults);
    return v;
}

Values current() {
    static SettingCache<Values> cache(0.5, false, Values{});
    return cache.value(systemUptime(), [] { return Values::load(*UserDefaults::standard()); });
}

}  // namespace CaptureTuning

namespace EncoderTuning {

double readFrameBudgetMs(const UserDefaults& defaults) {
    // A missing key and a stored 0 differ: the first gives the 12 ms default, the second turns the
    // budget off. A stored 250 is cut to 100, and -3 gives 0.
    if (!defaults.contains(TunableKeys::frameBudgetMs)) return 12.0;
    double value = defaults.doubleForKey(TunableKeys::frameBudgetMs);
    return value > 0 ? std::min(value, 100.0) : 0.0;
}

std::string changeLine(const Values& v) {
    std::string workers = v.workers == 0 ? "on all cores" : fmt::format("capped at {} threads", v.workers);
    std::string pool = v.pool ? fmt::format("deadline worker pool ({} ms)", decimalText(v.poolDeadlineMs)) : "GCD";
    // The cast drops decimals, so a budget of 12.5 is shown as 12 ms.
    std::string budget = v.frameBudgetMs > 0 ? fmt::format("{} ms", static_cast<int64_t>(v.frameBudgetMs)) : "off";
    return fmt::format(
        "Tarnwick: tile encoder {}, {} priority, {}, big changes {}, refine on still {}, frame budget {}, motion on "
        "Thunderbolt {}",
        workers, v.background ? "background" : "interactive", pool,
        v.bigChangeMotion ? "4:2:0 from the first frame" : "exact first", v.refineOnStill ? "on" : "off", budget,
        "exact (+ sideways copies)");
}

Values Values::load(const UserDefaults& defaults, const Values& previous) {
    Values v;
    int64_t workers = defaults.integerForKey(TunableKeys::encoderWorkers);
    v.workers = workers < 1 ? 0 : static_cast<int>(std::min<int64_t>(workers, INT32_MAX));
    v.background = defaults.boolForKey(TunableKeys::encoderBackground);
    v.pool = defaults.storedBool(TunableKeys::encoderPool).value_or(true);
    double deadline = defaults.doubleForKey(TunableKeys::encoderPoolDeadlineMs);
    // Unlike the frame budget, 0 does not switch the deadline off; it gives the default of 2 ms. A
    // stored 40 is cut to 16.
    v.poolDeadlineMs = deadline > 0 ? std::min(deadline, 16.0) : 2.0;
    v.bigChangeMotion = defaults.storedBool(TunableKeys::bigChangeMotion).value_or(true);
    auto budget = defaults.storedInteger(TunableKeys::refineBudget);
    // Only the int range is enforced, so zero and negative budgets pass through unchanged; 600
    // applies when no integer is stored.
    v.refineBudget = budget ? static_cast<int>(std::clamp<int64_t>(*budget, INT32_MIN, INT32_MAX)) : 600;
    v.exactMotion = true;
    v.refineOnStill = defaults.storedBool(TunableKeys::refineOnStill).value_or(true);
    v.frameBudgetMs = readFrameBudgetMs(defaults);
    // Compares every field, including those the line does not print.
    if (!(v == previous)) Log("tiles").info("{}", changeLine(v));
    return v;
}

Values current() {
    static SettingCache<Values> cache(1.0, false, Values{});
    // Starts at the built-in defaults, so a first load that finds nothing different logs no line.
    static Values previous{};
    return cache.value(systemUptime(), [] {
        // Runs under the cache's lock, which also guards `previous`.
        previous = Values::load(*UserDefaults::standard(), previous);
        return previous;
    });
}

}  // namespace EncoderTuning

bool gpuStagingPathEnabled(const UserDefaults& defaults) {
    return defaults.storedBool(TunableKeys::gpuStagingPath).value_or(true);
}

}  // namespace tarnwick
