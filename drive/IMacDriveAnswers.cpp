// The drive's mount calls and their answers: silent mounts, the answers'
// bookkeeping, leftovers, late mounts and strays, disk re-checks, and the
// check of the mount helper after unanswered calls.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "drive/DriveCodes.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/ListContains.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {
namespace {

// Puts the separator before each item once something has been written, so {"a", "b"} gives "a, b"
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// recordAnswers decides by these groups: mounted, gone and refused are settled answers, while
// unreachable, noAnswer and other make the share one to try again.
enum class AnswerClass { mounted, gone, refused, unreachable, noAnswer, other };

AnswerClass classify(int32_t status, bool hasMountPoint) {
    switch (status) {
    case DriveCodes::ok:
    // Success without a mount point gives nothing to record or unmount later, so it is put under
    // other and the share is tried again.
    case DriveCodes::alreadyMounted: return hasMountPoint ? AnswerClass::mounted : AnswerClass::other;
    case DriveCodes::noSuchEntry:
    case DriveCodes::netfsNoSharesAvailable:
    case DriveCodes::noSharesAvailable: return AnswerClass::gone;
    case DriveCodes::authenticationError:
    case DriveCodes::needAuthenticator:
    case DriveCodes::accessDenied:
    case DriveCodes::notPermitted: return AnswerClass::refused;
    case DriveCodes::connectionRefused:
    case DriveCodes::timedOut:
    case DriveCodes::hostUnreachable:
    case DriveCodes::networkUnreachable:
    case DriveCodes::hostDown: return AnswerClass::unreachable;
    case DriveCodes::noAnswer: return AnswerClass::noAnswer;
    default: return AnswerClass::other;
    }
}

}  // namespace

// Tells whether an answer still belongs to the attempt that asked. When no attempt runs for the
// key, just an empty ID matches; an ID left over from an ended or replaced attempt does not, and
// its answer is then treated as late.
bool IMacDrive::belongsToAttempt(const std::string& key, const std::string& attemptID) const {
    const auto it = attempts_.find(key);
    if (it == attempts_.end()) return attemptID.empty();
    return it->second.id == attemptID;
}

// ---- silent mounts

void IMacDrive::mountSilently(bool answered, const std::string& attemptID, const std::string& key,
                              const std::string& host, const std::vector<std::string>& shares,
                              const std::optional<std::string>& account) {
    // The port check ran while other things could happen; if the attempt has ended or been
    // replaced since, nothing may be mounted or shown for it.
    if (!belongsToAttempt(key, attemptID)) return;
    if (!answered) {
        log(key, "File Sharing at " + host + " does not answer (port 445)");
        setPhase(key, Phase::fileSharingOff);
        retryLater(key, "File Sharing did not answer");
        attemptEnded(key);
        return;
    }
    // Set to the full count before the first call goes out. With inlineWork the answer arrives
    // inside the loop, so counting up share by share would let the first answer reach zero and end
    // the attempt while other shares wait.
    attempts_[key].pending = static_cast<int64_t>(shares.size());
    for (const auto& share : shares) {
        log(key, "mounting smb://" + host + "/" + share + " silently (" +
                     (account && !account->empty() ? "the saved account" : "no saved account") + ")");
        // Raised once per call and given back by mountCallAnswered at the top of
        // silentMountAnswered. It is kept apart from pending because a call can outlive its
        // attempt.
        mountCallsInFlight_[key] += 1;
        dispatchMountCall(key, host, share, account,
                          [weak = weak(), attemptID, key, host, share](const SilentMount& record) {
                              // The callback holds the drive weakly, so a mount call that takes
                              // long does not keep it alive; if the drive is gone, the answer is
                              // dropped.
                              if (auto d = weak.lock()) d->silentMountAnswered(record, attemptID, key, host, share);
                          });
    }
}

