/*
 * Chooses the drawing for a setup step and runs the motion from one drawing to the next. change()
 * records the old scene, the moment and the flight, and returns a token when the change plays;
 * startClock() then starts the moment's clock with that token. The flight and the window tracks
 * don't wait for this: they count from the time given to change(). The frame and pick getters only
 * sample these values at a given time, so one frame should use the same nowMs for all of them.
 */
#include "ui/setup/SetupWalkArtModel.hpp"

#include <algorithm>
#include <cmath>

#include "ui/setup/SetupResume.hpp"

namespace tarnwick {

namespace SetupWalkShapes {

// Looking and found share one rectangle, so a flight between those two leaves the iMac in place.
SetupRect placementRect(SetupIMacPlacement placement) {
    return placement == SetupIMacPlacement::cable ? SetupRect{142, 18, 72, 68} : SetupRect{54, 12, 112, 94};
}

// The rectangle covers the whole drawing, and the body takes the upper part of it: 50 of 68 in the
// cable scene, 70 of 94 otherwise. Using a share keeps this right for sizes in the middle of a
// flight.
SetupRect imacBodyIn(const SetupRect& r, bool cable) {
    // The body's design height over the design's total height.
    const double share = cable ? 50.0 / 68 : 70.0 / 94;
    return {r.x, r.y, r.width, r.height * share};
}

// Halfway from the large iMac to the cable one gives x 98, y 15, width 92 and height 81.
SetupRect lerp(const SetupRect& a, const SetupRect& b, double f) {
    auto mix = [f](double x, double y) { return x + (y - x) * f; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.width, b.width), mix(a.height, b.height)};
}

// For "iMac only", and any text not listed, both windows get the same rectangle, so the first one
// lies exactly on the second.
std::pair<SetupRect, SetupRect> pickWindows(const std::string& choice) {
    if (choice == "Extend") return {{22, 48, 30, 18}, {132, 22, 46, 28}};
    if (choice == "Mirror") return {{22, 48, 48, 26}, {114, 18, 82, 44}};
    return {{114, 18, 82, 44}, {114, 18, 82, 44}};
}

bool imacOnly(const std::string& choice) { return choice == "iMac only"; }

}  // namespace SetupWalkShapes

// Gives none for steps without a drawing here, including step numbers the enum doesn't know.
std::optional<SetupWalkScene> setupWalkSceneOf(const SetupPageState& state, const std::string& cableLink,
                                               const std::string& arrangement) {
    using Page = SetupAssistant::PairPage::Case;
    using Cable = SetupAssistant::CableStep;
    switch (static_cast<OnboardingStep>(state.step)) {
        case OnboardingStep::imacApp: return SetupWalkScene::imac(state.imacName.has_value());
        case OnboardingStep::cable: {
            // An offered code comes before the cable's own condition, even a bad one.
            if (state.cableCodeOffered) return SetupWalkScene::cableCode(cableLink);
            const bool bad = state.cableStep == Cable::badCable || state.cableStep == Cable::vpnBlocked ||
                             state.cableStep == Cable::localNetworkDenied;
            // A problem overrides the connection, so the scene is never both connected and bad.
            return SetupWalkScene::cable(state.cableIsUSB, state.cableConnected && !bad, bad);
        }
        case OnboardingStep::pairing:
            switch (state.pairPage.kind) {
                case Page::code:
                case Page::waitingForIMac: return SetupWalkScene::code(state.pairPage.code);
                case Page::failed:
                case Page::connecting: return SetupWalkScene::blankCode();
                case Page::paired: return SetupWalkScene::paired();
            }
            // Reached only if the kind holds none of the listed values.
            return SetupWalkScene::blankCode();
        case OnboardingStep::displayMode:
            return SetupWalkScene::pick(arrangement);
        default: return std::nullopt;
    }
}

// Stops the clock at a fixed value and makes every earlier token void. The returned token is the
// only one start() accepts until the next call.
uint64_t SetupArtClock::restAt(double value) {
    value_ = value;
    start_.reset();
    return ++generation_;
}

// A start that arrives late, after another change has replaced its own, is refused here and leaves
// the newer change's clock alone.
bool SetupArtClock::start(uint64_t token, double total, double nowMs) {
    if (token != generation_) return false;
    if (!std::isfinite(nowMs)) {
        // No clock to run on: the change shows its end at once.
        value_ = total;
        start_.reset();
        return true;
    }
    start_ = nowMs;
    total_ = total;
    return true;
}

