#pragma once
// What the drive page shows for one iMac: one of nine states, two of them with
// the mounted folders and the account that signed in.

#include <optional>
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

// The iMac's disks as the page shows them.
struct DrivePageDisks {
    bool reported = false;              // the iMac has reported its attached disks
    std::vector<std::string> attached;  // attached and not chosen yet, in reported order
    std::vector<std::string> chosen;    // chosen disk shares
    std::vector<std::string> unplugged; // chosen and not attached now
    std::optional<std::string> adding;
    bool adminRefused = false;
    std::optional<std::string> filesOpenOn;  // an unplugged disk whose eject waits on open files
    bool operator==(const DrivePageDisks&) const = default;
};

std::string_view toString(DrivePageState::Case kind);
// The state as the drive's log writes it: the case name, and for inFinder and
// folderGone (folders: ["A", "B"], account: "jo").
std::string describe(const DrivePageState& state);

}  // namespace tarnwick
