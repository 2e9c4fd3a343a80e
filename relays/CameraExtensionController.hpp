#pragma once
// The camera extension's activation as the person sees it: one published
// state, the requests behind it (activate, deactivate, ask for the installed
// extension's properties), the next step offered for each state, and the
// camera bridge switched on exactly while the extension is on. One controller
// for the app, made at its start; main queue only. Requests are answered
// through the answer functions below, on the main queue.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/Published.hpp"

namespace tarnwick {

// `otherCopy`: another copy of the app (another executable) serves the
// camera; the extension takes pictures and a quit from that copy alone.
// `notRunning`: the camera is on, but its extension ended (ended by someone,
// crashed) while the app ran; no system starts it again by itself.
enum class CameraInstallFailure { thisCopy, blockedBySystem, stopped, needsPermission, other, otherCopy, notRunning };

struct CameraActivationState {
    enum class Case { failed, unavailable, notInApplications, notInstalled, waitingForApproval, on };
    Case state = Case::unavailable;
    CameraInstallFailure failure = CameraInstallFailure::other;  // only with `failed`
    std::string servedBy;  // only with `failed(otherCopy)`: that copy's executable, when known

    static CameraActivationState of(Case state) { return {state, CameraInstallFailure::other, {}}; }
    static CameraActivationState failed(CameraInstallFailure failure) { return {Case::failed, failure, {}}; }
    static CameraActivationState servedByOtherCopy(std::string executable) {
        return {Case::failed, CameraInstallFailure::otherCopy, std::move(executable)};
    }
    bool operator==(const CameraActivationState& other) const {
        if (state != other.state) return false;
        if (state != Case::failed) return true;
        return failure == other.failure && (failure != CameraInstallFailure::otherCopy || servedBy == other.servedBy);
    }
};

struct CameraActivation {
    CameraActivationState state;
    bool operator==(const CameraActivation&) const = default;
};

enum class SystemExtensionRequestKind { activate, deactivate, properties };

// An installed extension as a properties answer lists it.
struct InstalledCameraExtension {
    bool enabled = false;
    bool awaitingUserApproval = false;
    bool uninstalling = false;
};

// The domain of the extension manager's own errors; its codes map to states.
inline constexpr const char* kSystemExtensionErrorDomain = "OSSystemExtensionErrorDomain";
CameraActivationState stateForRequestFailure(const std::string& domain, int64_t code);

// Where requests go and what the next steps open.
struct CameraExtensionSystem {
    std::function<void(uint64_t request, SystemExtensionRequestKind kind, const std::string& identifier)> submit;
    std::function<void()> revealApp;
    std::function<void()> openApprovalSettings;
    std::function<void()> openProductPage;
    // Told true while the state is `on` or the extension ended: the system
    // then watches whether the extension still serves, and answers with
    // extensionEnded and extensionServesAgain. Told false otherwise.
    std::function<void(bool)> followExtension;
};

class CameraExtensionController {
public:
    struct Facts {
        bool hasExtension = false;
        bool inApplications = true;
        std::string identifier;
    };
    // `running` hears true exactly when the state becomes `on` (the camera bridge).
    CameraExtensionController(Facts facts, CameraExtensionSystem system, std::function<void(bool)> running);

    // Where requests go, when they can only be made once the controller exists.
    void setSystem(CameraExtensionSystem system) { system_ = std::move(system); }

    Published<CameraActivation> activation;
    const std::string& identifier() const { return facts_.identifier; }
    void setActivation(const CameraActivationState& state);

    void activate();
    void deactivate();
    void performNextStep();
    void refresh();
    std::size_t pendingCount() const { return pending_.size(); }

    // The answers of a submitted request.
    enum class FinishResult { completed = 0, willCompleteAfterReboot = 1 };
    void needsUserApproval(uint64_t request);
    void didFinish(uint64_t request, FinishResult result);
    void didFail(uint64_t request, const std::string& domain, int64_t code);
    void foundProperties(uint64_t request, const std::vector<InstalledCameraExtension>& extensions);
    // The request (any kind) ends because another copy of the app, at
    // `executable`, serves the camera: this copy can neither feed it nor
    // turn it off.
    void servedElsewhere(uint64_t request, const std::string& executable);
    // What the followed extension does: it ended, so `on` turns into
    // failed(notRunning); it serves this copy again, so that turns back into
    // `on`. Neither changes a state while a request is pending.
    void extensionEnded();
    void extensionServesAgain();

private:
    using Case = CameraActivationState::Case;
    Case current() const { return activation.get().state.state; }
    bool notRunning() const {
        return current() == Case::failed && activation.get().state.failure == CameraInstallFailure::notRunning;
    }
    void submit(SystemExtensionRequestKind kind);

    Facts facts_;
    CameraExtensionSystem system_;
    std::function<void(bool)> running_;
    std::map<uint64_t, SystemExtensionRequestKind> pending_;
    uint64_t nextRequest_ = 1;
};

}  // namespace tarnwick
