#pragma once
// The trackpad drawing without a widget: the pose of a kind change (the
// cross-fade from the old picture to the new one and the check badge's spring),
// the elements a frame draws with their opacities, and the drawing's model (the
// kind shown, the one it leaves and their clock). Kinds: "" (trackpad and
// cable), "bt" (trackpad and wireless arcs), "mouse" (mouse and cable), "ok"
// (trackpad, green cable and badge), "stay" (an iMac with a trackpad); any
// other text draws like "". Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/MotionPolicy.hpp"
#include "ui/setup/SetupWalkArtModel.hpp"

namespace tarnwick {

// turn: the cross-fade from the old picture (0) to the new (1); the badge's scale and opacity.
struct SetupTrackpadArtPose {
    double turn = 1, checkScale = 1, checkOpacity = 1;
    bool operator==(const SetupTrackpadArtPose&) const = default;

    // The pose `ms` after the change from `previous` to `kind`; at rest without
    // a previous kind, when it equals the kind, and in still mode.
    static SetupTrackpadArtPose at(const std::string& kind, const std::optional<std::string>& previous, double ms,
                                   TWKitMotionMode mode);
};

// One drawn element of a frame, in drawing order.
struct SetupTrackpadLayer {
    enum class Element { stay, laptop, trackpad, mouse, trackpadCable, mouseCable, arcs, badge };
    Element element = Element::laptop;
    double opacity = 1;
    bool ok = false;   // a cable in the success colour
    double scale = 1;  // the badge's
    bool operator==(const SetupTrackpadLayer&) const = default;
};

// The elements of one frame of the picture.
std::vector<SetupTrackpadLayer> setupTrackpadLayers(const std::string& kind, const std::optional<std::string>& previous,
                                                    const SetupTrackpadArtPose& pose);

// The drawing's model: the kind shown, the one it cross-fades from, and a
// 740 ms clock started on the main queue's next turn for the newest change only.
class SetupTrackpadArtModel {
public:
    static constexpr double kPlayMs = 740;
    explicit SetupTrackpadArtModel(std::string kind = {}) : shown_(std::move(kind)) {}
    // The kind input changed: the token of the clock start to post, or none
    // when the picture switches at once (still mode, no change, to or from "stay").
    std::optional<uint64_t> change(const std::string& kind, TWKitMotionMode mode);
    // The posted start; does nothing for an older change. An infinite `nowMs`
    // (no clock) shows the end at once.
    bool start(uint64_t token, double nowMs) { return clock_.start(token, kPlayMs, nowMs); }

    const std::string& shown() const { return shown_; }
    const std::optional<std::string>& previous() const { return previous_; }
    double milliseconds(double nowMs) const { return clock_.value(nowMs); }
    bool moving(double nowMs) const { return clock_.running(nowMs); }
    SetupTrackpadArtPose pose(double nowMs, TWKitMotionMode mode) const {
        return SetupTrackpadArtPose::at(shown_, previous_, milliseconds(nowMs), mode);
    }

private:
    std::string shown_;
    std::optional<std::string> previous_;
    SetupArtClock clock_{kPlayMs};
};

}  // namespace tarnwick
