#pragma once
// The trackpad page's state (the device the iMac holds, how it joins this
// computer, whether it is here, whether the person keeps it with the iMac),
// its stage and drawing, and the pose of every part of the page at one
// instant of a moment: the carry a new motion starts from, the blends back to
// rest, the contents swap and the connected arrival. Plain values.

#include <optional>
#include <string>
#include <vector>

#include "input/trackpad/TrackpadFollowState.hpp"
#include "kit/MotionPolicy.hpp"
#include "ui/setup/SetupMotionTiming.hpp"

namespace tarnwick {

struct SetupTrackpadState {
    enum class Stage { waiting, connected, kept };

    PointerHomeNudge::Device device = PointerHomeNudge::Device::trackpad;
    PointerHomeNudge::ConnectionMethod method = PointerHomeNudge::ConnectionMethod::cable;
    bool remoteDriving = false;   // the iMac's pointer drives this computer now
    bool localBluetooth = false;  // a Bluetooth pointing device is attached here
    std::optional<std::string> productName;
    bool kept = false;  // the person leaves the device with the iMac
    bool operator==(const SetupTrackpadState&) const = default;

    Stage stage() const;
    // The device drawing: "stay", "ok", "bt", "" (a cabled trackpad) or "mouse".
    std::string artKind() const;
};

// The poses a page had when a new motion interrupted it.
struct SetupTrackpadCarry {
    SetupTrackpadState layout;
    SetupPartPose words, chrome, art, doneArt, details;
    std::vector<SetupPartPose> items;
    SetupPartPose ghost;
    bool operator==(const SetupTrackpadCarry&) const = default;
};

// The poses of the page's parts at `milliseconds` into `moment` (none: at rest).
struct SetupTrackpadPoses {
    SetupTrackpadState state;
    std::optional<SetupTrackpadState> previous;
    std::optional<SetupTrackpadMoment> moment;
    double milliseconds = 0;
    TWKitMotionMode mode = TWKitMotionMode::full;
    bool switched = true;
    std::optional<SetupTrackpadCarry> carry;

    SetupPartPose words() const;
    SetupPartPose chrome() const;
    SetupPartPose art() const;
    std::optional<SetupPartPose> doneArt() const;
    SetupPartPose details() const;
    // The waiting layout's rows 0-2, its pill 3 and its link 4.
    SetupPartPose item(int i) const;
    // The connected layout's two rows.
    SetupPartPose connectedItem(int i) const;
    double waitingFade() const;
    SetupPartPose ghost() const;
    // The state whose actions the buttons offer.
    SetupTrackpadState actionState() const;
    // The ghost button takes clicks: not while the device arrives, nor before
    // a contents change swapped.
    bool ghostClickable() const;
    // The old contents still leave (a contents change before its swap point).
    bool beforeSwap() const;
    // The wrap around the art and extra slots while contents change.
    SetupPartPose contentsWrap() const;
    SetupTrackpadCarry snapshot() const;

    // (a.opacity × b.opacity, a.x + b.x, a.y + b.y, a.scale × b.scale).
    static SetupPartPose compose(const SetupPartPose& a, const SetupPartPose& b);

private:
    bool carryApplies() const;
    SetupPartPose blend(const SetupPartPose& c, bool applies) const;
    SetupPartPose blend(const SetupPartPose& c) const { return blend(c, carryApplies()); }
    SetupPartPose held(const SetupPartPose& c) const;
    SetupPartPose carried(SetupPartPose SetupTrackpadCarry::*part) const;
    SetupPartPose carriedItem(int i) const;
    double ghostFade() const;
};

}  // namespace tarnwick
