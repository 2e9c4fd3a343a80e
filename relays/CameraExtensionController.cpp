/*
 * Turns requests about the camera extension, and the answers to them, into one activation state. A
 * request gets a number and an entry in pending_ and goes out through system_; didFinish, didFail
 * and servedElsewhere look the number up, drop the entry and choose the next state. Each later
 * state passes through setActivation, which keeps the camera bridge and the watch on the extension
 * in step with what is published. `unavailable` is a dead end: no request leaves from it and no
 * answer changes it.
 */
#include "relays/CameraExtensionController.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

CameraActivationState initialState(const CameraExtensionController::Facts& facts) {
    using Case = CameraActivationState::Case;
    // Without an extension the folder does not matter. With one, the state starts at
    // `notInstalled` until an answer says otherwise, even if the extension is already on.
    if (!facts.hasExtension) return CameraActivationState::of(Case::unavailable);
    return CameraActivationState::of(facts.inApplications ? Case::notInstalled : Case::notInApplications);
}

}  // namespace

CameraActivationState stateForRequestFailure(const std::string& domain, int64_t code) {
    using F = CameraInstallFailure;
    // Codes count only within their domain: 3 from the extension manager gives
    // `notInApplications`, 3 from elsewhere gives failed(other).
    if (domain != kSystemExtensionErrorDomain) return CameraActivationState::failed(F::other);
    switch (code) {
        case 2: case 4: case 5: case 6: case 7: case 8: case 9: return CameraActivationState::failed(F::thisCopy);
        case 3: return CameraActivationState::of(CameraActivationState::Case::notInApplications);
        case 10: return CameraActivationState::failed(F::blockedBySystem);
        case 11: case 12: return CameraActivationState::failed(F::stopped);
        case 13: return CameraActivationState::failed(F::needsPermission);
        default: return CameraActivationState::failed(F::other);
    }
}

// Neither `running` nor followExtension is called here; both first hear of a state at the first
// setActivation.
CameraExtensionController::CameraExtensionController(Facts facts, CameraExtensionSystem system,
                                                     std::function<void(bool)> running)
    : activation(CameraActivation{initialState(facts)}),
      facts_(std::move(facts)),
      system_(std::move(system)),
      running_(std::move(running)) {}

void CameraExtensionController::setActivation(const CameraActivationState& state) {
    // Published first, because notRunning() below reads the published state. For
    // failed(notRunning) the bridge goes off while the extension stays followed, so its return can
    // be noticed.
    activation.set(CameraActivation{state});
    if (running_) running_(state.state == Case::on);
    if (system_.followExtension) system_.followExtension(state.state == Case::on || notRunning());
}

void CameraExtensionController::submit(SystemExtensionRequestKind kind) {
    const uint64_t request = nextRequest_++;
    // Recorded before it goes out, so an answer given from inside system_.submit already finds its
    // entry.
    pending_[request] = kind;
    if (system_.submit) system_.submit(request, kind, facts_.identifier);
}

void CameraExtensionController::activate() {
    if (current() == Case::unavailable) return;
    const auto state = activation.get().state;
    // An old failure is cleared while the new request runs. Other states are set again unchanged,
    // so activating while `on` does not switch the bridge off.
    setActivation(state.state == Case::failed ? CameraActivationState::of(Case::notInstalled) : state);
    submit(SystemExtensionRequestKind::activate);
}

// An extension that ended is still on by the person's choice (it starts at
// the next login): turning the camera off takes that choice back too.
void CameraExtensionController::deactivate() {
    if (current() != Case::on && current() != Case::waitingForApproval && !notRunning()) return;
    submit(SystemExtensionRequestKind::deactivate);
}

void CameraExtensionController::performNextStep() {
    const auto state = activation.get().state;
    switch (state.state) {
        case Case::unavailable:
        case Case::on: return;
        case Case::notInApplications:
            if (system_.revealApp) system_.revealApp();
            return;
        case Case::waitingForApproval:
            if (system_.openApprovalSettings) system_.openApprovalSettings();
            return;
        case Case::failed:
            // Only this failure leads to the product page; the others, otherCopy and notRunning
            // included, send a new activation request.
            if (state.failure == CameraInstallFailure::thisCopy) {
                if (system_.openProductPage) system_.openProductPage();
                return;
            }
            activate();
            return;
        case Case::notInstalled: activate(); return;
    }
}