void IMacDrive::dispatchMountCall(const std::string& key, const std::string& host, const std::string& share,
                                  const std::optional<std::string>& account,
                                  std::function<void(const SilentMount&)> answer) {
    // Copied out of parts_ so that the work below needs nothing of the drive itself while it runs
    // away from the main queue.
    auto netfs = parts_.netfs;
    auto signIns = parts_.signIns;
    auto now = parts_.now;
    if (parts_.inlineWork) {
        answer(silentMountCall(*netfs, *signIns, now(), key, host, share, account));
        return;
    }
    runBlocking([main = parts_.mainQueue, netfs, signIns, now, key, host, share, account, answer] {
        // now() is read when the work starts, so the time logged later leaves out any wait before
        // that. The answer goes back through the main queue, where the drive's maps are changed.
        auto record = silentMountCall(*netfs, *signIns, now(), key, host, share, account);
        main->async([answer, record = std::move(record)] { answer(record); });
    }, true);
}

// Works from its arguments alone, touching no member, because it may run away from the main queue.
// It makes one mount call, or two when a kept password is refused, and the record carries the
// status of the last one.
IMacDrive::SilentMount IMacDrive::silentMountCall(IMacDriveNetFS& netfs, DriveSignIns& signIns, double asked,
                                                  const std::string& key, const std::string& host,
                                                  const std::string& share, const std::optional<std::string>& account) {
    SilentMount record;
    record.asked = asked;
    // Without an account there is no key to look a password up by, so a single call without one is
    // made and kept and refused stay unset.
    if (!account || account->empty()) {
        auto a = netfs.mount(host, share, account, nullptr, false);
        record.status = a.status;
        record.mountPoints = std::move(a.mountPoints);
        return record;
    }
    auto password = signIns.keptPassword(key, *account);
    auto a = netfs.mount(host, share, account, password ? &*password : nullptr, false);
    // Just these two statuses, and just when a kept password was sent, lead to a second call.
    // Other failures, such as accessDenied or timedOut, leave the password stored. The refused
    // password itself is handed to forgetIfPassword, and the second call goes out without one.
    if (password && (a.status == DriveCodes::authenticationError || a.status == DriveCodes::needAuthenticator)) {
        signIns.forgetIfPassword(key, *password);
        a = netfs.mount(host, share, account, nullptr, false);
        record.kept = true;
        record.refused = true;
    } else {
        record.kept = password.has_value();
    }
    record.status = a.status;
    record.mountPoints = std::move(a.mountPoints);
    return record;
}

// Takes each silent mount's answer, late or not. The in-flight count and the run of unanswered
// calls are updated first, since they concern the call and not the attempt; only then is it
// decided whether the attempt still wants the result.
void IMacDrive::silentMountAnswered(const SilentMount& record, const std::string& attemptID, const std::string& key,
                                    const std::string& host, const std::string& share) {
    mountCallAnswered(key);
    // Whole milliseconds, rounded down: asked at 10.0 and answered at 12.3456 gives 2345. When a
    // kept password was refused, the span covers both mount calls.
    const auto elapsed = std::to_string(static_cast<int64_t>(std::floor((parts_.now() - record.asked) * 1000)));
    std::string result = "smb://" + host + "/" + share;
    if (record.status == DriveCodes::noAnswer) {
        result += ": macOS gave no answer in " + elapsed + " ms";
    } else {
        result += " answered " + DriveCodes::statusText(record.status) + " after " + elapsed + " ms";
        if (!record.mountPoints.empty()) result += " at " + joined(record.mountPoints);
        if (record.refused) {
            result += "; the sign-in the app kept was refused first and is forgotten";
        } else if (record.kept) {
            result += " (with the sign-in the app keeps)";
        }
    }
    recordMountCallAnswer(record.status, key, host, parts_.now());
    if (belongsToAttempt(key, attemptID)) {
        log(key, result);
        // Stays true if the key has no attempt entry. Otherwise the last answer ends the attempt:
        // with three shares pending goes 3, 2, 1, 0 and done turns true at the third.
        bool done = true;
        if (auto it = attempts_.find(key); it != attempts_.end()) {
            it->second.pending -= 1;
            done = it->second.pending <= 0;
        }
        // The mounts and the phase are recorded before the attempt is ended, so ending it already
        // finds the result in place.
        recordAnswers(key, host, {{share, record.status, record.mountPoints}});
        if (done) attemptEnded(key);
        mountCallsDrained(key);
        return;
    }
    log(key, std::string(record.status == DriveCodes::noAnswer ? "" : "late answer, ") + "its attempt had ended: " + result);
    // Nobody waits for these mount points any more, so those the drive does not hold already
    // become strays to be unmounted.
    recordStrays(record.mountPoints, key, host);
    mountCallsDrained(key);
}

