#pragma once
// The timing of the setup walk's animated drawings: the scenes of the walk
// drawing and the moments between them, each moment's table of timed parts and
// its total length, and pure poses of the milliseconds since a moment began
// (opacities, offsets, scales, trims, glows) for the walk, the permission,
// keyboard and finish drawings, the checklist marks, the step dots and the
// trackpad page. Nothing here draws or keeps state; in still mode every pose
// is its final value and every total 0.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/KitTokens.hpp"
#include "kit/MotionPolicy.hpp"
#include "kit/MotionTrack.hpp"

namespace tarnwick {

struct SetupWalkScene {
    enum class Kind { imac, cable, code, pick, cableCode, blankCode, paired };
    Kind kind = Kind::imac;
    bool found = false;                          // imac
    bool usb = false, connected = false, bad = false;  // cable
    std::string text{};                          // code, pick, cableCode
    bool operator==(const SetupWalkScene&) const = default;

    static SetupWalkScene imac(bool found) { return {Kind::imac, found}; }
    static SetupWalkScene cable(bool usb, bool connected, bool bad) { return {Kind::cable, false, usb, connected, bad}; }
    static SetupWalkScene code(std::string t) { return {Kind::code, false, false, false, false, std::move(t)}; }
    static SetupWalkScene pick(std::string t) { return {Kind::pick, false, false, false, false, std::move(t)}; }
    static SetupWalkScene cableCode(std::string t) { return {Kind::cableCode, false, false, false, false, std::move(t)}; }
    static SetupWalkScene blankCode() { return {Kind::blankCode}; }
    static SetupWalkScene paired() { return {Kind::paired}; }
};

struct SetupWalkMoment {
    enum class Kind { tilesLand, foundToCable, cableDetected, drawingToBlank, confirm, failed, pairToUseAs, flight, crossfade };
    Kind kind = Kind::crossfade;
    bool fromDrawing = false;  // tilesLand
    bool fromBlank = false;    // tilesLand
    bool operator==(const SetupWalkMoment&) const = default;
};

enum class SetupTrackpadMoment { entry, connects, contents, settles };

struct SetupPartPose {
    double opacity = 1, x = 0, y = 0, scale = 1;
    bool operator==(const SetupPartPose&) const = default;
};
struct SetupDonePose {
    double frame = 1, screen = 1, windows = 1;
    bool operator==(const SetupDonePose&) const = default;
};
struct SetupBadgePose {
    double scale = 1, opacity = 1, tick = 1;
    bool operator==(const SetupBadgePose&) const = default;
};
struct SetupLeavingScene {
    double opacity = 1, scale = 1;
    bool operator==(const SetupLeavingScene&) const = default;
};
struct SetupFailedShake {
    double offset = 0, rowOpacity = 1, digitOpacity = 1;
    bool operator==(const SetupFailedShake&) const = default;
};
// arrive, slide, outline, draw, travel, travelGlow, badge, ripple.
struct SetupCablePose {
    double arrive = 1, slide = 0, outline = 0, draw = 1, travel = 0, travelGlow = 0, badge = 1, ripple = 0;
    bool operator==(const SetupCablePose&) const = default;
};
struct SetupConfirmPose {
    double arrival = 1, arrivalScale = 1, rise = 1, riseOffset = 0, tick = 1, tickSpring = 1, glow = 0, glowScale = 1;
    bool operator==(const SetupConfirmPose&) const = default;
};
struct SetupConfirmSwap {
    double codeOpacity = 0, pairedOpacity = 1;
    bool operator==(const SetupConfirmSwap&) const = default;
};
struct SetupUseAsPose {
    double panel = 1, panelScale = 1, firstOption = 1, secondOption = 1, settle = 1;
    bool operator==(const SetupUseAsPose&) const = default;
};
struct SetupPermissionPose {
    double beforeScale = 1, beforeOpacity = 1, afterOpacity = 0, afterScale = 1, tick = 0;
    bool operator==(const SetupPermissionPose&) const = default;
};
struct SetupStepMarkPose {
    double change = 1, pop = 1, tick = 1;
    bool operator==(const SetupStepMarkPose&) const = default;
};
struct SetupRipple {
    double spread = 0, opacity = 0;
    bool operator==(const SetupRipple&) const = default;
};
struct SetupRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SetupRect&) const = default;
};

namespace SetupWalkMotion {

// One timed part of a moment; an essential part keeps its timing under reduced motion.
struct Part {
    TWKitTiming timing;
    int delay = 0;
    bool essential = false;
};

std::optional<SetupWalkMoment> moment(const SetupWalkScene& from, const SetupWalkScene& to);
const std::vector<Part>& parts(const SetupWalkMoment& moment);
const std::vector<Part>& parts(SetupTrackpadMoment moment);
double total(const std::vector<Part>& parts, TWKitMotionMode mode);
double duration(const SetupWalkMoment& moment, TWKitMotionMode mode);
// The contents change under reduced motion takes a fixed 240 ms.
double duration(SetupTrackpadMoment moment, TWKitMotionMode mode);
std::optional<KitAnimation> flightAnimation(const SetupWalkMoment& moment, TWKitMotionMode mode);

// The spring of response 0.45 s and damping 0.6 started at `delay`, snapping to 1 at 740 ms.
double spring(double delay, double ms);

std::optional<SetupLeavingScene> leavingScene(const std::optional<SetupWalkMoment>& moment, TWKitMotionMode mode, double ms);
double codeRowArrival(bool animates, TWKitMotionMode mode, double ms);
SetupPartPose digitLanding(int index, TWKitMotionMode mode, double ms);
SetupFailedShake failedShake(TWKitMotionMode mode, double ms);
SetupCablePose cablePose(const std::optional<SetupWalkMoment>& moment, bool connected, bool bad, TWKitMotionMode mode,
                         double ms);
SetupConfirmPose confirmPose(const std::optional<SetupWalkMoment>& moment, TWKitMotionMode mode, double ms);
SetupConfirmSwap confirmSwap(TWKitMotionMode mode, double ms);
SetupPartPose codeTileMerge(int index, TWKitMotionMode mode, double ms);
SetupUseAsPose useAsPose(const std::optional<SetupWalkMoment>& moment, TWKitMotionMode mode, double ms);
SetupRect pickWindowFrame(const SetupRect& target, double fraction);
SetupPermissionPose permissionPose(bool granted, TWKitMotionMode mode, double ms);
SetupBadgePose keyboardBadge(TWKitMotionMode mode, double ms);
SetupDonePose donePose(TWKitMotionMode mode, double ms);
SetupStepMarkPose stepMarkDone(TWKitMotionMode mode, double ms);
SetupStepMarkPose stepMarkCurrent(TWKitMotionMode mode, double ms);
double dotBloomScale(double fraction);
SetupPartPose trackpadRise(TWKitMotionMode mode, double ms);
SetupPartPose trackpadContentsIn(TWKitMotionMode mode, double ms);
SetupPartPose trackpadContentsOut(TWKitMotionMode mode, double ms);
SetupPartPose trackpadArtGrow(TWKitMotionMode mode, double ms);
SetupRipple trackpadRipple(TWKitMotionMode mode, double ms);

}  // namespace SetupWalkMotion

}  // namespace tarnwick