// A running clock stays between 0 and its total, even when nowMs lies before the start.
double SetupArtClock::value(double nowMs) const {
    if (!start_) return value_;
    const double run = nowMs - *start_;
    return run >= total_ ? total_ : std::max(0.0, run);
}

namespace {

using Kind = SetupWalkScene::Kind;

// Only the iMac and cable scenes place an iMac that can fly; the others give none.
std::optional<SetupIMacPlacement> placementOf(const SetupWalkScene& s) {
    if (s.kind == Kind::imac) return s.found ? SetupIMacPlacement::found : SetupIMacPlacement::looking;
    if (s.kind == Kind::cable) return SetupIMacPlacement::cable;
    return std::nullopt;
}

const KitAnimation kInOut240 = KitAnimation::curve({0.42, 0, 0.58, 1}, 240);

}  // namespace

// Begins at rest in the given scene. A scene that isn't a pick sets the window tracks to "Extend",
// so they hold defined values before the first pick.
SetupWalkArtModel::SetupWalkArtModel(SetupWalkScene scene) : shown_(std::move(scene)) {
    const std::string choice = shown_.kind == Kind::pick ? shown_.text : std::string("Extend");
    const auto [first, second] = SetupWalkShapes::pickWindows(choice);
    firstX_ = MotionTrack::at(first.x), firstY_ = MotionTrack::at(first.y);
    firstW_ = MotionTrack::at(first.width), firstH_ = MotionTrack::at(first.height);
    secondX_ = MotionTrack::at(second.x), secondY_ = MotionTrack::at(second.y);
    secondW_ = MotionTrack::at(second.width), secondH_ = MotionTrack::at(second.height);
    dark_ = MotionTrack::at(SetupWalkShapes::imacOnly(choice) ? 1 : 0);
    arrow_ = MotionTrack::at(choice == "Extend" ? 1 : 0);
    firstOpacity_ = MotionTrack::at(SetupWalkShapes::imacOnly(choice) ? 0 : 1);
}

// Asking for the scene already shown changes nothing, and a motion under way runs on. Otherwise
// the new scene is taken over at once, and none is returned if it doesn't play: in still mode,
// when not playing, or when the two scenes have no moment between them.
std::optional<uint64_t> SetupWalkArtModel::change(const SetupWalkScene& next, TWKitMotionMode mode, bool playing,
                                                  double nowMs) {
    if (next == shown_) return std::nullopt;
    const SetupWalkScene old = shown_;
    // Comes before the decision to play, so that a change without motion also voids the token of
    // the one it replaces.
    const uint64_t token = clock_.restAt(0);
    const auto m = SetupWalkMotion::moment(old, next);
    const bool plays = mode != TWKitMotionMode::still && playing && m;
    mode_ = mode;
    changeStart_ = nowMs;
    fadingChoice_.reset();
    imacFlight_ = false;
    flight_.reset();
    if (plays) {
        previous_ = old;
        moment_ = m;
        flight_ = SetupWalkMotion::flightAnimation(*m, mode);
        flightMatched_ = mode == TWKitMotionMode::full;
        // The iMac flies only if both scenes place one and the moment has a flight. The start is
        // the old scene's resting rectangle.
        if (const auto from = placementOf(old); from && flight_ && placementOf(next)) {
            imacFlight_ = true;
            fromIMac_ = SetupWalkShapes::placementRect(*from);
        }
    } else {
        previous_.reset();
        moment_.reset();
    }
    const bool pickFlight = old.kind == Kind::pick && next.kind == Kind::pick;
    // Has to follow the flight and fadingChoice_ being set above, since pickChanged() reads the
    // first and may fill the second. Coming from another kind of scene, the new choice is passed
    // as both from and to in still mode, so the windows don't travel from a choice that wasn't on
    // show.
    if (next.kind == Kind::pick)
        pickChanged(pickFlight ? old.text : next.text, next.text, plays && pickFlight ? mode : TWKitMotionMode::still,
                    nowMs);
    shown_ = next;
    if (!plays) return std::nullopt;
    return token;
}

