/*
 * Turns the user's garden or a preset into scene inputs and carries them into the simulation frame
 * by frame. frame() gathers inputs(), lets configure() pass them to sim_ when their key has
 * changed, steps the simulation, and only then sets the front plant's growth. Changes to
 * environment, streaming, preset or garden go through react(), which compares a fresh watched()
 * with seen_ and starts a reaction for each difference. The plays those reactions start live in
 * play_ and growth_, timed by the same clock that dates the frames. Clearing key_ makes the next
 * configure() settle the scene instead of animating it.
 */
#include "garden/qt/GardenSceneModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "garden/TarnwickTree.hpp"
#include "garden/WickGarden.hpp"

namespace tarnwick {
namespace {

// 2000-01-06 18:14:00 UTC, a new moon.
constexpr double kNewMoon = 947182440.0;
// Mean days from one new moon to the next.
constexpr double kSynodicDays = 29.530588853;

// Growth is the better of what the hours earn and what the tree already has, so few hours never
// shrink a grown tree. The result stays within 0 to 7.
double growthOf(double hours, double treeGrowth) {
    return std::clamp(std::max(TarnwickTree::growthForHours(std::max(0.0, hours)), treeGrowth), 0.0, 7.0);
}

// Whole minutes of a value in hours, or a fixed word where no integer can hold them.
std::string minutesText(double hours) {
    // Truncation keeps the text unchanged within a minute: 1.51 hours is 90.6 minutes and gives
    // "90".
    const double minutes = std::trunc(hours * 60);
    if (std::isnan(minutes)) return "nan";
    // int64_t ends near 9.22e18, and casting a larger double to it is undefined, so the bounds
    // stop just short of that.
    if (minutes >= 9.2e18) return "inf";
    if (minutes <= -9.2e18) return "-inf";
    return std::to_string(int64_t(minutes));
}

}  // namespace

std::string localizedStageName(GardenStage stage, DisplaySenderLanguage language, const std::string& keyPrefix) {
    return LocalizationStore::shared().text(keyPrefix + std::string(localizationWord(stage)), language);
}

std::string gardenCaption(const std::optional<std::string>& first, const std::optional<std::string>& second) {
    std::string out;
    // Pointers avoid copying the strings. The separator depends on what was written so far, so a
    // missing first text with a second of "Rain" gives "Rain" without a leading ". ".
    for (const auto* text : {&first, &second}) {
        if (!*text || (*text)->empty()) continue;
        if (!out.empty()) out += ". ";
        out += **text;
    }
    return out;
}

GardenSceneModel::GardenSceneModel(Options options, Ports ports, uint64_t simSeed, Environment environment)
    : options_(std::move(options)), ports_(std::move(ports)), environment_(environment), sim_(simSeed) {
    if (!ports_.stageOverride) ports_.stageOverride = wickStageOverride;
    // Must come before watched(), which reads daylight_ both directly and through inputs(). The
    // seen_ stored next is the baseline for the first react(), so the starting state itself
    // triggers no reaction.
    daylight_ = daylightAt(ports_.wallClock(), ports_.garden.get(), ports_.calendar);
    seen_ = watched();
    followDaylight();
}

// Timer callbacks hold a weak reference to this flag and test it before they touch any member.
GardenSceneModel::~GardenSceneModel() { *alive_ = false; }

// ---- the pure parts

GardenSceneInputs GardenSceneModel::inputs() const {
    GardenSceneInputs in;
    const bool moving = play_ || growth_ || awake_;
    in.reduceMotion = environment_.reduceMotion;
    const bool gardenStill = options_.streaming || environment_.streamedWindow || !options_.interactive;
    // A preset leaves `hour` unset, so configure() eases the light by `night` instead of following
    // the clock. A preset that doesn't play is still wherever it is shown.
    if (const auto& preset = options_.preset) {
        // Works the hours back from the growth, because dryness and the simulation's sun total are
        // based on hours.
        in.sunHours = TarnwickTree::hoursForGrowth(preset->g);
        in.treeGrowth = preset->g;
        in.weather = preset->weather;
        in.dryDays = preset->dryDays;
        in.night = preset->night.value_or(environment_.darkScheme);
        in.still = preset->plays ? gardenStill : true;
        in.animating = preset->plays && moving;
        return in;
    }
    // Without a garden the totals stay 0. Weather and dry days aren't filled in on this path and
    // keep their defaults, clear and 0.
    if (const auto& garden = ports_.garden) {
        in.sunHours = garden->growth().sunlight / 3600;
        in.moonHours = garden->growth().moonlight / 3600;
        in.treeGrowth = garden->treeGrowth();
    }
    in.night = daylight_.night;
    in.still = gardenStill;
    in.animating = moving;
    in.hour = daylight_.hour;
    return in;
}

GardenSceneState GardenSceneModel::sceneStateOf(const GardenSceneInputs& in) {
    const double hours = in.sunHours + in.moonHours;
    GardenSceneState state;
    state.stage = gardenStageForGrowth(growthOf(hours, in.treeGrowth));
    switch (in.weather) {
        case TarnGarden::Weather::rain: state.kind = GardenWeatherKind::rain; break;
        case TarnGarden::Weather::snow: state.kind = GardenWeatherKind::snow; break;
        case TarnGarden::Weather::frost: state.kind = GardenWeatherKind::frost; break;
        case TarnGarden::Weather::clear:
            // The `false` says the weather isn't wet, which holds in this branch. Clear weather
            // turns thirsty only once dryness passes 0.02.
            state.kind = TarnGarden::dryness(in.dryDays, false, hours) > 0.02 ? GardenWeatherKind::thirsty
                                                                                : GardenWeatherKind::clear;
            break;
    }
    return state;
}

GardenSceneState GardenSceneModel::sceneState() const { return sceneStateOf(inputs()); }

TWKitMotionMode GardenSceneModel::motionMode() const {
    // Streaming wins over reduced motion: with both set the scene is still, not reduced.
    if (options_.streaming || environment_.streamedWindow) return TWKitMotionMode::still;
    return environment_.reduceMotion ? TWKitMotionMode::reduced : TWKitMotionMode::full;
}

bool GardenSceneModel::touchAllowed() const {
    return options_.interactive && !options_.streaming && !environment_.streamedWindow &&
           (!options_.preset || options_.preset->plays) && !environment_.reduceMotion;
}

// Identifies inputs that would configure the simulation alike. Hours count in whole minutes, so
// light gained within a minute causes no new configuration, and "-1" stands for no clock hour.
// `reduceMotion` and `animating` are left out, so a change in either alone doesn't alter the key.
std::string GardenSceneModel::sceneKey(const GardenSceneInputs& in) {
    const std::string growth = std::isfinite(in.treeGrowth) ? fmt::format("{}", in.treeGrowth) : minutesText(in.treeGrowth);
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", growth, minutesText(in.sunHours), minutesText(in.moonHours),
                       TarnGarden::toString(in.weather), in.dryDays, in.night ? "true" : "false",
                       in.still ? "true" : "false", in.hour ? minutesText(*in.hour) : "-1");
}

