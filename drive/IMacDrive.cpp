/*
 * Decides when an iMac's shares get mounted and keeps automatic and requested work from
 * overlapping. startAttempt and addDisk check the settings, route and outstanding work, then
 * register an attempt under a fresh id and send the blocking part off the main queue. A failure
 * goes through retryLater, whose timer leads back into startAttempt; attemptEnded and
 * mountCallsDrained release work that had to wait. State sits in maps keyed by iMac, without
 * locks, so it may be touched on the main queue only. Closures that run later hold the drive
 * weakly and do nothing once it is gone.
 */
#include "drive/IMacDrive.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "drive/DriveCodes.hpp"
#include "drive/ListContains.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Random.hpp"

namespace tarnwick {

// Sets the version and variant bits of a random UUID: the high half of byte 6 becomes 4 and the
// top two bits of byte 8 become 10. Bytes of 0xFF there end up as 0x4F and 0xBF.
std::string IMacDrive::newID() {
    auto b = randomBytes(16);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0xF];
    }
    return out;
}

std::string_view toString(IMacDrive::Phase phase) {
    using P = IMacDrive::Phase;
    switch (phase) {
    case P::idle: return "idle";
    case P::connecting: return "connecting";
    case P::inFinder: return "inFinder";
    case P::filesOpen: return "filesOpen";
    case P::signInRefused: return "signInRefused";
    case P::fileSharingOff: return "fileSharingOff";
    case P::notTheCable: return "notTheCable";
    case P::folderGone: return "folderGone";
    }
    return "idle";
}

// The hook needs a weak pointer, which exists only once a shared_ptr owns the drive, so it is set
// here and not in the constructor. The hook holds the queue itself and locks the drive only after
// the hop to the main queue.
std::shared_ptr<IMacDrive> IMacDrive::make(Parts parts) {
    auto drive = std::shared_ptr<IMacDrive>(new IMacDrive(std::move(parts)));
    std::weak_ptr<IMacDrive> weak = drive;
    auto main = drive->parts_.mainQueue;
    drive->parts_.netfs->setAbandonedHook([weak, main](const std::string& host, const std::vector<std::string>& points) {
        main->async([weak, host, points] {
            if (auto d = weak.lock()) d->lateMount(host, points);
        });
    });
    return drive;
}

// Fills in a default for an optional service left empty. netfs, probe and store get none and are
// used without a check, so the caller must supply them.
IMacDrive::IMacDrive(Parts parts) : parts_(std::move(parts)) {
    // Must come first: the default schedule just below captures this queue.
    if (!parts_.mainQueue) parts_.mainQueue = MainQueue::get();
    if (!parts_.schedule)
        parts_.schedule = [main = parts_.mainQueue](double seconds, Work work) { main->asyncAfter(seconds, std::move(work)); };
    if (!parts_.opener) parts_.opener = [](const std::vector<std::string>&) {};
    if (!parts_.askAtQuit) parts_.askAtQuit = [](const std::vector<std::string>&) { return QuitChoice::keep; };
    if (!parts_.pause)
        parts_.pause = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    if (!parts_.log) parts_.log = [](const std::string& line) { Log("drive").info("{}", line); };
    if (!parts_.now)
        parts_.now = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    if (!parts_.helper) parts_.helper = std::make_shared<InertMountHelper>();
    if (!parts_.signIns) parts_.signIns = std::make_shared<NoDriveSignIns>();
    if (!parts_.interfaces) parts_.interfaces = [] { return std::vector<CableRoute::Interface>(); };
    if (!parts_.isCable) parts_.isCable = [](const std::string&) { return false; };
    // Mount calls wait one behind the other; other blocking work gets a
    // queue of its own per block (runBlocking).
    if (!parts_.inlineWork && !parts_.worker) {
        // These queues stay null with inlineWork or a worker. runBlocking and changeSignIn test
        // those two before they touch a queue; keep the conditions in step.
        mountQueue_ = DispatchQueue::make("app.tarnwick.imac-drive.mounts");
        signInQueue_ = DispatchQueue::makeOnOwnThread("app.tarnwick.imac-drive.sign-ins");
    }
}

IMacDrive::~IMacDrive() = default;

const std::vector<int>& IMacDrive::retryDelays() {
    // retryLater clamps its index to these five entries by a literal 5, so a change of the length
    // has to be made there too.
    static const std::vector<int> delays = {5, 10, 20, 40, 60};
    return delays;
}

