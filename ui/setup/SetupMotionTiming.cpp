/*
 * Works out how long each change in the setup drawings lasts and what the drawing looks like at
 * any millisecond of it. A change of scene goes through moment() to get its kind, parts() looks up
 * that kind's table, and duration() reduces the table to one length. The pose functions take the
 * time since the moment began and compute the picture afresh, so frames can be asked for in any
 * order. The tables and the pose functions carry the same delays and lengths separately: change
 * one without the other and the reported duration no longer matches the motion.
 */
#include "ui/setup/SetupMotionTiming.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/StatusMotion.hpp"

namespace tarnwick::SetupWalkMotion {

namespace {

using Kind = SetupWalkMoment::Kind;
using Scene = SetupWalkScene::Kind;
using C = TWKitCurve;
constexpr TWKitMotionMode kFull = TWKitMotionMode::full;
constexpr TWKitMotionMode kReduced = TWKitMotionMode::reduced;
constexpr TWKitMotionMode kStill = TWKitMotionMode::still;

// A curve's progress from `delay` over `length` at `ms`.
double curve(C c, double delay, double length, double ms) { return easedProgress(c, ms - delay, length); }
// Arguments run start, length, time, in milliseconds on the moment's one clock, so a pose can list
// its parts with the same numbers as the tables in parts().
double out(double d, double l, double t) { return curve(C::out, d, l, t); }
double inOut(double d, double l, double t) { return curve(C::inOut, d, l, t); }
double soft(double d, double l, double t) { return curve(C::soft, d, l, t); }
double in(double d, double l, double t) { return curve(C::in, d, l, t); }

// No moment at all counts as not being of the kind, so callers need no check of their own.
bool is(const std::optional<SetupWalkMoment>& m, Kind k) { return m && m->kind == k; }

// 1 up to 1 + rise at 40 % of an out-eased progress and back to 1, over `length` ms.
double popScale(double ms, double length, double rise) {
    // At rest outside the open interval, so a mark that has not started or has ended keeps its
    // plain size.
    if (!(ms > 0 && ms < length)) return 1;
    const double e = out(0, length, ms);
    // The two slopes meet at 1 + rise. With a rise of 0.2, progress 0.2 gives 1.1, 0.4 gives 1.2
    // and 0.7 is back at 1.1.
    return e < 0.4 ? 1 + rise * e / 0.4 : 1 + rise - rise * (e - 0.4) / 0.6;
}

}  // namespace

// Underdamped step response, so it passes 1 before it settles: the peak is about 1.095, some 281
// ms after the start. Callers clamp it where they need an opacity and leave it free where a scale
// should bounce.
double spring(double delay, double ms) {
    const double s = (ms - delay) / 1000;
    if (s <= 0) return 0;
    // The formula is at about 0.9994 here, so the snap is not visible, and it gives the spring a
    // definite end that total() can count on.
    if (ms - delay >= 740) return 1;
    // The constants follow from response 0.45 s and damping 0.6: 2 pi / 0.45 is about 13.963,
    // times 0.6 gives the decay 8.378, times 0.8 (the root of 1 - 0.36) gives the frequency
    // 11.170, and 0.6 / 0.8 gives the sine's weight 0.75.
    return 1 - std::exp(-8.377580409572781 * s) *
                   (std::cos(11.17010721276371 * s) + 0.7499999999999999 * std::sin(11.17010721276371 * s));
}

// Picks the moment by the scene being left first, then by the one arriving; a pair without a
// drawing of its own gets the crossfade.
std::optional<SetupWalkMoment> moment(const SetupWalkScene& from, const SetupWalkScene& to) {
    // Equality covers the flags and the text too, so a code scene with new digits is a change and
    // crossfades, while a repeated scene starts nothing.
    if (from == to) return std::nullopt;
    auto m = [](Kind k) { return std::optional<SetupWalkMoment>(SetupWalkMoment{k}); };
    switch (from.kind) {
        case Scene::imac: return m(to.kind == Scene::cable ? Kind::foundToCable : Kind::crossfade);
        case Scene::cable:
            // Plugging in plays only when the cable goes from unconnected to connected and neither
            // scene is bad. A bad cable turning good, or a connection dropping, crossfades.
            if (to.kind == Scene::cable)
                return m(to.connected && !to.bad && !from.connected && !from.bad ? Kind::cableDetected : Kind::crossfade);
            // The two flags record where the tiles come from; leavingScene() fades an old drawing
            // out only for fromDrawing.
            if (to.kind == Scene::code) return SetupWalkMoment{Kind::tilesLand, true, false};
            if (to.kind == Scene::blankCode) return m(Kind::drawingToBlank);
            return m(Kind::crossfade);
        case Scene::code:
            if (to.kind == Scene::paired) return m(Kind::confirm);
            if (to.kind == Scene::blankCode) return m(Kind::failed);
            return m(Kind::crossfade);
        // From one pick scene to another the window flies, even if nothing but the text differs.
        case Scene::pick: return m(to.kind == Scene::pick ? Kind::flight : Kind::crossfade);
        case Scene::cableCode: return m(Kind::crossfade);
        case Scene::blankCode:
            if (to.kind == Scene::code) return SetupWalkMoment{Kind::tilesLand, false, true};
            return m(to.kind == Scene::paired ? Kind::confirm : Kind::crossfade);
        case Scene::paired: return m(to.kind == Scene::pick ? Kind::pairToUseAs : Kind::crossfade);
    }
    return m(Kind::crossfade);
}

// The tables are static, so the returned reference stays valid after the call. Rows are curve and
// length, then delay, then whether reduced motion keeps the timing; their order does not matter to
// total().
const std::vector<Part>& parts(const SetupWalkMoment& moment) {
    // The last row stands for the sixth digit of digitLanding(): 220 + 70 * 5 = 570, which ends
    // the moment at 950 ms.
    static const std::vector<Part> tilesLand{{{C::in, 240}, 0}, {{C::inOut, 200}, 200}, {{C::out, 380}, 570}};
    static const std::vector<Part> foundToCable{{{C::soft, 560}, 0}, {{C::out, 480}, 140}, {{C::inOut, 260}, 440}};
    // The essential rows are the cable's drawing, the badge and the ripple, which cablePose()
    // times alike in full and reduced motion. Both modes therefore last 1100 + 560 = 1660 ms.
    static const std::vector<Part> cableDetected{{{C::out, 640}, 0, true},     {{C::inOut, 220}, 180},
                                                 {{C::inOut, 820}, 420},       {{C::out, 240}, 1100, true},
                                                 {{C::out, 560}, 1100, true}};
    static const std::vector<Part> drawingToBlank{{{C::in, 240}, 0}, {{C::inOut, 240}, 0}};
    // The spring lengths here are nominal, since total() counts each as 740 ms. The glow in the
    // last row ends latest, at 740 + 800 = 1540 ms, just after the tick's spring at 1520.
    static const std::vector<Part> confirm{{{C::in, 360}, 0},    {{C::spring, 460}, 320}, {{C::inOut, 120}, 320},
                                           {{C::inOut, 180}, 320}, {{C::out, 380}, 500},   {{C::spring, 400}, 780},
                                           {{C::out, 800}, 740}};
    static const std::vector<Part> failed{{{C::inOut, 440}, 0, true}, {{C::inOut, 260}, 380}};
    static const std::vector<Part> pairToUseAs{{{C::in, 220}, 0},      {{C::out, 340}, 160}, {{C::inOut, 260}, 420},
                                               {{C::inOut, 260}, 500}, {{C::soft, 560}, 900}};
    static const std::vector<Part> flight{{{C::soft, 560}, 0}};
    static const std::vector<Part> crossfade{{{C::inOut, 240}, 0}};
    switch (moment.kind) {
        case Kind::tilesLand: return tilesLand;
        case Kind::foundToCable: return foundToCable;
        case Kind::cableDetected: return cableDetected;
        case Kind::drawingToBlank: return drawingToBlank;
        case Kind::confirm: return confirm;
        case Kind::failed: return failed;
        case Kind::pairToUseAs: return pairToUseAs;
        case Kind::flight: return flight;
        case Kind::crossfade: break;
    }
    return crossfade;
}

const std::vector<Part>& parts(SetupTrackpadMoment moment) {
    static const std::vector<Part> entry{{{C::in, 240}, 0}, {{C::out, 340}, 160}, {{C::out, 240}, 60}, {{C::out, 320}, 560}};
    static const std::vector<Part> connects{{{C::spring, 400}, 0}, {{C::inOut, 240}, 0, true}, {{C::out, 600}, 60},
                                            {{C::out, 240}, 60},   {{C::in, 200}, 0},          {{C::out, 320}, 240}};
    static const std::vector<Part> contents{{{C::in, 200}, 0}, {{C::out, 280}, 200}};
    static const std::vector<Part> settles{{{C::out, 240}, 0}};
    switch (moment) {
        case SetupTrackpadMoment::entry: return entry;
        case SetupTrackpadMoment::connects: return connects;
        case SetupTrackpadMoment::contents: return contents;
        case SetupTrackpadMoment::settles: break;
    }
    return settles;
}

// The parts overlap, so the length is the latest end among them, not their sum. An empty list
// gives 0.
double total(const std::vector<Part>& list, TWKitMotionMode mode) {
    if (mode == kStill) return 0;
    double longest = 0;
    for (const Part& p : list) {
        double end;
        if (mode == kReduced && !p.essential) {
            // Reduced motion drops a positive delay and caps the length at 240 ms, so such parts
            // start together. A part of 260 ms at delay 380 ends at 240 instead of 640.
            end = std::min(p.timing.milliseconds, 240) + std::min(p.delay, 0);
        } else {
            int length = p.timing.milliseconds;
            // spring() ignores the table's length and settles at 740 ms, so a shorter one is
            // raised to that; otherwise the moment would be declared over while the spring still
            // moves.
            if (p.timing.curve == C::spring && length < 741) length = 740;
            end = p.delay + length;
        }
        longest = std::max(longest, end);
    }
    return longest;
}

double duration(const SetupWalkMoment& m, TWKitMotionMode mode) { return total(parts(m), mode); }

double duration(SetupTrackpadMoment m, TWKitMotionMode mode) {
    // The old contents leave in the first 120 ms and the new ones arrive in the next 120, as timed
    // in trackpadContentsOut() and trackpadContentsIn().
    if (m == SetupTrackpadMoment::contents && mode == kReduced) return 240;
    return total(parts(m), mode);
}

// Only the two moments with a travelling window get an animation. Its 560 ms equals the soft row
// in their tables, and the 240 ms equals the reduced cap in total().
std::optional<KitAnimation> flightAnimation(const SetupWalkMoment& m, TWKitMotionMode mode) {
    if (m.kind != Kind::flight && m.kind != Kind::foundToCable) return std::nullopt;
    if (mode == kFull) return KitAnimation::curve({0.45, 0, 0.2, 1}, 560);
    if (mode == kReduced) return KitAnimation::curve({0.42, 0, 0.58, 1}, 240);
    return std::nullopt;
}

// None means there is no old scene to draw: either the moment does not fade one out, or the fade
// has ended.
std::optional<SetupLeavingScene> leavingScene(const std::optional<SetupWalkMoment>& m, TWKitMotionMode mode, double t) {
    if (!m || mode == kStill) return std::nullopt;
    double length = 240, end = 0.94;
    C c = C::in;
    switch (m->kind) {
        case Kind::tilesLand:
            // Tiles landing on a blank row have no drawing to remove.
            if (!m->fromDrawing) return std::nullopt;
            break;
        case Kind::drawingToBlank: break;
        case Kind::pairToUseAs: length = 220; break;
        case Kind::crossfade:
            // A crossfade keeps the old scene at full size; the others shrink it to 0.94.
            end = 1;
            c = C::inOut;
            break;
        default: return std::nullopt;
    }
    if (t <= 0) return SetupLeavingScene{1, 1};
    if (mode == kReduced) {
        const double p = inOut(0, length, t);
        if (p < 1) return SetupLeavingScene{1 - p, 1};
        return std::nullopt;
    }
    const double p = curve(c, 0, length, t);
    // Opacity and scale share one progress: halfway through a shrinking exit they are 0.5 and
    // 0.97.
    if (p < 1) return SetupLeavingScene{1 - p, 1 - (1 - end) * p};
    return std::nullopt;
}

double codeRowArrival(bool animates, TWKitMotionMode mode, double t) {
    if (!animates || mode == kStill) return 1;
    // In full motion the row starts at 200 ms, 40 ms before a leaving drawing is gone. Reduced
    // motion has no wait.
    return mode == kFull ? inOut(200, 200, t) : inOut(0, 200, t);
}

SetupPartPose digitLanding(int index, TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 0, 0, 1};
    if (mode == kReduced) return {inOut(0, 240, t), 0, 0, 1};
    // Digits land one after another, 70 ms apart, each taking 380 ms: index 0 runs from 220 to
    // 600, index 5 from 570 to 950.
    const double p = out(220 + 70.0 * index, 380, t);
    return {p, 0, 12 * (1 - p), 1 - 0.16 * (1 - p)};
}