// Length in milliseconds. Reduced motion takes 240 for every kind, since frame() then only blends
// two resting poses.
double GardenSceneModel::playLength(GardenWeatherKind kind, bool night, TWKitMotionMode mode) {
    if (mode == TWKitMotionMode::reduced) return 240;
    switch (kind) {
        case GardenWeatherKind::clear: return night ? 700 : 1400;
        case GardenWeatherKind::rain: return 3800;
        case GardenWeatherKind::snow: return 4600;
        case GardenWeatherKind::thirsty: return 700;
        case GardenWeatherKind::frost: return 900;
    }
    return 700;
}

// Fraction of the lunar month: 0 at new moon, 0.5 about 14.77 days later. Dates before the
// reference leave a negative remainder, so -0.25 becomes 0.75. A date that isn't finite gives 0.
double GardenSceneModel::moonPhase(double date) {
    const double p = (date - kNewMoon) / 86400 / kSynodicDays;
    double phase = p - std::trunc(p);
    if (phase < 0) phase += 1;
    return std::isfinite(phase) ? phase : 0;
}

// A garden decides for itself whether it is night; without one, a night factor of 0.5 or more
// counts as night. `day` and `hour` take part in the comparison in followDaylight(), so a change
// in either is noticed even when `night` stays the same.
Daylight GardenSceneModel::daylightAt(double date, const WickGarden* garden, const GardenCalendar& calendar) {
    Daylight d;
    d.night = garden ? garden->isNight(date, date) : GardenSim::nightFactor(GardenSim::hourOfDay(date, calendar)) >= 0.5;
    d.day = TarnGarden::dayKey(date, calendar);
    d.hour = GardenSim::hourOfDay(date, calendar);
    return d;
}

// ---- running and frames

