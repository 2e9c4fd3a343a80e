// The drive page's state for one iMac, read from the drive's records.
#include <algorithm>

#include "drive/IMacDrive.hpp"
#include "drive/ListContains.hpp"

namespace tarnwick {

// The checks run from strongest to weakest and the first match wins. An unmount still waiting for
// its retry comes before the off switch and the cable, so the page reads filesOpen even with the
// drive off or the cable out, whatever held that unmount up.
DrivePageState IMacDrive::pageStateRule(const std::optional<std::string>& key, bool onCable) const {
    using C = DrivePageState::Case;
    if (!key) return DrivePageState::of(C::noIMac);
    const auto settings = parts_.store->loadSettings(*key);
    if (std::any_of(pendingUnmounts_.begin(), pendingUnmounts_.end(),
                    [&](const auto& entry) { return entry.second.first == *key; }))
        return DrivePageState::of(C::filesOpen);
    if (!settings.enabled) return DrivePageState::of(C::off);
    if (!onCable) return DrivePageState::of(C::noIMac);
    const Phase now = phase(*key);
    // folderGone passes with no shares chosen, because its own case below tells more than
    // needsSetup would.
    if (settings.shares.empty() && now != Phase::folderGone) return DrivePageState::of(C::needsSetup);

    std::vector<std::string> folders;
    const auto all = mounts.get();
    if (auto it = all.find(*key); it != all.end())
        for (const auto& m : it->second) folders.push_back(m.share);
    const std::string account = settings.account.value_or("");
    switch (now) {
    case Phase::filesOpen: return DrivePageState::of(C::filesOpen);
    case Phase::signInRefused: return DrivePageState::of(C::signInRefused);
    case Phase::fileSharingOff: return DrivePageState::of(C::fileSharingOff);
    case Phase::folderGone: return {C::folderGone, folders, account};
    case Phase::connecting:
    case Phase::notTheCable: return DrivePageState::of(C::connecting);
    case Phase::idle:
    case Phase::inFinder: break;
    }
    const auto attached = attachedDisks.get();
    const auto report = attached.find(*key);
    // A share counts as unplugged only when it is a chosen disk, this iMac has a report and the
    // report does not name it. With shares A and B, only B a disk and an empty report, A fails the
    // test, so without mounts the page says connecting.
    const bool onlyUnplugged = std::all_of(settings.shares.begin(), settings.shares.end(), [&](const auto& share) {
        return contains(settings.disks, share) && report != attached.end() && !contains(report->second, share);
    });
    if (!folders.empty() || onlyUnplugged) return {C::inFinder, folders, account};
    return DrivePageState::of(C::connecting);
}

// Logs a state only when it differs from the last one logged for this iMac, so repeated calls stay
// quiet.
DrivePageState IMacDrive::pageState(const std::optional<std::string>& key, bool onCable) {
    auto state = pageStateRule(key, onCable);
    if (!key) return state;
    if (auto it = loggedPageStates_.find(*key); it != loggedPageStates_.end() && it->second == state) return state;
    loggedPageStates_[*key] = state;
    log(*key, "page " + describe(state) + " (on the cable: " + (onCable ? "true" : "false") + ", phase " +
                  std::string(toString(phase(*key))) + ")");
    return state;
}

DrivePageDisks IMacDrive::pageSnapshot(const std::optional<std::string>& key) const {
    DrivePageDisks disks;
    if (!key) return disks;
    const auto settings = parts_.store->loadSettings(*key);
    for (const auto& d : settings.disks)
        if (contains(settings.shares, d)) disks.chosen.push_back(d);
    const auto attached = attachedDisks.get();
    const auto report = attached.find(*key);
    // No report is not the same as an empty one: an empty report marks every chosen disk as
    // unplugged, while without a report only the chosen disks are filled in.
    if (report == attached.end()) return disks;
    disks.reported = true;
    for (const auto& d : disks.chosen)
        if (!contains(report->second, d)) disks.unplugged.push_back(d);
    // If several unplugged disks still wait to be unmounted, the last one met is the one named.
    for (const auto& [point, entry] : pendingUnmounts_)
        if (entry.first == *key && contains(disks.unplugged, entry.second.share)) disks.filesOpenOn = entry.second.share;
    for (const auto& name : report->second)
        if (!contains(settings.shares, name)) disks.attached.push_back(name);
    const auto adding = addingDisk.get();
    if (auto it = adding.find(*key); it != adding.end()) disks.adding = it->second;
    disks.adminRefused = diskAdminRefused.get().count(*key) > 0;
    return disks;
}

}  // namespace tarnwick