void IMacDrive::diskAnswered(const SilentMount& record, const std::string& attemptID, const std::string& key,
                             const std::string& disk, const std::string& host) {
    mountCallAnswered(key);
    auto adding = addingDisk.get();
    // Cleared only if it still names this disk; a newer request for another disk under the same
    // key keeps its mark.
    if (auto it = adding.find(key); it != adding.end() && it->second == disk) {
        adding.erase(it);
        addingDisk.set(std::move(adding));
    }
    if (!belongsToAttempt(key, attemptID)) {
        // A late answer of Add disk: what it mounted is taken down again.
        recordLateStrays(record.mountPoints, key, host);
        return;
    }
    const auto route = cable_.find(key);
    // The mount counts only if the cable route still leads to the host that was asked. If the
    // route vanished or moved during the call, the mount goes the way of the strays below.
    if ((record.status == DriveCodes::ok || record.status == DriveCodes::alreadyMounted) &&
        !record.mountPoints.empty() && route != cable_.end() && route->second.host == host) {
        auto settings = parts_.store->loadSettings(key);
        // The name goes into both lists, because checkChosenDisks and scheduleDiskCheck look only
        // at disks that are also in shares. The checks keep a repeated add from listing it twice.
        if (!contains(settings.shares, disk)) settings.shares.push_back(disk);
        if (!contains(settings.disks, disk)) settings.disks.push_back(disk);
        settings.enabled = true;
        parts_.store->saveSettings(settings, key);
        auto all = mounts.get();
        all[key].push_back({host, disk, record.mountPoints.front()});
        mounts.set(std::move(all));
        // Must follow mounts.set, since it builds the leftovers from the published mounts.
        rememberLeftovers(key);
        setPhase(key, Phase::inFinder);
    } else {
        static const std::vector<int32_t> adminRefused = {80, 81, 13, 1, 2, -5998, -6003};
        if (std::find(adminRefused.begin(), adminRefused.end(), record.status) != adminRefused.end()) {
            auto refused = diskAdminRefused.get();
            // Published only when the key is new to the set, so a repeated refusal does not notify
            // again.
            if (refused.insert(key).second) diskAdminRefused.set(std::move(refused));
        }
        // The attempt is still listed here, so cleanUpStrays returns at once and the points wait
        // in strays_ for a later pass.
        recordStrays(record.mountPoints, key, host);
    }
    attemptEnded(key);
    mountCallsDrained(key);
}

// ---- answers