std::string IMacDrive::prefix(const std::string& key) { return "[drive] " + key.substr(0, 8) + ": "; }

void IMacDrive::log(const std::string& key, const std::string& text) const { parts_.log(prefix(key) + text); }

IMacDrive::Phase IMacDrive::phase(const std::string& key) const {
    const auto all = phases.get();
    const auto it = all.find(key);
    return it == all.end() ? Phase::idle : it->second;
}

// Idle is stored as the absence of an entry, which phase() reads back as idle. The map is
// published only when the phase really changes, so observers hear no repeats.
void IMacDrive::setPhase(const std::string& key, Phase phase) {
    auto all = phases.get();
    if (phase == Phase::idle) {
        if (!all.erase(key)) return;
    } else {
        if (auto it = all.find(key); it != all.end() && it->second == phase) return;
        all[key] = phase;
    }
    phases.set(std::move(all));
}

std::optional<IMacDrive::Attempt> IMacDrive::attempt(const std::string& key) const {
    const auto it = attempts_.find(key);
    if (it == attempts_.end()) return std::nullopt;
    return it->second;
}

int64_t IMacDrive::mountCallsInFlight(const std::string& key) const {
    const auto it = mountCallsInFlight_.find(key);
    return it == mountCallsInFlight_.end() ? 0 : it->second;
}

int64_t IMacDrive::failuresInARow(const std::string& key) const {
    const auto it = failuresInARow_.find(key);
    return it == failuresInARow_.end() ? 0 : it->second;
}

std::optional<MountHelperRule::Strikes> IMacDrive::strikes(const std::string& key) const {
    const auto it = unanswered_.find(key);
    if (it == unanswered_.end()) return std::nullopt;
    return it->second;
}

// Blocking work: at once when inline, else the worker, else a queue (the
// serial mount queue for mount calls).
void IMacDrive::runBlocking(Work work, bool mountWork) {
    // The order counts: inlineWork wins over a worker, and a worker over the queues. With a
    // worker, mountWork has no effect.
    if (parts_.inlineWork) {
        work();
    } else if (parts_.worker) {
        parts_.worker(std::move(work));
    } else if (mountWork) {
        mountQueue_->async(std::move(work));
    } else {
        // Probes and unmounts of several iMacs may run together: each gets a
        // queue of its own on the shared pool.
        DispatchQueue::make("app.tarnwick.imac-drive")->async(std::move(work));
    }
}

void IMacDrive::toMain(Work work) {
    if (parts_.inlineWork) {
        work();
    } else {
        parts_.mainQueue->async(std::move(work));
    }
}

// Leaves out shares already mounted under any host, and chosen disks that are not reported
// attached. With shares A, B and C, of which B and C are disks, A mounted and only C attached, the
// result is C. A disk also drops out while no report exists for the iMac.
std::vector<std::string> IMacDrive::sharesToMount(const std::string& key, const std::vector<std::string>& shares,
                                                  const std::vector<std::string>& disks) const {
    const auto allMounts = mounts.get();
    const auto attached = attachedDisks.get();
    const auto mountedIt = allMounts.find(key);
    const auto attachedIt = attached.find(key);
    std::vector<std::string> out;
    for (const auto& share : shares) {
        if (mountedIt != allMounts.end() &&
            std::any_of(mountedIt->second.begin(), mountedIt->second.end(),
                        [&](const Mounted& m) { return m.share == share; }))
            continue;
        if (contains(disks, share) && (attachedIt == attached.end() || !contains(attachedIt->second, share))) continue;
        out.push_back(share);
    }
    return out;
}

// ---- attempts

