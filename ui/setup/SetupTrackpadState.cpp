/*
 * Works out the opacity, offset and scale of the page's parts at one instant of a motion, and
 * which stage the page is in. A part's pose combines the moment's own motion with the carry, the
 * poses an earlier motion had when it was cut off. The carry is either held, while old contents
 * are still leaving, or blended to rest over 240 ms. snapshot() samples the parts through the same
 * methods, so the next motion can begin exactly where this one stood. Nothing is remembered
 * between calls: the same fields give the same poses.
 */
#include "ui/setup/SetupTrackpadState.hpp"

#include "kit/KitTokens.hpp"

namespace tarnwick {
namespace {

using Moment = SetupTrackpadMoment;
using Stage = SetupTrackpadState::Stage;
constexpr TWKitMotionMode kFull = TWKitMotionMode::full;
constexpr TWKitMotionMode kStill = TWKitMotionMode::still;
constexpr BezierPoints kSettle{0.2, 0.8, 0.2, 1};
constexpr BezierPoints kReducedCurve{0.42, 0, 0.58, 1};
constexpr BezierPoints kFade{0.55, 0, 0.85, 0.35};
constexpr SetupPartPose kIdentity{};

// A curve over `length` ms from 0: full mode's own, reduced mode's in-out.
double eased(TWKitMotionMode mode, const BezierPoints& full, double t, double length) {
    if (mode == kStill) return 1;
    return easedProgress(mode == kFull ? full : kReducedCurve, t, length);
}

}  // namespace

// Keeping the device with the iMac outranks any connection. A local Bluetooth device counts as
// connected only while the iMac's pointer isn't driving this computer; until then the page goes on
// waiting.
SetupTrackpadState::Stage SetupTrackpadState::stage() const {
    if (kept) return Stage::kept;
    return localBluetooth && !remoteDriving ? Stage::connected : Stage::waiting;
}

// A waiting mouse gets its own drawing whichever way it connects; the method only tells trackpads
// apart.
std::string SetupTrackpadState::artKind() const {
    if (kept) return "stay";
    if (stage() == Stage::connected) return "ok";
    if (device == PointerHomeNudge::Device::mouse) return "mouse";
    return method == PointerHomeNudge::ConnectionMethod::bluetooth ? "bt" : "";
}

SetupPartPose SetupTrackpadPoses::compose(const SetupPartPose& a, const SetupPartPose& b) {
    return {a.opacity * b.opacity, a.x + b.x, a.y + b.y, a.scale * b.scale};
}

bool SetupTrackpadPoses::beforeSwap() const { return moment == Moment::contents && !switched; }

// Once the contents have swapped, the new ones never had the carried poses, so the carry is
// dropped for them. It still applies in the other moments and before the swap.
bool SetupTrackpadPoses::carryApplies() const { return carry && !(moment == Moment::contents && switched); }

SetupPartPose SetupTrackpadPoses::blend(const SetupPartPose& c, bool applies) const {
    const double t = milliseconds;
    if (!applies || mode == kStill || t >= 240) return kIdentity;
    const double p = t <= 0 ? 0 : eased(mode, kSettle, t, 240);
    if (p >= 1) return kIdentity;
    return {c.opacity + (1 - c.opacity) * p, c.x * (1 - p), c.y * (1 - p), c.scale + (1 - c.scale) * p};
}

// Keeps the carried pose unchanged for parts of the old layout, which fade away from where they
// stood instead of first returning to rest.
SetupPartPose SetupTrackpadPoses::held(const SetupPartPose& c) const { return carryApplies() ? c : kIdentity; }

SetupPartPose SetupTrackpadPoses::carried(SetupPartPose SetupTrackpadCarry::*part) const {
    return carry ? (*carry).*part : kIdentity;
}

// Rows the carry has no entry for count as being at rest, so any index may be asked for.
SetupPartPose SetupTrackpadPoses::carriedItem(int i) const {
    if (!carry || i < 0 || i >= static_cast<int>(carry->items.size())) return kIdentity;
    return carry->items[static_cast<size_t>(i)];
}

// After the swap blend(c) is identity, because carryApplies() is false by then, and only the
// incoming motion is left.
SetupPartPose SetupTrackpadPoses::words() const {
    const auto c = carried(&SetupTrackpadCarry::words);
    const double t = milliseconds;
    if (beforeSwap()) return compose(held(c), SetupWalkMotion::trackpadContentsOut(mode, t));
    if (moment == Moment::contents) return compose(blend(c), SetupWalkMotion::trackpadContentsIn(mode, t));
    if (moment == Moment::entry) return compose(blend(c), SetupWalkMotion::trackpadRise(mode, t));
    return blend(c);
}

// Passes carry.has_value() instead of carryApplies(): the chrome isn't exchanged with the
// contents, so its blend has to run on across the swap point. Otherwise it would jump to rest
// there.
SetupPartPose SetupTrackpadPoses::chrome() const {
    const auto c = blend(carried(&SetupTrackpadCarry::chrome), carry.has_value());
    if (moment == Moment::entry) return compose(c, SetupWalkMotion::trackpadRise(mode, milliseconds));
    return c;
}

SetupPartPose SetupTrackpadPoses::art() const {
    const auto c = carried(&SetupTrackpadCarry::art);
    if (beforeSwap()) return held(c);
    if (moment == Moment::entry) return compose(SetupWalkMotion::trackpadArtGrow(mode, milliseconds), blend(c));
    return blend(c);
}

// On entry the done drawing fades out over 240 ms, shrinking to 0.94 in full mode only. In other
// moments it exists only as a leftover of the carry: it fades in place, and none is returned once
// its opacity reaches 0.
std::optional<SetupPartPose> SetupTrackpadPoses::doneArt() const {
    const double t = milliseconds;
    if (moment == Moment::entry) {
        const double d = mode == kStill ? 1 : eased(mode, {0.55, 0, 0.85, 0.35}, t, 240);
        return SetupPartPose{1 - d, 0, 0, mode == kFull ? 1 - 0.06 * d : 1};
    }
    if (!carry || carry->doneArt.opacity <= 0) return std::nullopt;
    const double e = mode == kStill ? 1 : eased(mode, kSettle, t, 240);
    const auto& c = carry->doneArt;
    const double opacity = c.opacity * (1 - e);
    if (opacity <= 0) return std::nullopt;
    return SetupPartPose{opacity, c.x, c.y, c.scale};
}

SetupPartPose SetupTrackpadPoses::details() const {
    const auto c = carried(&SetupTrackpadCarry::details);
    if (moment == Moment::connects || beforeSwap()) return held(c);
    return blend(c);
}

namespace {

// A row's arrival: `start` ms in, 320 ms long in full mode (sliding in from
// -6 when it slides); all together over 240 ms under reduced motion.
SetupPartPose rowArrival(TWKitMotionMode mode, double t, double start, bool slides) {
    if (mode == kStill) return kIdentity;
    if (mode != kFull) return {easedProgress(TWKitCurve::inOut, t, 240), 0, 0, 1};
    const double o = easedProgress(kSettle, t - start, 320);
    return {o, slides ? (1 - o) * -6 : 0, 0, 1};
}

}  // namespace

// On entry the rows start 80 ms apart: row 0 at 240 ms, row 2 at 400, the link at 560. Rows 0 to 2
// slide in, the pill and the link only fade. While the device connects, the waiting rows hold
// their carried pose, and waitingFade() gives their fade separately.
SetupPartPose SetupTrackpadPoses::item(int i) const {
    const auto c = carriedItem(i);
    if (moment == Moment::connects || beforeSwap()) return held(c);
    if (moment == Moment::entry) return compose(rowArrival(mode, milliseconds, 240 + 80.0 * i, i <= 2), blend(c));
    return blend(c);
}

// The two rows start at 160 and 240 ms, so in full mode the second one is done at 560 ms.
SetupPartPose SetupTrackpadPoses::connectedItem(int i) const {
    if (moment != Moment::connects) return kIdentity;
    return rowArrival(mode, milliseconds, 160 + 80.0 * i, true);
}

double SetupTrackpadPoses::waitingFade() const {
    if (moment != Moment::connects || mode == kStill) return 0;
    return 1 - eased(mode, kFade, milliseconds, 200);
}

// Progress of the ghost button's disappearance, 0 to 1, over the same 200 ms as waitingFade().
// ghost() and actionState() both read it, which keeps the button's look and its action in step.
double SetupTrackpadPoses::ghostFade() const {
    if (mode == kStill) return 1;
    return eased(mode, kFade, milliseconds, 200);
}

SetupPartPose SetupTrackpadPoses::ghost() const {
    const auto c = carried(&SetupTrackpadCarry::ghost);
    const double t = milliseconds;
    if (moment == Moment::entry) return compose(SetupWalkMotion::trackpadRise(mode, t), blend(c));
    if (beforeSwap()) return compose(held(c), SetupWalkMotion::trackpadContentsOut(mode, t));
    if (moment == Moment::contents) return compose(SetupWalkMotion::trackpadContentsIn(mode, t), blend(c));
    if (moment == Moment::connects) return compose(held(c), {1 - ghostFade(), 0, 0, 1});
    return blend(c);
}

// The buttons keep the old state's actions as long as the old ones are still to be seen: up to the
// swap, or for the first 200 ms of connecting. Without a previous state the current one serves.
SetupTrackpadState SetupTrackpadPoses::actionState() const {
    const bool old = beforeSwap() || (moment == Moment::connects && ghostFade() < 1);
    return old && previous ? *previous : state;
}

bool SetupTrackpadPoses::ghostClickable() const { return moment != Moment::connects && !beforeSwap(); }

SetupPartPose SetupTrackpadPoses::contentsWrap() const {
    if (moment != Moment::contents) return kIdentity;
    return switched ? SetupWalkMotion::trackpadContentsIn(mode, milliseconds)
                    : SetupWalkMotion::trackpadContentsOut(mode, milliseconds);
}

// words() and ghost() already contain the contents change, while art(), doneArt() and details()
// leave it to the wrap, so it is multiplied into just those three here. Doing it for words or
// ghost would apply the fade twice.
SetupTrackpadCarry SetupTrackpadPoses::snapshot() const {
    const auto wrap = contentsWrap();
    SetupTrackpadCarry c;
    // Before the swap the previous layout is the one on the page, so the carried poses belong to
    // it.
    c.layout = beforeSwap() && previous ? *previous : state;
    c.words = words();
    c.chrome = chrome();
    c.ghost = ghost();
    for (int i = 0; i < 5; ++i) c.items.push_back(item(i));
    c.art = compose(art(), wrap);
    // A missing done drawing is stored with opacity 0, which doneArt() later reads as nothing to
    // draw.
    c.doneArt = compose(doneArt().value_or(SetupPartPose{0, 0, 0, 1}), wrap);
    c.details = compose(details(), wrap);
    return c;
}

}  // namespace tarnwick