void IMacDrive::recordAnswers(const std::string& key, const std::string& host, const std::vector<Answer>& answers) {
    // Works on a copy of the published map and sets it back once, so observers see the new mounts
    // in one step. Earlier mounts of the key are kept and new ones are added behind them.
    auto all = mounts.get();
    auto list = all.count(key) ? all[key] : std::vector<Mounted>{};
    std::vector<std::string> gone;
    Phase phase = Phase::inFinder;
    std::vector<const Answer*> again;
    for (const auto& a : answers) {
        const auto kind = classify(a.status, !a.mountPoints.empty());
        switch (kind) {
        case AnswerClass::mounted: list.push_back({host, a.share, a.mountPoints.front()}); break;
        case AnswerClass::gone:
            // A chosen disk may merely be unplugged, so it stays in the settings and
            // scheduleDiskCheck can look for it again. A plain folder that is gone is dropped from
            // shares.
            if (!contains(parts_.store->loadSettings(key).disks, a.share)) gone.push_back(a.share);
            break;
        // A refusal overrides whatever phase was set before, while the two cases below only
        // replace inFinder. So unreachable then refused gives signInRefused, and noAnswer then
        // unreachable stays connecting.
        case AnswerClass::refused: phase = Phase::signInRefused; break;
        case AnswerClass::unreachable:
            if (phase == Phase::inFinder) phase = Phase::fileSharingOff;
            break;
        case AnswerClass::noAnswer:
            if (phase == Phase::inFinder) phase = Phase::connecting;
            break;
        case AnswerClass::other: break;
        }
        if (kind != AnswerClass::mounted && kind != AnswerClass::gone && kind != AnswerClass::refused) again.push_back(&a);
    }
    if (!gone.empty()) {
        auto settings = parts_.store->loadSettings(key);
        std::erase_if(settings.shares, [&](const std::string& s) { return contains(gone, s); });
        parts_.store->saveSettings(settings, key);
        // A missing folder shows only if no answer gave a more pressing phase.
        if (phase == Phase::inFinder) phase = Phase::folderGone;
    }
    all[key] = list;
    mounts.set(std::move(all));
    rememberLeftovers(key);
    const auto route = cable_.find(key);
    // The answer may come from a host the cable no longer leads to. The mounts were published
    // first, so the new one is already on record when disconnectFolders runs, and no phase or
    // retry is set for the old host.
    if (route == cable_.end() || route->second.host != host) {
        disconnectFolders(key);
        return;
    }
    setPhase(key, phase);
    const std::string refusedLine = "not trying again: the iMac refused the sign-in (Sign In Again… is the person's)";
    if (!again.empty()) {
        // One refusal stops the retry for the whole batch, including shares that were merely
        // unreachable, because trying again would send the same sign-in.
        if (phase == Phase::signInRefused) {
            log(key, refusedLine);
        } else {
            std::string reason;
            for (const auto* a : again) reason += (reason.empty() ? "" : ", ") + a->share + ": " + DriveCodes::statusText(a->status);
            retryLater(key, reason);
        }
    } else if (phase == Phase::signInRefused) {
        log(key, refusedLine);
    } else {
        const auto settings = parts_.store->loadSettings(key);
        // No failure in this batch does not mean all is done: other shares may still be waiting,
        // and the retries end only when none is left to mount.
        if (sharesToMount(key, settings.shares, settings.disks).empty()) endRetries(key);
    }
    scheduleDiskCheck(key);
}

// Saves where this key's folders are mounted, so the list outlives the running app. It covers
// mounts in use, unmounts waiting for another try and unmounts under way; all three may still be
// on the Mac.
void IMacDrive::rememberLeftovers(const std::string& key) {
    std::vector<Mounted> all;
    const auto m = mounts.get();
    if (auto it = m.find(key); it != m.end()) all = it->second;
    for (const auto& [point, entry] : pendingUnmounts_)
        if (entry.first == key) all.push_back(entry.second);
    for (const auto& [point, entry] : unmounting_)
        if (entry.first == key) all.push_back(entry.second);
    std::vector<IMacDriveSettings::Leftover> leftovers;
    for (const auto& mounted : all)
        if (std::none_of(leftovers.begin(), leftovers.end(),
                         [&](const auto& l) { return l.mountPoint == mounted.mountPoint; }))
            leftovers.push_back({mounted.mountPoint, mounted.host});
    // Sorted so that the comparison with the stored list does not depend on the order of
    // gathering, and an unchanged set causes no write.
    std::sort(leftovers.begin(), leftovers.end(), [](const auto& a, const auto& b) { return a.mountPoint < b.mountPoint; });
    auto settings = parts_.store->loadSettings(key);
    if (settings.leftovers == leftovers) return;
    settings.leftovers = std::move(leftovers);
    parts_.store->saveSettings(settings, key);
}