// Ends with the digits gone and the row dimmed to 0.3, the same in each mode.
SetupFailedShake failedShake(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {0, 0.3, 0};
    const double b = std::clamp(t / 440, 0.0, 1.0);
    if (mode == kFull) {
        // The digits begin to fade at 380 ms, while the 440 ms shake is still dying down.
        const double q = inOut(380, 260, t);
        return {redShakeOffset(b), 1 - 0.7 * q, 1 - q};
    }
    // A dip in brightness replaces the sideways shake over the same 440 ms. The factor is 0.6 at
    // 220 ms and back to 1 at the end, so the row still settles at 0.3.
    const double k = 1 - 0.4 * std::sin(std::numbers::pi * b);
    const double q = inOut(0, 240, t);
    return {0, (1 - 0.7 * q) * k, 1 - q};
}

// Starts from the resting cable and overwrites only what the moment moves, so an unrelated moment,
// or none, leaves it at rest. The outline belongs to a cable that is neither connected nor bad.
SetupCablePose cablePose(const std::optional<SetupWalkMoment>& m, bool connected, bool bad, TWKitMotionMode mode, double t) {
    const double outline0 = !connected && !bad ? 1 : 0;
    SetupCablePose pose{1, 0, outline0, 1, 0, 0, 1, 0};
    if (is(m, Kind::foundToCable)) {
        if (mode == kFull) {
            pose.arrive = out(140, 480, t);
            pose.slide = -28 * (1 - pose.arrive);
            pose.outline = outline0 == 1 ? inOut(440, 260, t) : 0;
        } else if (mode == kReduced) {
            pose.arrive = inOut(0, 240, t);
            pose.outline = outline0 == 1 ? inOut(0, 240, t) : 0;
        }
    } else if (is(m, Kind::cableDetected)) {
        if (mode == kStill) return {1, 0, 0, 1, 0, 0, 1, 1};
        pose.draw = out(0, 640, t);
        pose.badge = out(1100, 240, t);
        pose.ripple = out(1100, 560, t);
        if (mode == kFull) {
            // The outline fades while the cable is being drawn over it.
            pose.outline = 1 - inOut(180, 220, t);
            const double d = inOut(420, 820, t);
            pose.travel = d;
            // The travelling glow fades in over the first 12 % of the way and out over the last 14
            // %, meeting full strength at both joins. Progress 0.06 and 0.93 both give 0.5.
            if (d <= 0 || d >= 1) pose.travelGlow = 0;
            else if (d < 0.12) pose.travelGlow = d / 0.12;
            else if (d <= 0.86) pose.travelGlow = 1;
            else pose.travelGlow = (1 - d) / 0.14;
        } else {
            pose.outline = 1 - inOut(0, 220, t);
        }
    }
    return pose;
}