void CameraExtensionController::refresh() {
    // Waiting until nothing is pending keeps repeated calls from piling up requests.
    if (current() == Case::unavailable || current() == Case::notInApplications || !pending_.empty()) return;
    submit(SystemExtensionRequestKind::properties);
}

void CameraExtensionController::needsUserApproval(uint64_t) {
    if (current() == Case::unavailable) return;
    // The request stays in pending_, as its final answer is still to come; until then refresh and
    // extensionEnded do nothing.
    setActivation(CameraActivationState::of(Case::waitingForApproval));
}

void CameraExtensionController::didFinish(uint64_t request, FinishResult result) {
    auto found = pending_.find(request);
    if (found == pending_.end()) return;
    const auto kind = found->second;
    pending_.erase(found);
    if (current() == Case::unavailable) return;
    // An activation that needs a reboot shows as `waitingForApproval`, while a deactivation gives
    // `notInstalled` with either result. A properties request only loses its entry here, since its
    // state comes from foundProperties.
    if (kind == SystemExtensionRequestKind::activate)
        setActivation(CameraActivationState::of(result == FinishResult::completed ? Case::on : Case::waitingForApproval));
    else if (kind == SystemExtensionRequestKind::deactivate)
        setActivation(CameraActivationState::of(Case::notInstalled));
}

void CameraExtensionController::didFail(uint64_t request, const std::string& domain, int64_t code) {
    auto found = pending_.find(request);
    if (found == pending_.end()) return;
    const auto kind = found->second;
    pending_.erase(found);
    // A failed properties request says nothing about the extension, so the state stays; its entry
    // is already gone, so refresh can ask again.
    if (kind == SystemExtensionRequestKind::properties || current() == Case::unavailable) return;
    setActivation(stateForRequestFailure(domain, code));
}

void CameraExtensionController::foundProperties(uint64_t, const std::vector<InstalledCameraExtension>& extensions) {
    if (current() == Case::unavailable) return;
    std::vector<InstalledCameraExtension> kept;
    std::copy_if(extensions.begin(), extensions.end(), std::back_inserter(kept),
                 [](const auto& extension) { return !extension.uninstalling; });
    if (kept.empty()) {
        // Gone too once no other copy serves it any more.
        const bool otherCopy = current() == Case::failed && activation.get().state.failure == CameraInstallFailure::otherCopy;
        // Other failures, such as blockedBySystem, stay visible although nothing is installed.
        if (current() == Case::on || current() == Case::waitingForApproval || otherCopy || notRunning())
            setActivation(CameraActivationState::of(Case::notInstalled));
        return;
    }
    // One enabled entry outweighs those awaiting approval: one of each gives `on`. With neither,
    // the state stays as it was.
    if (std::any_of(kept.begin(), kept.end(), [](const auto& e) { return e.enabled; }))
        setActivation(CameraActivationState::of(Case::on));
    else if (std::any_of(kept.begin(), kept.end(), [](const auto& e) { return e.awaitingUserApproval; }))
        setActivation(CameraActivationState::of(Case::waitingForApproval));
}

void CameraExtensionController::servedElsewhere(uint64_t request, const std::string& executable) {
    if (pending_.erase(request) == 0 || current() == Case::unavailable) return;
    setActivation(CameraActivationState::servedByOtherCopy(executable));
}

void CameraExtensionController::extensionEnded() {
    // While a request is pending, its own answer decides the state.
    if (current() != Case::on || !pending_.empty()) return;
    setActivation(CameraActivationState::failed(CameraInstallFailure::notRunning));
}

void CameraExtensionController::extensionServesAgain() {
    if (!notRunning() || !pending_.empty()) return;
    setActivation(CameraActivationState::of(Case::on));
}

}  // namespace tarnwick
