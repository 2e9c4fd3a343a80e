// The garden scene's parts that start and end by themselves: the opening, the
// weather plays, the awake period after touch or a change of light, and touch.
#include <algorithm>
#include <cmath>

#include "garden/TarnwickTree.hpp"
#include "garden/WickGarden.hpp"
#include "garden/qt/GardenSceneModel.hpp"

namespace tarnwick {

// Each task kind has its own counter, and scheduling again replaces the pending task. If the
// counter goes from 4 to 5 and then to 6, the first callback finds 6 instead of its 5 and does
// nothing. Raising a counter by hand cancels in the same way. `generation` is held by reference,
// so it must be a member of this model.
void GardenSceneModel::after(double seconds, uint64_t& generation, std::function<void()> block) {
    const uint64_t mine = ++generation;
    std::weak_ptr<bool> alive = alive_;
    ports_.clock.schedule(seconds, [alive, &generation, mine, block = std::move(block)] {
        // The alive test comes first because `generation` lies inside the model and can't be read
        // once that is gone.
        if (alive.expired() || !*alive.lock() || generation != mine) return;
        block();
    });
}

void GardenSceneModel::followDaylight() {
    after(60, daylightTask_, [this] {
        const Daylight now = daylightAt(ports_.wallClock(), ports_.garden.get(), ports_.calendar);
        if (now != daylight_) {
            daylight_ = now;
            react();
        }
        // Schedules the next check itself, so there is one pending check at a time.
        followDaylight();
    });
}

// Does nothing while a play or growth is running, so opening twice doesn't restart them. A preset
// replays only if it plays and its `g` is above its `shownG`.
void GardenSceneModel::open() {
    if (play_ || growth_) return;
    std::optional<std::pair<double, double>> replay;
    double target = 0;
    if (const auto& preset = options_.preset) {
        if (!preset->plays) return;
        target = preset->g;
        if (preset->shownG && preset->g > *preset->shownG) replay = std::pair(*preset->shownG, preset->g);
    } else {
        if (options_.growsOnOpening && ports_.garden) replay = ports_.garden->growthSinceLastSeen(ports_.stageOverride());
        target = targetGrowth();
    }
    shownGrowth_ = target;
    // Reported even when streaming prevents the replay. Without a replay both values are the
    // target, meaning there is nothing to grow.
    if (options_.openingGrowth) options_.openingGrowth(replay ? replay->first : target, target, motionMode());
    const bool streamingOrStreamed = options_.streaming || environment_.streamedWindow;
    if (replay && !streamingOrStreamed) {
        const TWKitMotionMode mode = environment_.reduceMotion ? TWKitMotionMode::reduced : TWKitMotionMode::full;
        startGrowth({replay->first, replay->second, mode}, replay->second);
    }
    if (streamingOrStreamed || environment_.reduceMotion) return;
    const GardenSceneState state = sceneState();
    double length = 0;
    // Frost, thirsty and a clear night keep length 0 and start no play on opening.
    if (state.kind == GardenWeatherKind::clear && !daylight_.night) length = 1400;
    if (state.kind == GardenWeatherKind::rain) length = 3800;
    if (state.kind == GardenWeatherKind::snow) length = 4600;
    if (length == 0) return;
    startPlay(GardenPlay{state.stage, state.stage, state.kind, state.kind, TWKitMotionMode::full, ports_.seeds(),
                         daylight_.night, length});
}

void GardenSceneModel::startGrowth(GardenGrowthPlay play, std::optional<double> endGrowth) {
    // Must match the 240 and 2400 ms that frame() uses, or the growth would be cut off or linger
    // at its end.
    const double seconds = play.mode == TWKitMotionMode::reduced ? 0.24 : 2.4;
    growth_ = play;
    growthStart_ = ports_.clock.now();
    after(seconds, growthEnd_, [this, endGrowth] {
        growth_.reset();
        // Leaves the front plant at its final size, even if no frame fell exactly on the end.
        if (endGrowth && !sim_.plants.empty()) sim_.plants.front().g = *endGrowth;
        ports_.changed();
    });
    ports_.changed();
}

void GardenSceneModel::weatherChanged(const GardenSceneState& before, const GardenSceneState& after) {
    const TWKitMotionMode mode = motionMode();
    // A change of stage alone starts no play; the kind must differ. The play begins at the lower
    // of the two stages, so it never starts above the stage it ends on.
    if (before.kind == after.kind || mode == TWKitMotionMode::still) return;
    startPlay(GardenPlay{std::min(before.stage, after.stage), after.stage, before.kind, after.kind, mode, ports_.seeds(),
                         daylight_.night, playLength(after.kind, daylight_.night, mode)});
}

// A hidden scene drops the play rather than keeping it for later. A new play replaces the running
// one, and after() voids the old end task so it can't stop the new play early.
void GardenSceneModel::startPlay(std::optional<GardenPlay> play) {
    if (!play || !visible_) return;
    play_ = play;
    playStart_ = ports_.clock.now();
    after(std::ceil(play->milliseconds) / 1000, playEnd_, [this] { stopPlay(); });
    ports_.changed();
}

void GardenSceneModel::stopPlay() {
    ++playEnd_;  // cancels a pending end
    if (play_) {
        play_.reset();
        // Makes the next configure() treat the scene as new and settle it in its final state.
        key_.clear();
    }
    ports_.changed();
}

void GardenSceneModel::motionModeChanged(TWKitMotionMode mode) {
    // Everything in progress ends here. The counters are raised so that timers already scheduled
    // do nothing, and the plants land on their targets.
    if (mode == TWKitMotionMode::still) {
        stopPlay();
        ++growthEnd_;
        growth_.reset();
        ++sleepTask_;
        awake_ = false;
        for (auto& plant : sim_.plants) plant.g = std::max(plant.gTarget, 0.0);
        sim_.settle();
        sim_.soak = 2;
        sim_.calm();
        key_.clear();
        return;
    }
    // Restarts a running growth with both ends at its final size: the plant jumps there, and in
    // reduced mode it fades in.
    if (growth_) startGrowth({growth_->to, growth_->to, mode}, std::nullopt);
}

// Each call starts the wait again, so the scene sleeps `ms` after the last touch, not the first.
void GardenSceneModel::wake(double ms) {
    if (!options_.interactive || options_.streaming || environment_.streamedWindow) return;
    awake_ = true;
    after(ms / 1000, sleepTask_, [this] {
        // A drag or hover still in progress isn't calmed, but the scene goes to sleep all the
        // same.
        if (!sim_.hover && !sim_.drag) sim_.calm();
        sim_.settle();
        awake_ = false;
        ports_.changed();
    });
    ports_.changed();
}

// Also runs when touch has just become allowed, in which case there is nothing to release.
void GardenSceneModel::releaseTouch() {
    if (touchAllowed()) return;
    sim_.drag.reset();
    sim_.hover.reset();
    sim_.calm();
}

void GardenSceneModel::dragChanged(double, double translationX) {
    if (!touchAllowed()) return;
    const double dx = translationX / std::max(lastWidth_, 1.0);
    // Movement of up to 1% of the width doesn't start a drag, so dragEnded() can treat it as a
    // click.
    if (std::abs(dx) <= 0.01) return;
    // On a width of 200, a drag of 50 points gives 8 * 0.25 = 2, and one of 100 points gives 4,
    // clamped to 3. `p` carries over from a drag already under way.
    sim_.drag = GardenSim::Drag{sim_.drag ? sim_.drag->p : 0, std::clamp(8 * dx, -3.0, 3.0)};
    wake(2400);
}

void GardenSceneModel::dragEnded(double startX) {
    if (!touchAllowed()) {
        sim_.drag.reset();
        sim_.hover.reset();
        return;
    }
    // No drag means a click, placed relative to the middle: 150 on a width of 200 pokes at 0.25.
    if (!sim_.drag) sim_.poke(startX / std::max(lastWidth_, 1.0) - 0.5);
    else {
        sim_.drag.reset();
        sim_.hover.reset();
    }
    wake(2400);
}

void GardenSceneModel::hoverMoved(double x) {
    // Set even when touch isn't allowed, because isRunning() and frameInterval() depend on it.
    pointerInside_ = true;
    if (touchAllowed()) {
        // Maps the width to -4 to 4 around the middle: 150 of 200 gives 2.
        sim_.hover = GardenSim::Hover{0, (x / std::max(lastWidth_, 1.0) - 0.5) * 8};
        wake(2400);
    }
    ports_.changed();
}

void GardenSceneModel::hoverEnded() {
    pointerInside_ = false;
    sim_.hover.reset();
    if (touchAllowed()) wake(2400);
    ports_.changed();
}

}  // namespace tarnwick