bool GardenSceneModel::isRunning() const {
    // A playing preset counts as both visible and in the foreground. While awake, a foreground
    // scene wants frames even with no play running. In the background, frames need the pointer
    // inside and a play or growth in progress.
    const bool plays = options_.preset && options_.preset->plays;
    if (!(visible_ || plays)) return false;
    const bool foreground = appActive_ || plays;
    const bool moving = play_ || growth_;
    if (awake_ && !options_.streaming && !environment_.streamedWindow) return foreground || (pointerInside_ && moving);
    return moving && (foreground || pointerInside_);
}

double GardenSceneModel::frameInterval() const { return pointerInside_ ? 1.0 / 60 : 1.0 / 30; }

// The growth a plant should have now, from the preset or from the garden's light, whose seconds
// are converted to hours here.
double GardenSceneModel::targetGrowth() const {
    if (options_.preset) return options_.preset->g;
    if (!ports_.garden) return 0;
    const auto& g = ports_.garden->growth();
    return std::max(ports_.garden->treeGrowth(), TarnwickTree::growthForHours((g.sunlight + g.moonlight) / 3600));
}

void GardenSceneModel::configure(const GardenSceneInputs& in) {
    // These two are set before the key check because `reduceMotion` isn't part of the key and
    // would otherwise be missed.
    sim_.still = in.still;
    sim_.reduceMotion = in.reduceMotion;
    const std::string key = sceneKey(in);
    if (key == key_) return;
    // Empty on the first call and after stopPlay() or a switch to still cleared it; the scene then
    // settles below even while animating.
    const bool wasEmpty = key_.empty();
    key_ = key;
    sim_.sun = in.sunHours;
    sim_.moon = in.moonHours;
    if (sim_.plants.empty()) sim_.plants.push_back({});
    const double g = growthOf(in.sunHours + in.moonHours, in.treeGrowth);
    sim_.plants.front().gTarget = sim_.plants.front().g = g;
    // Soaking restarts only when rain begins, not when other inputs change during the rain.
    if (in.weather == TarnGarden::Weather::rain && sim_.weather != TarnGarden::Weather::rain) sim_.soak = 0;
    sim_.weather = in.weather;
    const double w = TarnGarden::dryness(in.dryDays, TarnGarden::isWet(in.weather), in.sunHours + in.moonHours);
    // The fade starts from the present wilt, and only for a new target, so an unrelated change
    // midway doesn't restart it.
    if (w != sim_.wiltTarget) {
        sim_.wiltFrom = sim_.wilt;
        sim_.wiltStart = sim_.t;
        sim_.wiltTarget = w;
    }
    if (!in.hour) {
        sim_.clockHour.reset();
        sim_.clockVisibility.reset();
        const double n = in.night ? 1 : 0;
        // Without a clock hour the light eases to 0 for day or 1 for night, starting from whatever
        // is shown now.
        if (n != sim_.lightTarget) {
            sim_.lightStart = sim_.t;
            sim_.lightFrom = sim_.lightK;
            sim_.sunFrom = sim_.sunVisibility;
            sim_.moonFrom = sim_.moonVisibility;
            sim_.lightTarget = n;
        }
    } else {
        const double h = *in.hour;
        sim_.clockHour = h;
        const double k = GardenSim::nightFactor(h);
        // The second fmod brings negative hours into range: -1 becomes 23, and 25 becomes 1.
        const double wrapped = std::fmod(std::fmod(h, 24) + 24, 24);
        const bool day = wrapped >= 6 && wrapped <= 18;
        sim_.clockVisibility = day ? GardenSim::Visibility{1, 0} : GardenSim::Visibility{0, 1};
        // Start, present value and target are set together, so light that follows the clock has no
        // transition left to run.
        sim_.lightTarget = sim_.lightK = sim_.lightFrom = k;
        sim_.sunVisibility = sim_.sunFrom = sim_.clockVisibility->sun;
        sim_.moonVisibility = sim_.moonFrom = sim_.clockVisibility->moon;
    }
    // An animating scene keeps its transitions. All others jump to the end state, with soak at 2
    // rather than the 0 that new rain sets.
    if (!wasEmpty && !in.still && in.animating) return;
    for (auto& plant : sim_.plants) plant.g = std::max(plant.gTarget, 0.0);
    sim_.settle();
    sim_.soak = 2;
}