void SetupWalkArtModel::pickChanged(const std::string& from, const std::string& to, TWKitMotionMode mode, double nowMs) {
    using namespace SetupWalkShapes;
    const bool still = mode == TWKitMotionMode::still;
    const auto [first, second] = pickWindows(to);
    // Full motion moves the windows inside the flight; reduced cross-fades the choices.
    const std::optional<KitAnimation> move =
        mode == TWKitMotionMode::full ? flight_ : std::optional<KitAnimation>();
    for (auto [track, value] : {std::pair{&firstX_, first.x}, {&firstY_, first.y}, {&firstW_, first.width},
                                {&firstH_, first.height}, {&secondX_, second.x}, {&secondY_, second.y},
                                {&secondW_, second.width}, {&secondH_, second.height}})
        track->animate(value, nowMs, move);
    // Reduced motion gives the windows no animation, so the old choice is remembered and pick()
    // fades it out over the new one's layout.
    if (mode == TWKitMotionMode::reduced && from != to) fadingChoice_ = from;
    const bool only = imacOnly(to);
    std::optional<KitAnimation> darkening;
    // Darkening is animated only when the screen really changes between dark and lit. "Extend" to
    // "Mirror" has none; in full mode going dark takes 420 ms and lighting up again 320.
    if (!still && only != imacOnly(from))
        darkening = mode == TWKitMotionMode::reduced ? kInOut240
                                                     : KitAnimation::curve({0.42, 0, 0.58, 1}, only ? 420 : 320);
    dark_.animate(only ? 1 : 0, nowMs, darkening);
    arrow_.animate(to == "Extend" ? 1 : 0, nowMs, still ? std::nullopt : std::optional(kInOut240));
    // Only the change to "iMac only" animates this opacity, because there the first window has to
    // be seen moving onto the second before it goes. On the way back it gets no animation.
    const bool hides = !still && only && !imacOnly(from);
    firstOpacity_.animate(only ? 0 : 1, nowMs, hides ? std::optional(KitAnimation::linear(10, 560)) : std::nullopt);
}

// Without a moment there is nothing to time, so the clock stays where change() left it.
bool SetupWalkArtModel::startClock(uint64_t token, double nowMs) {
    if (!moment_) return false;
    return clock_.start(token, SetupWalkMotion::duration(*moment_, mode_), nowMs);
}

// Returns exactly 1 without a flight or after its end; leavingIMacFrame() and pick() compare with
// 1 to tell that it is over.
double SetupWalkArtModel::flight(double nowMs) const {
    if (!flight_) return 1;
    const double elapsed = nowMs - changeStart_;
    return elapsed >= flight_->totalMs() ? 1 : flight_->progress(elapsed);
}

// The clock, the flight and the tracks have their own starts and lengths, so none of them can
// answer for the others.
bool SetupWalkArtModel::moving(double nowMs) const {
    if (clock_.running(nowMs) || (flight_ && nowMs - changeStart_ < flight_->totalMs())) return true;
    for (const MotionTrack* t : {&firstX_, &firstY_, &firstW_, &firstH_, &secondX_, &secondY_, &secondW_, &secondH_,
                                 &dark_, &arrow_, &firstOpacity_})
        if (!t->finished(nowMs)) return true;
    return false;
}

std::optional<SetupRect> SetupWalkArtModel::imacFrame(double nowMs) const {
    const auto placement = placementOf(shown_);
    if (!placement) return std::nullopt;
    const SetupRect to = SetupWalkShapes::placementRect(*placement);
    if (!imacFlies()) return to;
    return SetupWalkShapes::lerp(fromIMac_, to, flight(nowMs));
}

// Where to draw the old iMac until the flight ends: on the same moving frame as the new one when
// it flies, otherwise at its old place while it is replaced.
std::optional<SetupRect> SetupWalkArtModel::leavingIMacFrame(double nowMs) const {
    if (!imacFlight_ || flight(nowMs) >= 1) return std::nullopt;
    return imacFlies() ? imacFrame(nowMs) : std::optional(fromIMac_);
}

SetupWalkArtModel::Pick SetupWalkArtModel::pick(double nowMs) const {
    Pick p;
    p.first = {firstX_.value(nowMs), firstY_.value(nowMs), firstW_.value(nowMs), firstH_.value(nowMs)};
    p.second = {secondX_.value(nowMs), secondY_.value(nowMs), secondW_.value(nowMs), secondH_.value(nowMs)};
    // Darkness, arrow and opacity are limited to 0 to 1 for drawing; the window rectangles are
    // passed on as the tracks give them.
    p.darkScreen = std::clamp(dark_.value(nowMs), 0.0, 1.0);
    p.arrow = std::clamp(arrow_.value(nowMs), 0.0, 1.0);
    p.firstOpacity = std::clamp(firstOpacity_.value(nowMs), 0.0, 1.0);
    // The old choice fades with the flight: at a progress of 0.25 it still has 0.75. Afterwards
    // the field stays empty.
    if (fadingChoice_ && flight(nowMs) < 1) {
        p.fadingChoice = fadingChoice_;
        p.fading = 1 - flight(nowMs);
    }
    return p;
}

}  // namespace tarnwick
