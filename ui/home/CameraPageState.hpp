/*
 * Holds the camera page's state as a tagged value: one case plus the few fields that belong to it.
 * The factory functions fill the fields their case uses and leave the others at their defaults.
 * Equality follows the same split, so a field foreign to the case can't make two states differ.
 */
#pragma once
// The nine situations the camera page can show.

#include <string>

#include "relays/CameraExtensionController.hpp"

namespace tarnwick {

struct CameraPageState {
    enum class Case {
        inUse,
        extensionFailed,
        off,
        ready,
        noIMac,
        noIMacCamera,
        extensionNotAllowed,
        iMacDenied,
        notInApplications,
    };
    Case kind = Case::off;
    std::string app;                                             // inUse only
    CameraInstallFailure reason = CameraInstallFailure::other;  // extensionFailed only
    std::string servedBy;  // extensionFailed for another copy: that copy's executable, when known

    static CameraPageState of(Case kind) { return {kind, {}, CameraInstallFailure::other, {}}; }
    static CameraPageState inUse(std::string app) { return {Case::inUse, std::move(app), CameraInstallFailure::other, {}}; }
    static CameraPageState failed(CameraInstallFailure reason, std::string servedBy = {}) {
        return {Case::extensionFailed, {}, reason, std::move(servedBy)};
    }
    // `app` counts in inUse alone, `reason` and `servedBy` in extensionFailed alone; two ready
    // states are equal whatever those fields hold.
    bool operator==(const CameraPageState& other) const {
        return kind == other.kind && (kind != Case::inUse || app == other.app) &&
               (kind != Case::extensionFailed || (reason == other.reason && servedBy == other.servedBy));
    }
};

}  // namespace tarnwick