void IMacDrive::scheduleDiskCheck(const std::string& key) {
    // With a disk report on hand, checkChosenDisks does this work, so no timer is needed. An entry
    // in missingRetry_ means one is already waiting, and without a cable route there is nothing to
    // ask.
    if (attachedDisks.get().count(key) || missingRetry_.count(key) || !cable_.count(key)) return;
    const auto settings = parts_.store->loadSettings(key);
    if (!settings.enabled) return;
    const auto all = mounts.get();
    const auto mounted = all.count(key) ? all.at(key) : std::vector<Mounted>{};
    for (const auto& share : settings.shares) {
        if (std::any_of(mounted.begin(), mounted.end(), [&](const Mounted& m) { return m.share == share; })) continue;
        if (!contains(settings.disks, share)) continue;
        // One timer per key is enough, as the attempt it starts is for the key and not for this
        // disk; hence the return after the first missing one. The token lets the timer recognise
        // whether it is still the current one.
        const std::string token = newID();
        missingRetry_[key] = token;
        parts_.schedule(60, [weak = weak(), key, token] {
            if (auto d = weak.lock()) d->diskRecheckFired(key, token);
        });
        return;
    }
}

void IMacDrive::diskRecheckFired(const std::string& key, const std::string& token) {
    const auto it = missingRetry_.find(key);
    if (it == missingRetry_.end() || it->second != token) return;
    // Erased before the attempt starts, so that its answers can set the next 60 second check
    // through scheduleDiskCheck.
    missingRetry_.erase(it);
    const auto route = cable_.find(key);
    if (route == cable_.end() || attempts_.count(key)) return;
    // Copied, so the strings passed on stay valid even if the route's entry changes during the
    // call.
    const auto r = route->second;
    startAttempt(key, r.host, r.local);
}

// Brings back chosen disks that the iMac reports as attached but that are not mounted. Without a
// route or a report it does nothing.
void IMacDrive::checkChosenDisks(const std::string& key) {
    const auto route = cable_.find(key);
    const auto attached = attachedDisks.get();
    const auto attachedIt = attached.find(key);
    if (route == cable_.end() || attachedIt == attached.end()) return;
    const auto settings = parts_.store->loadSettings(key);
    if (!settings.enabled) return;
    const auto all = mounts.get();
    std::vector<std::string> mountedShares;
    if (auto it = all.find(key); it != all.end())
        for (const auto& m : it->second) mountedShares.push_back(m.share);
    for (const auto& disk : settings.disks) {
        if (!contains(settings.shares, disk) || !contains(attachedIt->second, disk)) continue;
        if (contains(mountedShares, disk)) continue;
        // The first missing disk decides. With no attempt running one starts now; otherwise the
        // look is repeated in 3 seconds, and diskCheckDue_ keeps repeated calls from piling up
        // timers.
        if (!attempts_.count(key)) {
            const auto r = route->second;
            startAttempt(key, r.host, r.local);
            return;
        }
        if (!diskCheckDue_.insert(key).second) return;
        parts_.schedule(3, [weak = weak(), key] {
            if (auto d = weak.lock()) d->chosenDisksRecheck(key);
        });
        return;
    }
}

void IMacDrive::chosenDisksRecheck(const std::string& key) {
    // The mark is removed first, so checkChosenDisks can set a new timer if an attempt is still
    // running.
    if (diskCheckDue_.erase(key)) checkChosenDisks(key);
}

// ---- late mounts and strays

void IMacDrive::lateMount(const std::string& host, const std::vector<std::string>& mountPoints) {
    const auto it = keyOfHost_.find(host);
    // A host without a known key stands in as its own key, so its strays are still recorded and
    // cleaned up.
    const std::string key = it == keyOfHost_.end() ? host : it->second;
    // A finished mount shows that macOS does answer, so the run of unanswered calls starts over.
    unanswered_.erase(key);
    log(key, "a mount at " + host + " finished after its call stopped waiting: " + joined(mountPoints));
    recordStrays(mountPoints, key, host);
}

void IMacDrive::recordStrays(const std::vector<std::string>& mountPoints, const std::string& key,
                             const std::string& host) {
    for (const auto& point : mountPoints)
        if (!isOurMountPoint(point)) strays_[key][point] = host;
    cleanUpStrays(key);
}