// The default pose is the finished one, so other moments and still mode show the confirmation
// complete.
SetupConfirmPose confirmPose(const std::optional<SetupWalkMoment>& m, TWKitMotionMode mode, double t) {
    if (!is(m, Kind::confirm) || mode == kStill) return {};
    if (mode == kReduced) {
        const double p = inOut(0, 240, t);
        const double shown = std::min(1.0, p);
        return {shown, 1, shown, 0, shown, 1, p > 0 && p < 1 ? 0.55 * (1 - p) : 0, 1};
    }
    const double s1 = spring(320, t), w = out(500, 380, t), s2 = spring(780, t), r = out(740, 800, t);
    SetupConfirmPose pose;
    pose.arrival = std::min(1.0, s1);
    // Uses the unclamped spring, so the scale grows from 0.6, passes 1 by about 0.04 and settles;
    // the opacity above is held at 1.
    pose.arrivalScale = 1 - 0.4 * (1 - s1);
    // Fully opaque at 40 % of the progress, while the offset still has 9.6 of its 16 to go.
    pose.rise = std::min(1.0, w / 0.4);
    pose.riseOffset = -16 * (1 - w);
    pose.tick = std::min(1.0, s2);
    pose.tickSpring = s2;
    pose.glow = r > 0 && r < 1 ? 0.55 * (1 - r) : 0;
    // The glow grows from 0.7 to 1.5 as it fades, and goes back to scale 1 once dark.
    pose.glowScale = pose.glow > 0 ? 0.7 + 0.8 * r : 1;
    return pose;
}

