// How the rest of the app reaches the drive: the iMac's disk reports, the
// picture coming up or going down, and the drive page's requests.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "drive/DriveCodes.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/ListContains.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {
namespace {

constexpr size_t maxReportBytes = 16384;
// A report with exactly 16 disks is still read; one with 17 is rejected as a whole.
constexpr size_t maxReportDisks = 16;

// Takes the mounts of `key` whose share is picked out of the published list.
template <typename Pick>
std::vector<IMacDrive::Mounted> takeMounts(Published<std::map<std::string, std::vector<IMacDrive::Mounted>>>& mounts,
                                           const std::string& key, Pick pick) {
    // Works on a copy, so the empty list that all[key] may create for an unknown key is published
    // only if something was taken.
    auto all = mounts.get();
    std::vector<IMacDrive::Mounted> taken;
    auto& list = all[key];
    for (const auto& m : list)
        if (pick(m)) taken.push_back(m);
    if (taken.empty()) return taken;
    // Must come before the set below, as list refers into the map that is moved away there.
    std::erase_if(list, [&](const IMacDrive::Mounted& m) { return pick(m); });
    mounts.set(std::move(all));
    return taken;
}

}  // namespace

// All or nothing: one bad entry rejects the whole report, since a shortened list would make the
// missing disks look unplugged. An empty disks array is valid and means that none is attached.
std::optional<std::vector<std::string>> IMacDrive::parseDiskReport(const Bytes& payload) {
    const auto parsed = parseBoundedJson(payload, maxReportBytes);
    if (!parsed) return std::nullopt;
    const auto& json = *parsed;
    if (!json.is_object() || json.empty()) return std::nullopt;
    const auto v = json.find("v");
    // Compared as a number, so 1 and 1.0 both pass.
    if (v == json.end() || !v->is_number() || v->get<double>() != 1.0) return std::nullopt;
    const auto disks = json.find("disks");
    if (disks == json.end() || !disks->is_array() || disks->size() > maxReportDisks) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& disk : *disks) {
        if (!disk.is_object() || disk.empty()) return std::nullopt;
        const auto name = disk.find("name");
        if (name == disk.end() || !name->is_string()) return std::nullopt;
        const auto& text = name->get_ref<const std::string&>();
        if (!DriveCodes::isSafeShareName(text)) return std::nullopt;
        if (!contains(names, text)) names.push_back(text);
    }
    return names;
}

void IMacDrive::takeDiskReport(const std::string& key, const std::vector<std::string>& names) {
    auto attached = attachedDisks.get();
    attached[key] = names;
    attachedDisks.set(std::move(attached));

    auto settings = parts_.store->loadSettings(key);
    bool grew = false;
    // A share the iMac reports as a disk is remembered as one, so that its absence from a later
    // report can be read as unplugged.
    for (const auto& share : settings.shares)
        if (contains(names, share) && !contains(settings.disks, share)) {
            settings.disks.push_back(share);
            grew = true;
        }
    if (grew) parts_.store->saveSettings(settings, key);

    // With disks {A, B} on record and a report of {A}, the mount of B is taken out, while a
    // mounted folder C that is no disk stays.
    const auto unplugged = takeMounts(mounts, key, [&](const Mounted& m) {
        return contains(settings.disks, m.share) && !contains(names, m.share);
    });
    if (!unplugged.empty()) {
        rememberLeftovers(key);
        for (const auto& m : unplugged) unmount(m, key);
    }
    // Comes last, since it compares the report and the mounts as they now stand.
    checkChosenDisks(key);
}

void IMacDrive::pictureChanged(const Picture& picture) {
    if (!picture.streaming && picture.restarting) {
        // Held for the grace: the down that follows a failed restart is this one.
        const auto id = newID();
        Picture down = picture;
        // Cleared so that the timer's call below takes the ordinary way down and is not held
        // again.
        down.restarting = false;
        // A further restart replaces the held entry and its ID, and the earlier timer then finds a
        // different ID and does nothing.
        restartingPictures_[picture.key] = {id, down};
        parts_.schedule(kRestartGraceSeconds, [weak = weak(), key = picture.key, id] {
            auto d = weak.lock();
            if (!d) return;
            auto held = d->restartingPictures_.find(key);
            if (held == d->restartingPictures_.end() || held->second.first != id) return;
            const Picture down = held->second.second;
            d->restartingPictures_.erase(held);
            d->pictureChanged(down);
        });
        return;
    }
    if (auto held = restartingPictures_.find(picture.key); held != restartingPictures_.end()) {
        Picture before = held->second.second;
        restartingPictures_.erase(held);
        // The held picture is turned back to up for the comparison. Same transport and addresses
        // means the mounts stay untouched; a changed address, or a plain down, goes on below.
        before.streaming = true;
        if (picture == before) return;  // back as it was: nothing came down
    }
    log(picture.key, std::string("picture ") + (picture.streaming ? "up" : "down") + " over " +
                         toString(picture.transport) + ", iMac " + picture.receiverIP + " from " + picture.localIP);
    // A picture over networkLink is treated like one that went down: no folders are mounted, and
    // those present are disconnected.
    if (picture.streaming && picture.transport != TransportKind::networkLink) {
        startAttempt(picture.key, picture.receiverIP, picture.localIP);
    } else {
        disconnectFolders(picture.key);
    }
}

void IMacDrive::openInFinder(const std::string& key) {
    const auto all = mounts.get();
    const auto it = all.find(key);
    if (it == all.end() || it->second.empty()) return;
    std::vector<std::string> points;
    for (const auto& m : it->second) points.push_back(m.mountPoint);
    if (parts_.opener) parts_.opener(points);
}

void IMacDrive::retryBusyUnmounts(const std::string& key) {
    // Walks a copy, because entries are erased here and unmount may put a still busy one back.
    const auto copy = pendingUnmounts_;
    for (const auto& [point, entry] : copy) {
        if (entry.first != key) continue;
        pendingUnmounts_.erase(point);
        unmount(entry.second, key);
    }
}

void IMacDrive::removeShare(const std::string& key, const std::string& name) {
    auto settings = parts_.store->loadSettings(key);
    // Removed from both lists and saved before any unmount, so a later attempt does not mount it
    // again. If it was not mounted, that is all there is to do.
    std::erase(settings.shares, name);
    std::erase(settings.disks, name);
    parts_.store->saveSettings(settings, key);
    const auto removed = takeMounts(mounts, key, [&](const Mounted& m) { return m.share == name; });
    if (removed.empty()) return;
    rememberLeftovers(key);
    for (const auto& m : removed) unmount(m, key);
}

}  // namespace tarnwick