void IMacDrive::startAttempt(const std::string& key, const std::string& host, const std::string& local) {
    // Recorded before any early return, so that a later retry uses the newest route even when this
    // call goes no further.
    liveRoutes_[key] = {host, local};
    if (attempts_.count(key)) {
        log(key, "connect to " + host + ": an attempt is already in flight");
        return;
    }
    // Repeats the whole call, not the rest of it: settings, route and mounts may have changed by
    // the time the wait is over.
    auto again = [weak = weak(), key, host, local] {
        if (auto d = weak.lock()) d->startAttempt(key, host, local);
    };
    // False picks the slot for automatic work. It holds one entry per iMac, so a newer connect
    // replaces the one waiting.
    if (waitForMountCalls(key, false, again)) {
        log(key, "connect to " + host + " waits for " + std::to_string(mountCallsInFlight(key)) +
                     " earlier mount call(s) to answer");
        return;
    }
    if (unmountOutstanding(key)) {
        afterUnmounts_[key] = again;
        log(key, "connect to " + host + " waits for an unmount to answer");
        return;
    }
    const auto settings = parts_.store->loadSettings(key);
    // Neither case schedules a retry, as a repeat would meet the same settings.
    const char* reason = !settings.enabled ? "the drive is off" : settings.shares.empty() ? "no folders chosen" : nullptr;
    if (reason) {
        log(key, "connect to " + host + ": " + reason);
        return;
    }
    const auto interfaces = parts_.interfaces();
    // The phase changes before retryLater is called, because retryLater reads it and refuses to go
    // on after signInRefused.
    if (!CableRoute::allows(host, local, interfaces, parts_.isCable)) {
        log(key, "the cable rule refused " + host + " from " + local + "; interfaces: " + CableRoute::describe(interfaces));
        setPhase(key, Phase::notTheCable);
        retryLater(key, "the cable rule refused the route");
        return;
    }
    cable_[key] = {host, local};
    keyOfHost_[host] = key;

    const auto attached = attachedDisks.get();
    const auto attachedIt = attached.find(key);
    auto allMounts = mounts.get();
    const auto current = allMounts.count(key) ? allMounts[key] : std::vector<Mounted>{};
    std::vector<Mounted> kept;
    std::vector<std::string> toMount;
    for (const auto& share : settings.shares) {
        // A share name that could not be put into an address safely is never mounted.
        if (!DriveCodes::isSafeShareName(share)) continue;
        // Unlike in sharesToMount, a chosen disk is skipped only when a report exists and does not
        // name it; without a report it is tried.
        if (contains(settings.disks, share) && attachedIt != attached.end() && !contains(attachedIt->second, share))
            continue;
        // A mount still waiting to be unmounted is taken back as a mounted one instead of being
        // mounted a second time. Its retry, silence and failure records go with it.
        auto pending = std::find_if(pendingUnmounts_.begin(), pendingUnmounts_.end(), [&](const auto& e) {
            return e.second.second.host == host && e.second.second.share == share;
        });
        if (pending != pendingUnmounts_.end()) {
            // A copy, because the key it comes from dies with the erase below while three more
            // maps still need it.
            const auto point = pending->first;
            kept.push_back(pending->second.second);
            pendingUnmounts_.erase(pending);
            retryIDs_.erase(point);
            silentLooks_.erase(point);
            failingUnmounts_.erase(point);
            continue;
        }
        // Host and share must both match: a share recorded under another address of the same iMac
        // goes to toMount.
        auto existing = std::find_if(current.begin(), current.end(),
                                     [&](const Mounted& m) { return m.host == host && m.share == share; });
        if (existing != current.end()) {
            kept.push_back(*existing);
            continue;
        }
        toMount.push_back(share);
    }
    // Replaces the iMac's whole list, so entries for shares no longer chosen leave it. It must be
    // published before sharesToMount runs below, which reads the published mounts.
    allMounts[key] = kept;
    mounts.set(std::move(allMounts));
    if (toMount.empty()) {
        setPhase(key, Phase::inFinder);
        if (sharesToMount(key, settings.shares, settings.disks).empty()) endRetries(key);
        log(key, "every chosen folder at " + host + " is mounted already");
        return;
    }
    setPhase(key, Phase::connecting);
    // The id goes along with both the timer and the probe's answer, so that either can be told
    // from one belonging to a later attempt.
    const Attempt attempt{newID(), 1, false};
    attempts_[key] = attempt;
    // The bound is set before the probe starts and therefore also covers a probe that never
    // answers.
    parts_.schedule(40, [weak = weak(), key, id = attempt.id] {
        if (auto d = weak.lock()) d->attemptRanOut(key, id, false, 40);
    });
    std::string line = "attempt " + attempt.id.substr(0, 8) + " started: File Sharing at " + host + ", then ";
    for (size_t i = 0; i < toMount.size(); ++i) line += (i ? ", " : "") + ("smb://" + host + "/" + toMount[i]);
    log(key, line + " (bound 40 s)");

    auto probe = parts_.probe;
    auto account = settings.account;
    auto continueWith = [weak = weak(), id = attempt.id, key, host, toMount, account](bool answered) {
        if (auto d = weak.lock()) d->mountSilently(answered, id, key, host, toMount, account);
    };
    if (parts_.inlineWork) {
        continueWith(probe->answers(host));
        return;
    }
    // The closure owns the probe but holds the drive only weakly, and the result hops to the main
    // queue before it touches any state. False keeps the probe off the serial mount queue, where a
    // slow mount call would hold it up.
    runBlocking([main = parts_.mainQueue, probe, host, continueWith] {
        const bool answered = probe->answers(host);
        main->async([continueWith, answered] { continueWith(answered); });
    }, false);
}

