// Taking the iMac's mounts down: the disconnect, one unmount with its look at
// File Sharing first, busy and silent retries, and overdue calls.
#include <algorithm>

#include "drive/DriveCodes.hpp"
#include "drive/IMacDrive.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {
namespace {

// Seconds after which an unanswered unmount no longer holds back the work parked behind it.
constexpr double overdueAfter = 15;
constexpr double retryInterval = 3;
// Silent looks needed before an unmount may be forced. Looks one to seven each end as notTried,
// and the eighth try is forced if File Sharing is still silent.
constexpr int64_t forcedFromLook = 7;
// An unmount that keeps failing is tried again ever later, up to once a
// minute, and logged at most once a minute.
constexpr double longestFailedRetry = 60;
constexpr double failureLogInterval = 60;

// Doubles from 3 seconds: failures one to six wait 3, 6, 12, 24, 48 and 60 seconds. The loop stops
// at the limit, so a large count costs nothing.
double failedRetryDelay(int64_t failures) {
    double delay = retryInterval;
    for (int64_t i = 1; i < failures && delay < longestFailedRetry; ++i) delay *= 2;
    return std::min(delay, longestFailedRetry);
}

// Unmounted, or not mounted any more: the mount is gone either way.
bool mountIsGone(int32_t error) {
    return error == DriveCodes::ok || error == DriveCodes::noSuchEntry || error == DriveCodes::invalidArgument;
}

}  // namespace

void IMacDrive::disconnectFolders(const std::string& key) {
    auto all = mounts.get();
    // A copy, because the published list is emptied below while these mounts still have to be
    // taken down.
    const auto list = all.count(key) ? all[key] : std::vector<Mounted>{};
    // Only a disconnect that ends something is one to tell of: a picture over
    // the network, or down again, with nothing of this iMac's up is none.
    const bool endsSomething = !list.empty() || liveRoutes_.count(key) || cable_.count(key) || attempts_.count(key) ||
                               retryTokens_.count(key) || retryDue_.count(key);
    if (endsSomething)
        log(key, "disconnect: " + std::to_string(list.size()) + " folder(s) come down, no retry while it lasts");
    // Parked work and retries are dropped before attemptEnded, so ending the attempt finds none of
    // this iMac's to start.
    liveRoutes_.erase(key);
    afterMountCalls_.erase(key);
    personAfterMountCalls_.erase(key);
    endRetries(key);
    afterUnmounts_.erase(key);
    afterAttempt_.erase(key);
    attemptEnded(key);
    // Must be gone before the unmounts answer: recordUnmount treats an iMac in cable_ as still
    // connected and could mount its folders again.
    cable_.erase(key);
    missingRetry_.erase(key);
    diskCheckDue_.erase(key);
    auto adding = addingDisk.get();
    if (adding.erase(key)) addingDisk.set(std::move(adding));
    // Read afresh, since writing back the copy from the top would undo any change the calls above
    // made to it.
    all = mounts.get();
    all[key] = {};
    mounts.set(std::move(all));
    // filesOpen stays until recordUnmount sees this iMac's last pending unmount go.
    if (phase(key) != Phase::filesOpen) setPhase(key, Phase::idle);
    for (const auto& m : list) unmount(m, key);
}

// Starts one unmount and returns, unless work runs inline. The mount sits in unmounting_ until the
// answer, which recordUnmount turns into either gone or pending.
void IMacDrive::unmount(const Mounted& mounted, const std::string& key) {
    const auto point = mounted.mountPoint;
    // A newer unmount of the same point replaces the id, so the answer and the timer of the older
    // call are ignored.
    const auto id = newID();
    unmountIDs_[point] = id;
    unmounting_[point] = {key, mounted};
    overdueUnmounts_.erase(point);
    const bool force = silentLooks_.count(point) && silentLooks_[point] >= forcedFromLook;
    auto probe = parts_.probe;
    auto netfs = parts_.netfs;
    const auto host = mounted.host;
    // Captures copies only, as it runs on a blocking thread. An iMac that answers gets the
    // ordinary unmount even when force is set; forcing is left for a silent one.
    auto work = [probe, netfs, host, point, force]() -> int32_t {
        if (probe->answers(host)) return netfs->unmount(point, false);
        if (force) return netfs->unmount(point, true);
        return DriveCodes::notTried;
    };
    auto answer = [weak = weak(), point, id, mounted, key](int32_t error) {
        if (auto d = weak.lock()) d->unmountAnswered(point, id, mounted, key, error);
    };
    parts_.schedule(overdueAfter, [weak = weak(), point, id, key] {
        if (auto d = weak.lock()) d->unmountOverdue(point, id, key);
    });
    if (parts_.inlineWork) {
        answer(work());
        return;
    }
    runBlocking([main = parts_.mainQueue, work, answer] {
        const int32_t error = work();
        main->async([answer, error] { answer(error); });
    }, false);
}

// Neither an overdue call nor a mount waiting for its retry counts, so a busy folder does not
// block a new attempt.
bool IMacDrive::unmountOutstanding(const std::string& key) const {
    return std::any_of(unmounting_.begin(), unmounting_.end(), [&](const auto& e) {
        return e.second.first == key && !overdueUnmounts_.count(e.first);
    });
}

void IMacDrive::runAfterUnmounts(const std::string& key) {
    if (unmountOutstanding(key)) return;
    const auto it = afterUnmounts_.find(key);
    if (it == afterUnmounts_.end()) return;
    // Taken out of the map before it runs, because the work may park itself again under the same
    // key, as chooseFolders does, and a later erase would lose that.
    auto work = std::move(it->second);
    afterUnmounts_.erase(it);
    if (work) work();
}

