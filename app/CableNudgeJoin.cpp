/*
 * Sets callbacks that carry values between the nudge controller and auto-connect, and sends this
 * computer's state on to the service. A callback whose target is gone does nothing or gives a
 * default answer.
 */
#include "app/CableNudgeJoin.hpp"

#include "autoconnect/AutoConnect.hpp"
#include "discovery/NudgeController.hpp"
#include "service/DisplaySenderService.hpp"

namespace tarnwick {

namespace {

template <class T>
void setIfChanged(Published<T>& published, const T& value) {
    // An equal value is not set again, so subscribers are not told of a change that did not
    // happen.
    if (published.get() != value) published.set(value);
}

}  // namespace

void joinCableNudges(NudgeController& nudges, const std::shared_ptr<AutoConnect>& autoConnect) {
    if (!autoConnect) return;
    std::weak_ptr<AutoConnect> weak = autoConnect;
    nudges.onIMacBusyChanged = [weak](bool busy) {
        if (auto a = weak.lock()) setIfChanged(a->iMacBusy, busy);
    };
    nudges.onReplugAdvisedChanged = [weak](bool advised) {
        if (auto a = weak.lock()) setIfChanged(a->iMacAdvisesReplug, advised);
    };
    // The hooks report later changes only; values that were already there are copied once here.
    setIfChanged(autoConnect->iMacBusy, nudges.iMacBusy());
    setIfChanged(autoConnect->iMacAdvisesReplug, nudges.replugAdvised());
    nudges.followAutoConnect(
        [weak] {
            auto a = weak.lock();
            // With auto-connect gone, the nudges get a default-made probe.
            return a ? a->nudgeRecoveryProbe() : NudgeHold::Probe{};
        },
        [weak](CableWakeState state) {
            if (auto a = weak.lock()) setIfChanged(a->cableWakeState, state);
        });
}

std::function<void(bool, bool, bool)> macStateThroughService(std::weak_ptr<DisplaySenderService> service) {
    return [service](bool asleep, bool locked, bool cableIn) {
        if (auto s = service.lock()) s->sayMacState(asleep, locked, cableIn);
    };
}

}  // namespace tarnwick