void IMacDrive::cleanUpStrays(const std::string& key) {
    // While an attempt runs, a point may yet turn out to be one of its mounts, so the strays wait.
    if (attempts_.count(key)) return;
    const auto it = strays_.find(key);
    if (it == strays_.end()) return;
    // Taken out of strays_ before the loop, because the loop puts entries back under the same key
    // and must not change the map it walks.
    const auto inner = std::move(it->second);
    strays_.erase(it);
    for (const auto& [point, host] : inner) {
        // Asked again, since the point may have been mounted for the drive after it was recorded
        // as a stray.
        if (isOurMountPoint(point)) continue;
        if (isBeingUnmounted(point)) {
            strays_[key][point] = host;
            continue;
        }
        // A stray is stored with just its host and mount point, so the share name is taken from
        // the point's last component.
        unmount({host, DriveCodes::lastComponent(point), point}, key);
    }
}

// Mount points waiting for another unmount count as the drive's own. Those in unmounting_ do not,
// which is why cleanUpStrays asks isBeingUnmounted separately.
bool IMacDrive::isOurMountPoint(const std::string& mountPoint) const {
    if (pendingUnmounts_.count(mountPoint)) return true;
    for (const auto& [key, list] : mounts.get())
        for (const auto& m : list)
            if (m.mountPoint == mountPoint) return true;
    return false;
}

bool IMacDrive::isBeingUnmounted(const std::string& mountPoint) const { return unmounting_.count(mountPoint) > 0; }

// ---- unanswered calls and the helper check

void IMacDrive::attemptRanOut(const std::string& key, const std::string& attemptID, bool picker, int seconds) {
    const auto it = attempts_.find(key);
    // The timer of an attempt that ended or was replaced finds another ID or none and does
    // nothing.
    if (it == attempts_.end() || it->second.id != attemptID) return;
    const auto s = std::to_string(seconds);
    if (picker) {
        log(key, "attempt " + attemptID.substr(0, 8) + " (macOS's picker) ran out after " + s + " s");
        setPhase(key, Phase::notTheCable);
    } else {
        log(key, "attempt " + attemptID.substr(0, 8) + " ran out after " + s + " s with " +
                     std::to_string(mountCallsInFlight(key)) + " mount call(s) unanswered");
        setPhase(key, Phase::connecting);
    }
    // The mount calls still open are not cancelled here; their answers come in later and, with the
    // attempt over, are handled as late ones.
    retryLater(key, "attempt ran out after " + s + " s");
    attemptEnded(key);
}

void IMacDrive::recordMountCallAnswer(int32_t status, const std::string& key, const std::string& host, double when) {
    // Any real status breaks the run, even a failure such as timedOut: it proves that macOS
    // answers. So noAnswer, timedOut, noAnswer never reaches a count of 2.
    if (status != DriveCodes::noAnswer) {
        unanswered_.erase(key);
        return;
    }
    auto& strikes = unanswered_[key];
    strikes.record(when);
    // Count and time are passed by value, because the entry in unanswered_ may be erased before
    // the check is done.
    if (strikes.count > 1 && strikes.firstAsked) lookAtMountHelper(key, host, strikes.count, *strikes.firstAsked);
}

void IMacDrive::lookAtMountHelper(const std::string& key, const std::string& host, int64_t count, double firstAsked) {
    log(key, "macOS left " + std::to_string(count) + " mount calls in a row unanswered: looking at its mount helper");
    // The check counts as a call in flight, so the key is not taken as idle meanwhile;
    // mountHelperCheckDone gives the count back.
    mountCallsInFlight_[key] += 1;
    auto helper = parts_.helper;
    auto judge = [weak = weak(), key, host, count, firstAsked](bool negotiates,
                                                               const std::vector<MountHelperRule::Helper>& helpers) {
        if (auto d = weak.lock()) d->judgeMountHelper(negotiates, helpers, key, host, count, firstAsked);
    };
    if (parts_.inlineWork) {
        // Asked in its own statement so that the negotiate is finished before the helpers are
        // listed.
        const bool negotiates = helper->negotiates(host);
        judge(negotiates, helper->helpers());
        return;
    }
    runBlocking([main = parts_.mainQueue, helper, host, judge] {
        const bool negotiates = helper->negotiates(host);
        auto helpers = helper->helpers();
        main->async([judge, negotiates, helpers = std::move(helpers)] { judge(negotiates, helpers); });
    }, false);
}