void IMacDrive::unmountAnswered(const std::string& mountPoint, const std::string& id, const Mounted& mounted,
                                const std::string& key, int32_t error) {
    const auto it = unmountIDs_.find(mountPoint);
    if (it == unmountIDs_.end() || it->second != id) return;
    unmountIDs_.erase(it);
    overdueUnmounts_.erase(mountPoint);
    // Comes before runAfterUnmounts, which would otherwise still find this point outstanding and
    // leave the parked work waiting.
    recordUnmount(mounted, key, error);
    recheckStrays(mountPoint);
    runAfterUnmounts(key);
}

void IMacDrive::recordUnmount(const Mounted& mounted, const std::string& key, int32_t error) {
    const auto point = mounted.mountPoint;
    unmounting_.erase(point);
    if (!mountIsGone(error)) {
        // Busy, not tried while File Sharing is silent, or failed otherwise:
        // the share is still mounted, so it stays pending and is tried again.
        pendingUnmounts_[point] = {key, mounted};
        double delay = retryInterval;
        // Busy proves that the server answers, so the count towards a forced unmount starts over.
        // Of these three outcomes, only this one sets filesOpen.
        if (error == DriveCodes::busy) {
            silentLooks_.erase(point);
            failingUnmounts_.erase(point);
            setPhase(key, Phase::filesOpen);
        } else if (error == DriveCodes::notTried) {
            silentLooks_[point] += 1;
            failingUnmounts_.erase(point);
        } else {
            delay = unmountFailed(point, key, error);
        }
        const auto retry = newID();
        // The fresh id makes an earlier retry timer for this point do nothing when it fires.
        retryIDs_[point] = retry;
        parts_.schedule(delay, [weak = weak(), point, retry, key] {
            if (auto d = weak.lock()) d->retryUnmount(point, retry, key);
        });
        return;
    }
    silentLooks_.erase(point);
    failingUnmounts_.erase(point);
    retryIDs_.erase(point);
    pendingUnmounts_.erase(point);
    auto all = mounts.get();
    std::vector<std::string> restart;
    bool changed = false;
    // Looks through the lists of all iMacs, not just that of key. A mount still listed for an iMac
    // on the cable was not meant to go, so a new attempt is started for it.
    for (auto& [k, list] : all) {
        const auto before = list.size();
        std::erase_if(list, [&](const Mounted& m) { return m.mountPoint == point; });
        if (list.size() != before) {
            changed = true;
            if (cable_.count(k)) restart.push_back(k);
        }
    }
    if (changed) mounts.set(std::move(all));
    for (const auto& k : restart) {
        // A copy, so the route stays valid even if startAttempt changes cable_.
        const auto r = cable_[k];
        startAttempt(k, r.host, r.local);
    }
    rememberLeftovers(key);
    if (std::any_of(pendingUnmounts_.begin(), pendingUnmounts_.end(), [&](const auto& e) { return e.second.first == key; }))
        return;
    if (phase(key) == Phase::filesOpen) setPhase(key, cable_.count(key) ? Phase::inFinder : Phase::idle);
}

double IMacDrive::unmountFailed(const std::string& point, const std::string& key, int32_t error) {
    auto& failing = failingUnmounts_[point];
    const double delay = failedRetryDelay(++failing.failures);
    // The time since the last log line is the sum of the planned delays, not a clock reading. The
    // first failure is logged, the next four add up to 93 seconds with it, and the sixth is logged
    // again.
    if (failing.failures == 1 || failing.secondsSinceLogged >= failureLogInterval) {
        const std::string times = failing.failures == 1 ? "" : " (" + std::to_string(failing.failures) + " times in a row)";
        log(key, "unmounting " + point + " failed: " + DriveCodes::statusText(error) + times + "; it is tried again in " +
                     std::to_string(static_cast<int>(delay)) + " s");
        failing.secondsSinceLogged = 0;
    }
    failing.secondsSinceLogged += delay;
    return delay;
}

void IMacDrive::recheckStrays(const std::string& mountPoint) {
    // The keys are gathered first, so cleanUpStrays may change strays_ without breaking the loop.
    std::vector<std::string> keys;
    for (const auto& [key, inner] : strays_)
        if (inner.count(mountPoint)) keys.push_back(key);
    for (const auto& key : keys) cleanUpStrays(key);
}

void IMacDrive::unmountOverdue(const std::string& mountPoint, const std::string& id, const std::string& key) {
    const auto it = unmountIDs_.find(mountPoint);
    if (it == unmountIDs_.end() || it->second != id) return;
    // The call is not cancelled and its id stays, so a late answer is still recorded.
    overdueUnmounts_.insert(mountPoint);
    runAfterUnmounts(key);
}

void IMacDrive::retryUnmount(const std::string& mountPoint, const std::string& id, const std::string& key) {
    const auto it = retryIDs_.find(mountPoint);
    if (it == retryIDs_.end() || it->second != id) return;
    const auto pending = pendingUnmounts_.find(mountPoint);
    if (pending == pendingUnmounts_.end()) return;
    // Copied before the erase, which destroys the entry. From here the mount moves from the
    // pending ones back to unmounting_.
    const auto entry = pending->second;
    retryIDs_.erase(it);
    pendingUnmounts_.erase(pending);
    unmount(entry.second, entry.first);
    (void)key;
}

}  // namespace tarnwick