SetupConfirmSwap confirmSwap(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {0, 1};
    // Full motion waits for the 320 ms at which confirmPose() starts the arrival, so code and
    // paired picture change places under it.
    const double u = mode == kFull ? t - 320 : t;
    if (u <= 0) return {1, 0};
    return {1 - inOut(0, 120, u), inOut(0, 180, u)};
}

SetupPartPose codeTileMerge(int index, TWKitMotionMode mode, double t) {
    if (mode == kStill) return {0, 0, 0, 1};
    if (mode == kReduced) return {1 - inOut(0, 240, t), 0, 0, 1};
    const double p = in(0, 360, t);
    // Brings the tiles together at the row's middle. Tiles are 47.8 apart with 18.7 more after the
    // third, so index 0 moves by 128.85, index 2 by 33.25, index 3 by -33.25 and index 5 by
    // -128.85. A change to the row's spacing needs new numbers here.
    const double x = (128.85 - (47.8 * index + (index > 2 ? 18.7 : 0))) * p;
    return {1 - p, x, 0, 1 - 0.5 * p};
}

SetupUseAsPose useAsPose(const std::optional<SetupWalkMoment>& m, TWKitMotionMode mode, double t) {
    if (!is(m, Kind::pairToUseAs) || mode == kStill) return {};
    if (mode == kReduced) {
        const double p = inOut(0, 240, t);
        return {p, 1, p, p, 1};
    }
    const double g = out(160, 340, t);
    // The second option follows the first by 80 ms, and the settling starts at 900 ms, after both
    // are in at 760.
    return {g, 1 - 0.04 * (1 - g), inOut(420, 260, t), inOut(500, 260, t), soft(900, 560, t)};
}

