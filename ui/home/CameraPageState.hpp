#pragma once
// The nine situations the camera page can show.

#include <string>

#include "relays/CameraExtensionController.hpp"

namespace tarnwick {

struct CameraPageState {
    enum class Case { inUse, extensionFailed, off, ready, noIMac, noIMacCamera, extensionNotAllowed, iMacDenied, notInApplications };
    Case kind = Case::off;
    std::string app;                                              // only with inUse
    CameraInstallFailure reason = CameraInstallFailure::other;    // only with extensionFailed

    static CameraPageState of(Case kind) { return {kind, {}, CameraInstallFailure::other}; }
    bool operator==(const CameraPageState& other) const {
        if (kind != other.kind) return false;
        if (kind == Case::inUse) return app == other.app;
        if (kind == Case::extensionFailed) return reason == other.reason;
        return true;
    }
};

}  // namespace tarnwick
