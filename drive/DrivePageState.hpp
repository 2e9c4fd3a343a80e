#pragma once
// What the drive page shows for one iMac: one of nine states, two of them with
// the mounted folders and the account that signed in.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct DrivePageState {
    enum class Case { inFinder, folderGone, off, needsSetup, connecting, noIMac, filesOpen, signInRefused, fileSharingOff };
    Case kind = Case::off;
    // Only for inFinder and folderGone.
    std::vector<std::string> folders;
    std::string account;

    static DrivePageState of(Case kind) { return {kind, {}, {}}; }
    bool operator==(const DrivePageState& other) const {
        if (kind != other.kind) return false;
        if (kind != Case::inFinder && kind != Case::folderGone) return true;
        return folders == other.folders && account == other.account;
    }
};

std::string_view toString(DrivePageState::Case kind);

}  // namespace tarnwick