// Interpolates from a fixed small frame to the target. The clamp keeps a progress beyond 0 to 1
// from overshooting either one: a target width of 90 gives 60 at 0.5.
SetupRect pickWindowFrame(const SetupRect& target, double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    auto lerp = [f](double a, double b) { return a + (b - a) * f; };
    return {lerp(40, target.x), lerp(56, target.y), lerp(30, target.width), lerp(20, target.height)};
}

SetupPermissionPose permissionPose(bool granted, TWKitMotionMode mode, double t) {
    if (!granted) return {1, 1, 0, 1, 0};
    if (mode == kStill) return {1, 0, 1, 1.2, 1};
    if (mode == kReduced) {
        const double a = inOut(0, 240, t);
        return {1, 1 - a, std::min(1.0, a / 0.55), 1.2, out(200, 320, t)};
    }
    const double a = in(0, 260, t), b = out(0, 420, t);
    // Grows fast to 1.18 at progress 0.55, then slowly to 1.2, where it stays; the picture turns
    // fully opaque at that same 0.55.
    const double afterScale = b < 0.55 ? 1 + 0.18 * (b / 0.55) : 1.18 + 0.02 * (b - 0.55) / 0.45;
    return {1 - 0.4 * a, 1 - a, std::min(1.0, b / 0.55), afterScale, out(200, 320, t)};
}