// `date` must come from ports_.clock, as playStart_ and growthStart_ do. Only the moon phase uses
// the wall clock.
GardenSceneModel::Frame GardenSceneModel::frame(double date) {
    const GardenSceneInputs in = inputs();
    const TWKitMotionMode mode = motionMode();
    Frame out;
    out.scale = environment_.displayScale > 0 ? environment_.displayScale : 2;
    out.moonPhase = moonPhase(ports_.wallClock());
    const double target = targetGrowth();
    if (play_) {
        const double length = play_->milliseconds;
        const double e = std::max((date - playStart_) * 1000, 0.0);
        GardenWeatherPose pose;
        // Frames may still arrive between the play's end and the timer that clears it; they show
        // the final kind at rest. Reduced motion blends the two resting poses, so at 120 of 240 ms
        // the easing gets 0.5.
        if (e >= length) pose = GardenWeatherPose::rest(play_->kind);
        else if (play_->mode != TWKitMotionMode::reduced) pose = play_->pose(e);
        else
            pose = GardenWeatherPose::blend(GardenWeatherPose::rest(play_->fromKind), GardenWeatherPose::rest(play_->kind),
                                            GardenSim::ease(TWKitCurve::inOut, e / length));
        out.weather = GardenFrame{std::move(pose)};
    }
    // Runs before the step so that the step works with the new targets, and before the growth is
    // written below, because configure() sets the front plant's `g` itself.
    configure(in);
    if (last_) {
        const double dt = date - *last_;
        // Caps a step at 33 ms, so a long pause doesn't make the simulation leap. The first frame,
        // and one whose date hasn't advanced, takes no step.
        if (dt >= 0.033) sim_.step(0.033);
        else if (dt > 0) sim_.step(dt);
    }
    last_ = date;
    // shownGrowth_ is what open() recorded, so growth gained while the scene is open waits for the
    // next opening. A still scene shows the current target.
    if (!sim_.plants.empty())
        sim_.plants.front().g = shownGrowth_ && mode != TWKitMotionMode::still ? *shownGrowth_ : target;
    if (growth_) {
        const double e = (date - growthStart_) * 1000;
        if (!sim_.plants.empty()) {
            double& g = sim_.plants.front().g;
            // Full motion eases over 2400 ms: going from 2 to 4, an eased value of 0.5 shows 3.
            // Reduced motion shows the end size at once and fades the plant in from 0.2 opacity
            // instead.
            if (growth_->mode != TWKitMotionMode::reduced && e < 2400)
                g = growth_->from + (growth_->to - growth_->from) * GardenSim::ease(TWKitCurve::soft, e / 2400);
            else g = growth_->to;
        }
        if (growth_->mode == TWKitMotionMode::reduced) out.plantOpacity = GardenSim::ease(TWKitCurve::inOut, e / 240) * 0.8 + 0.2;
    }
    return out;
}

// ---- what changes the state

GardenSceneModel::Watched GardenSceneModel::watched() const {
    const bool touchDisabled = options_.streaming || environment_.streamedWindow || !options_.interactive ||
                               (options_.preset && !options_.preset->plays);
    return {sceneState(), motionMode(), touchDisabled, environment_.reduceMotion, daylight_.night};
}

void GardenSceneModel::react() {
    const Watched before = seen_;
    // Replaced before the reactions run, so a react() reached from one of their callbacks doesn't
    // repeat them.
    seen_ = watched();
    if (seen_.state != before.state) weatherChanged(before.state, seen_.state);
    if (seen_.mode != before.mode) motionModeChanged(seen_.mode);
    if (seen_.touchDisabled != before.touchDisabled || seen_.reduceMotion != before.reduceMotion) releaseTouch();
    // A change between day and night needs frames for a while even if no play starts.
    if (seen_.night != before.night) wake(environment_.reduceMotion ? 240 : 900);
    // Called even when nothing watched differs, since inputs outside Watched, such as growth
    // within a stage, may have changed.
    ports_.changed();
}

void GardenSceneModel::setEnvironment(const Environment& environment) {
    environment_ = environment;
    react();
}

void GardenSceneModel::setStreaming(bool streaming) {
    options_.streaming = streaming;
    react();
}

void GardenSceneModel::setPreset(std::optional<GardenPreset> preset) {
    options_.preset = std::move(preset);
    react();
}

void GardenSceneModel::setVisible(bool visible) {
    // visible_ starts true, so a first setVisible(true) returns here without opening the scene.
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) open();
    ports_.changed();
}

void GardenSceneModel::setAppActive(bool active) {
    appActive_ = active;
    ports_.changed();
}

void GardenSceneModel::setWidth(double points) { lastWidth_ = points; }

void GardenSceneModel::gardenChanged() { react(); }

}  // namespace tarnwick
