#pragma once
// The walk's offer, at its end, to bring the pointing device the iMac holds
// over to this computer: made at most once per walk, and only at the ready
// step once the extras are through, the picture streams, the companion app's
// offer is not up, and the nudge controller knows the walk's device. Main
// queue only.

#include <optional>

#include "input/trackpad/TrackpadFollowState.hpp"

namespace tarnwick {

struct SetupPointerHomeFacts {
    bool finishStep = false;
    bool extrasDone = false;
    bool companionOfferShowing = false;
    bool streaming = false;
    std::optional<PointerHomeNudge::Device> device;
    bool boardDrawing = false;
    bool operator==(const SetupPointerHomeFacts&) const = default;
};

struct SetupPointerHomeOffer {
    // The offer page fills the walk window.
    bool showing = false;
    // The ready step's primary continues to the offer instead of finishing.
    bool canContinue = false;
    std::optional<PointerHomeNudge::Device> device;
    PointerHomeNudge::ConnectionMethod method = PointerHomeNudge::ConnectionMethod::cable;
    // The offer was made; it never comes again in this walk.
    bool offered = false;

    // `showing` holds exactly when every fact allows it and the offer was
    // not made before; then the device and method are recorded.
    void update(const SetupPointerHomeFacts& facts, PointerHomeNudge::ConnectionMethod helpMethod);
    // The offer page is on screen now: it will not be made again.
    void make();
    // The person is through with the offer page.
    void end();
};

}  // namespace tarnwick