SetupBadgePose keyboardBadge(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 1, 1};
    if (mode == kReduced) return {1, inOut(0, 240, t), out(200, 320, t)};
    const double scale = spring(0, t);
    // Opaque once the spring reaches a third, so the bounce past full size is seen on a solid
    // badge.
    return {scale, std::min(1.0, 3 * scale), out(200, 320, t)};
}

SetupDonePose donePose(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 1, 1};
    if (mode == kReduced) {
        const double p = inOut(0, 240, t);
        return {p, p, p};
    }
    // The windows start at 500 ms and finish with the screen at 900.
    return {inOut(0, 240, t), soft(0, 900, t), inOut(500, 400, t)};
}

SetupStepMarkPose stepMarkDone(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 1, 1};
    if (mode == kReduced) return {inOut(0, 240, t), 1, out(200, 320, t)};
    // The pop runs on the same curve as the change, so the mark is largest, 1.2, when the change
    // is 40 % done.
    return {out(0, 420, t), popScale(t, 420, 0.2), out(200, 320, t)};
}

SetupStepMarkPose stepMarkCurrent(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 1, 1};
    if (mode == kReduced) return {inOut(0, 240, t), 1, 1};
    // Starts 300 ms in, so the next step lights up while stepMarkDone() is finishing on the one
    // before.
    return {inOut(300, 240, t), popScale(t - 300, 420, 0.2), 1};
}

double dotBloomScale(double fraction) { return popScale(420 * fraction, 420, 0.7); }

SetupPartPose trackpadRise(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 0, 0, 1};
    if (mode == kReduced) return {inOut(60, 200, t), 0, 0, 1};
    const double p = out(60, 240, t);
    return {p, 0, 5 * (1 - p), 1};
}

// Starts at 200 ms, just when trackpadContentsOut() has ended, so old and new contents do not
// overlap. They keep moving the same way, in from 6 and out to -6.
SetupPartPose trackpadContentsIn(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 0, 0, 1};
    if (mode == kReduced) return {inOut(120, 120, t), 0, 0, 1};
    const double p = out(200, 280, t);
    return {p, 0, 6 * (1 - p), 1};
}

SetupPartPose trackpadContentsOut(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {0, 0, 0, 1};
    if (mode == kReduced) return {1 - inOut(0, 120, t), 0, 0, 1};
    const double p = in(0, 200, t);
    return {1 - p, 0, -6 * p, 1};
}

SetupPartPose trackpadArtGrow(TWKitMotionMode mode, double t) {
    if (mode == kStill) return {1, 0, 0, 1};
    if (mode == kReduced) return {inOut(0, 240, t), 0, 0, 1};
    const double p = out(160, 340, t);
    return {p, 0, 0, 1 - 0.04 * (1 - p)};
}

SetupRipple trackpadRipple(TWKitMotionMode mode, double t) {
    if (mode != kFull) return {0, 0};
    // Spreads to 10 while fading from 0.45, between 60 and 660 ms. Outside that span it is zero,
    // so no spent ring remains.
    const double p = out(60, 600, t);
    if (p > 0 && p < 1) return {10 * p, 0.45 * (1 - p)};
    return {0, 0};
}

}  // namespace tarnwick::SetupWalkMotion