void IMacDrive::addDisk(const std::string& key, const std::string& disk, const std::string& host,
                        const std::string& local) {
    // A disk that is not attached, an add or attempt under way, an unsafe name or a disk already
    // chosen ends the request without a log line or a change of phase.
    const auto attached = attachedDisks.get();
    const auto attachedIt = attached.find(key);
    if (attachedIt == attached.end() || !contains(attachedIt->second, disk)) return;
    if (addingDisk.get().count(key) || attempts_.count(key)) return;
    if (!DriveCodes::isSafeShareName(disk)) return;
    if (contains(parts_.store->loadSettings(key).shares, disk)) return;
    auto again = [weak = weak(), key, disk, host, local] {
        if (auto d = weak.lock()) d->addDisk(key, disk, host, local);
    };
    // True picks the slot for a person's request, which mountCallsDrained runs ahead of automatic
    // work.
    if (waitForMountCalls(key, true, again)) {
        log(key, "Add " + disk + " waits for " + std::to_string(mountCallsInFlight(key)) +
                     " earlier mount call(s) to answer");
        return;
    }
    // A refused route sets the phase but schedules no retry, unlike in startAttempt.
    if (!CableRoute::allows(host, local, parts_.interfaces(), parts_.isCable)) {
        setPhase(key, Phase::notTheCable);
        return;
    }
    cable_[key] = {host, local};
    keyOfHost_[host] = key;
    auto adding = addingDisk.get();
    adding[key] = disk;
    addingDisk.set(std::move(adding));
    // A refusal from an earlier try must not show during this one; the set is published only if it
    // held the iMac.
    auto refused = diskAdminRefused.get();
    if (refused.erase(key)) diskAdminRefused.set(std::move(refused));
    const Attempt attempt{newID(), 1, false};
    attempts_[key] = attempt;
    parts_.schedule(20, [weak = weak(), key, id = attempt.id] {
        if (auto d = weak.lock()) d->attemptRanOut(key, id, false, 20);
    });
    const auto account = parts_.store->loadSettings(key).account;
    // Counted before the dispatch, so that the answer finds its call in the count however soon it
    // comes.
    mountCallsInFlight_[key] += 1;
    auto answer = [weak = weak(), id = attempt.id, key, disk, host](const SilentMount& record) {
        if (auto d = weak.lock()) d->diskAnswered(record, id, key, disk, host);
    };
    dispatchMountCall(key, host, disk, account, std::move(answer));
}

// ---- retries and waiting work

void IMacDrive::retryLater(const std::string& key, const std::string& reason) {
    // Each check below ends the chain without touching the failure count; only a retry really
    // scheduled raises it.
    const std::string notAgain = "not trying again (" + reason + "): ";
    if (!liveRoutes_.count(key)) {
        log(key, notAgain + "the picture is not up on the cable");
        return;
    }
    const auto settings = parts_.store->loadSettings(key);
    if (!settings.enabled) {
        log(key, notAgain + "the drive is off");
        return;
    }
    if (sharesToMount(key, settings.shares, settings.disks).empty()) {
        log(key, notAgain + "nothing is missing");
        return;
    }
    // Relies on the caller having set the phase first. Only a new phase lets automatic retries go
    // on.
    if (phase(key) == Phase::signInRefused) {
        log(key, notAgain + "the iMac refused the sign-in");
        return;
    }
    // One retry waits at a time. Further failures meanwhile neither count nor move it, and a File
    // Sharing watch takes its place.
    if (fileSharingWatches_.count(key) || retryTokens_.count(key)) return;
    const int64_t n = failuresInARow(key) + 1;
    failuresInARow_[key] = n;
    const auto& delays = retryDelays();
    // The first failure waits 5 s and the third 20 s; from the fifth on the index stays at 4, so
    // the seventh waits 60 s.
    const int delay = delays[static_cast<size_t>(std::min<int64_t>(n, 5) - 1)];
    const auto token = newID();
    retryTokens_[key] = token;
    log(key, "retry " + std::to_string(n) + " in " + std::to_string(delay) + " s (" + reason + ")");
    parts_.schedule(delay, [weak = weak(), key, token, n] {
        if (auto d = weak.lock()) d->retryFired(key, token, n);
    });
}

