/*
 * Draws a change of the trackpad picture as data: a pose for the moment, then a back-to-front list
 * of layers with opacities. The model remembers the kind being left and holds its clock at 0 until
 * the posted start arrives; each frame turns the clock's value into a pose and the pose into
 * layers. Once the cross-fade is over the old picture drops out of the list, while the badge may
 * still be moving.
 */
#include "ui/setup/SetupTrackpadArtPose.hpp"

#include <algorithm>

#include "kit/KitTokens.hpp"
#include "ui/setup/SetupMotionTiming.hpp"

namespace tarnwick {

namespace {

using Element = SetupTrackpadLayer::Element;

constexpr double kTurnMs = 240;

double turnAt(double ms) {
    // The ends are returned exactly, since setupTrackpadLayers takes a turn of 1 as the sign that
    // the old picture is gone.
    if (ms <= 0) return 0;
    if (ms >= kTurnMs) return 1;
    return bezierTimingValue(ms / kTurnMs, 0.42, 0, 0.58, 1);
}

Element deviceOf(const std::string& kind) { return kind == "mouse" ? Element::mouse : Element::trackpad; }

Element connectionOf(const std::string& kind) {
    if (kind == "bt") return Element::arcs;
    return kind == "mouse" ? Element::mouseCable : Element::trackpadCable;
}

SetupTrackpadLayer connection(const std::string& kind, double opacity) {
    return {connectionOf(kind), opacity, kind == "ok", 1};
}

}  // namespace

SetupTrackpadArtPose SetupTrackpadArtPose::at(const std::string& kind, const std::optional<std::string>& previous,
                                              double ms, TWKitMotionMode mode) {
    if (!previous || *previous == kind || mode == TWKitMotionMode::still) return {};
    SetupTrackpadArtPose pose{turnAt(ms), 1, 1};
    if (kind != "ok") return pose;
    if (mode == TWKitMotionMode::reduced) {
        pose.checkOpacity = pose.turn;
        return pose;
    }
    // The spring that overshoots 1 before it settles at 740 ms.
    pose.checkScale = SetupWalkMotion::spring(0, ms);
    // The badge is fully opaque once its scale reaches a third; the cap is needed because the
    // spring goes above 1.
    pose.checkOpacity = std::min(1.0, 3 * pose.checkScale);
    return pose;
}

std::vector<SetupTrackpadLayer> setupTrackpadLayers(const std::string& kind, const std::optional<std::string>& previous,
                                                    const SetupTrackpadArtPose& pose) {
    if (kind == "stay") return {{Element::stay, 1, false, 1}};
    std::vector<SetupTrackpadLayer> layers{{Element::laptop, 1, false, 1}};
    // Leaving "stay" counts as settled because that picture has no device or cable to fade from.
    const bool settled = !previous || *previous == kind || *previous == "stay" || pose.turn >= 1;
    if (settled) {
        layers.push_back({deviceOf(kind), 1, false, 1});
        layers.push_back(connection(kind, 1));
    } else {
        if (deviceOf(*previous) == deviceOf(kind)) {
            layers.push_back({deviceOf(kind), 1, false, 1});
        } else {
            layers.push_back({deviceOf(*previous), 1 - pose.turn, false, 1});
            layers.push_back({deviceOf(kind), pose.turn, false, 1});
        }
        // The same cable only changing colour stays whole under the new one.
        const bool samePath = connectionOf(*previous) == connectionOf(kind);
        // The old cable goes in first so the new one covers it. From "" to "ok" both are the
        // trackpad cable: the old stays at 1 while the green one fades in, and the line does not
        // thin out midway.
        layers.push_back(connection(*previous, samePath ? 1 : 1 - pose.turn));
        layers.push_back(connection(kind, pose.turn));
    }
    if (kind == "ok") layers.push_back({Element::badge, pose.checkOpacity, false, pose.checkScale});
    return layers;
}

std::optional<uint64_t> SetupTrackpadArtModel::change(const std::string& kind, TWKitMotionMode mode) {
    const std::string old = shown_;
    shown_ = kind;
    if (mode != TWKitMotionMode::still && old != kind && old != "stay" && kind != "stay") {
        previous_ = old;
        return clock_.restAt(0);
    }
    // A repeated kind comes here too, so it ends a cross-fade still running. The clock rests at
    // its end, where the pose is the final one.
    previous_.reset();
    clock_.restAt(kPlayMs);
    return std::nullopt;
}

}  // namespace tarnwick