void IMacDrive::judgeMountHelper(bool negotiates, const std::vector<MountHelperRule::Helper>& helpers,
                                 const std::string& key, const std::string& host, int64_t count, double firstAsked) {
    std::string list;
    for (const auto& h : helpers)
        list += (list.empty() ? "" : ", ") + ("pid " + std::to_string(h.pid) + " since " + helperTimeText(h.started));
    log(key, "the iMac's file sharing " + std::string(negotiates ? "answers" : "does not answer") + " a negotiate at " +
                 host + "; mount helpers of this user: " + (list.empty() ? "none" : list));
    // Ends still under way count with the finished ones, so checks for two keys at once both see
    // them: one ended and one being ended gives 2.
    const auto verdict = MountHelperRule::verdict(count, firstAsked, negotiates, helpers, helpersEnded_ + helpersEnding_);
    if (const auto* leave = std::get_if<MountHelperRule::Leave>(&verdict)) {
        log(key, "macOS's mount helper is left alone: " + leave->reason);
        mountHelperCheckDone(key);
        return;
    }
    const auto target = std::get<MountHelperRule::End>(verdict).helper;
    // Raised before the helper is touched and lowered in finish, so a verdict reached in between
    // already includes this one.
    helpersEnding_ += 1;
    auto finish = [weak = weak(), key, target](const MountHelperEnd& end) {
        auto d = weak.lock();
        if (!d) return;
        d->helpersEnding_ -= 1;
        // Only a helper that really ended adds to helpersEnded_ and clears the run. After a failed
        // end the run stays above 1, so the next unanswered call looks at the helper again.
        if (end.kind == MountHelperEnd::Kind::ended || end.kind == MountHelperEnd::Kind::endedAfterKill) {
            d->helpersEnded_ += 1;
            d->unanswered_.erase(key);
        }
        d->log(key, "macOS's mount helper (pid " + std::to_string(target.pid) + ", running since " +
                        helperTimeText(target.started) + ") answered none of them while the iMac's file sharing "
                        "answers: " + helperEndText(end));
        d->mountHelperCheckDone(key);
    };
    auto helper = parts_.helper;
    if (parts_.inlineWork) {
        finish(helper->endHelper(target));
        return;
    }
    runBlocking([main = parts_.mainQueue, helper, target, finish] {
        const auto end = helper->endHelper(target);
        main->async([finish, end] { finish(end); });
    }, false);
}

// Closes the check on both paths, left alone or ended. The count goes down first, so
// mountCallsDrained sees the check as over.
void IMacDrive::mountHelperCheckDone(const std::string& key) {
    mountCallAnswered(key);
    mountCallsDrained(key);
}

std::string IMacDrive::helperEndText(const MountHelperEnd& end) {
    switch (end.kind) {
    case MountHelperEnd::Kind::ended: return "ended; macOS starts a fresh one at the next mount";
    case MountHelperEnd::Kind::endedAfterKill:
        return "ended after SIGKILL (SIGTERM left it running); macOS starts a fresh one at the next mount";
    case MountHelperEnd::Kind::didNotEnd:
        return "did not end (still running after SIGTERM and SIGKILL); the drive goes on trying";
    // Leaves the switch for the return below, the one text that names the error.
    case MountHelperEnd::Kind::refused: break;
    }
    return "could not be ended (" + DriveCodes::statusText(end.error) + ")";
}

// Gives local time with the fraction cut off, such as "5 Mar 09:07:02". The day is not padded, and
// tm_mon counts from 0, so it indexes the months directly.
std::string IMacDrive::helperTimeText(double secondsSince1970) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto t = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm local{};
    localtime_r(&t, &local);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return std::to_string(local.tm_mday) + " " + months[local.tm_mon] + " " + clock;
}

}  // namespace tarnwick