// A timer cannot be called back, so ending a retry means erasing its token; a timer that finds no
// token, or another one, does nothing.
void IMacDrive::retryFired(const std::string& key, const std::string& token, int64_t n) {
    const auto it = retryTokens_.find(key);
    if (it == retryTokens_.end() || it->second != token) return;
    retryTokens_.erase(it);
    const auto route = liveRoutes_.find(key);
    if (route == liveRoutes_.end()) return;
    if (!attempts_.count(key)) {
        log(key, "retry " + std::to_string(n) + " now");
        // A copy, since startAttempt takes references and writes this very map entry.
        const auto r = route->second;
        startAttempt(key, r.host, r.local);
        return;
    }
    // The retry is not lost: attemptEnded finds this mark and starts it then.
    retryDue_.insert(key);
    log(key, "retry " + std::to_string(n) + " waits for the attempt in flight");
}

// Dropping the count also resets the delay, so the next failure starts at 5 s again.
void IMacDrive::endRetries(const std::string& key) {
    if (failuresInARow_.count(key)) log(key, "retries end");
    retryTokens_.erase(key);
    failuresInARow_.erase(key);
    retryDue_.erase(key);
}

// The attempt must be erased first, because the waiting work may call startAttempt or addDisk, and
// both turn back while one is registered.
void IMacDrive::attemptEnded(const std::string& key) {
    attempts_.erase(key);
    cleanUpStrays(key);
    if (auto it = afterAttempt_.find(key); it != afterAttempt_.end()) {
        auto work = std::move(it->second);
        // Removed before it runs, so that work which registers a successor under the same key does
        // not have it erased.
        afterAttempt_.erase(it);
        if (work) work();
    }
    // The mark is erased only when no attempt is in flight. If the work above began one, the mark
    // stays for the end of that one.
    if (!attempts_.count(key) && retryDue_.erase(key)) {
        const auto route = liveRoutes_.find(key);
        if (route == liveRoutes_.end()) return;
        log(key, "the retry that came due during an attempt runs now");
        const auto r = route->second;
        startAttempt(key, r.host, r.local);
    }
}

// True means the work was stored and the caller must stop; false means nothing is in flight, the
// work is dropped and the caller carries on itself.
bool IMacDrive::waitForMountCalls(const std::string& key, bool person, Work work) {
    if (mountCallsInFlight(key) <= 0) return false;
    (person ? personAfterMountCalls_ : afterMountCalls_)[key] = std::move(work);
    return true;
}

// Only counts down; the waiting work starts with a separate call of mountCallsDrained. A missing
// entry is read as 1, so an unexpected answer cannot push the count below zero.
void IMacDrive::mountCallAnswered(const std::string& key) {
    const auto it = mountCallsInFlight_.find(key);
    const int64_t c = it == mountCallsInFlight_.end() ? 1 : it->second;
    if (c - 1 <= 0) {
        // Zero has to be an absent entry: mountCallsDrained tests for presence, not for the value.
        mountCallsInFlight_.erase(key);
    } else {
        mountCallsInFlight_[key] = c - 1;
    }
}

void IMacDrive::mountCallsDrained(const std::string& key) {
    if (mountCallsInFlight_.count(key)) return;
    // Both are taken out of their slots before either runs, since each may find a new mount call
    // in flight and store itself again.
    Work person, automatic;
    if (auto it = personAfterMountCalls_.find(key); it != personAfterMountCalls_.end()) {
        person = std::move(it->second);
        personAfterMountCalls_.erase(it);
    }
    if (auto it = afterMountCalls_.find(key); it != afterMountCalls_.end()) {
        automatic = std::move(it->second);
        afterMountCalls_.erase(it);
    }
    // The person's request goes first. If it starts an attempt, the automatic connect would only
    // be turned away, so it is marked as a due retry and runs from attemptEnded with the live
    // route.
    if (person && automatic) {
        person();
        if (attempts_.count(key)) {
            log(key, "the connect that waited runs after the person's request");
            retryDue_.insert(key);
        } else {
            automatic();
        }
        return;
    }
    if (person) person();
    if (automatic) automatic();
}

// Drops what waits for a person, and ends the attempt only if it is a folder walk. A silent
// attempt and an automatic connect in afterMountCalls_ are left alone.
void IMacDrive::forgetWaitingWork(const std::string& key) {
    afterAttempt_.erase(key);
    personAfterMountCalls_.erase(key);
    const auto it = attempts_.find(key);
    if (it == attempts_.end() || !it->second.picker) return;
    attemptEnded(key);
    // With the folder walk gone, a phase left at connecting is settled by the mounts: inFinder if
    // the iMac has some, else idle.
    if (phase(key) == Phase::connecting) {
        const auto all = mounts.get();
        const auto m = all.find(key);
        setPhase(key, m != all.end() && !m->second.empty() ? Phase::inFinder : Phase::idle);
    }
}

// ---- sign-ins

namespace {
// Reports true whatever forget did, so its callers ignore the outcome. The key is copied because
// the change may run after the caller has returned.
std::function<bool(DriveSignIns&)> forgetting(const std::string& key) {
    return [key](DriveSignIns& signIns) {
        signIns.forget(key);
        return true;
    };
}
}  // namespace

// With a password, it is kept under the saved account. Without one, a kept sign-in is forgotten
// only if the account changed: from "studio" to "guest" it goes, from "studio" to "studio" it
// stays.
void IMacDrive::keepPageSignIn(const std::string& key, const SecretBytes* password,
                               const std::optional<std::string>& earlierAccount) {
    const auto saved = parts_.store->loadSettings(key).account.value_or("");
    // Builds the log line now but writes it later, if the drive still exists, so that the log
    // reports an outcome and not an intention.
    auto logged = [weak = weak(), key](std::string line) {
        return [weak, key, line = std::move(line)] {
            if (auto self = weak.lock()) self->log(key, line);
        };
    };
    if (password) {
        // Without a saved account there is no name to keep the password under.
        if (saved.empty()) return;
        // The change may run after the caller's password is gone, so it gets its own. Sharing it
        // lets the closure be copied, as std::function requires, without duplicating the secret.
        auto typed = std::make_shared<const SecretBytes>(password->clone());
        changeSignIn([typed, key, saved](DriveSignIns& signIns) { return signIns.keep(*typed, key, saved); },
                     [kept = logged("the sign-in from the app's own page is kept in the Keychain for " + saved +
                                    ": every later connect uses it"),
                      notKept = logged("the sign-in from the app's own page could not be kept in the Keychain: later "
                                       "connects depend on macOS's own saved one")](bool ok) {
                         if (ok) kept();
                         else notKept();
                     });
        return;
    }
    if (!earlierAccount || earlierAccount->empty() || *earlierAccount == saved) return;
    changeSignIn(forgetting(key),
                 [done = logged("the account is " + saved + " now, not " + *earlierAccount +
                                ": a sign-in the app kept is forgotten")](bool) { done(); });
}

void IMacDrive::forgetSignIn(const std::string& key) {
    changeSignIn(forgetting(key),
                 [weak = weak(), key](bool) {
                     if (auto self = weak.lock())
                         self->log(key, "the iMac was forgotten: a sign-in the app kept for it is forgotten too");
                 });
}

// A change of the sign-in store may wait (for the person at the keyring's
// prompt): the changes run one after the other on a queue of their own, never
// on the main queue, and `done` hears each outcome on the main queue.
void IMacDrive::changeSignIn(std::function<bool(DriveSignIns&)> change, std::function<void(bool)> done) {
    // Inline, both the change and done have run by the time this returns; otherwise done comes
    // later.
    if (parts_.inlineWork) return done(change(*parts_.signIns));
    // Holds the store and the queue themselves and not the drive, so a change already queued still
    // completes after the drive is gone.
    Work work = [signIns = parts_.signIns, main = parts_.mainQueue, change = std::move(change), done = std::move(done)] {
        const bool ok = change(*signIns);
        main->async([done, ok] { done(ok); });
    };
    // A given worker replaces the serial queue, and the order of the changes is then up to that
    // worker.
    if (parts_.worker) return parts_.worker(std::move(work));
    signInQueue_->async(std::move(work));
}

}  // namespace tarnwick
