// The folder walk: the person signs in at the iMac and picks the shares the
// drive mounts from now on. It is an attempt like the silent ones (one per
// iMac, behind whatever is in flight, under the cable rule, with a run-out
// timer); its answer becomes the iMac's chosen shares and account.

#include <algorithm>

#include "drive/DriveCodes.hpp"
#include "drive/IMacDrive.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {
namespace {

// Ten minutes, counted from the start of the attempt, until attemptRanOut is called for the walk.
constexpr int kWalkSeconds = 600;

// The phase after a walk that mounted nothing.
IMacDrive::Phase phaseWithoutMounts(int32_t status, bool hadMounts) {
    // Any status outside the two groups says nothing about the sign-in or the server, so the phase
    // falls back to whether this iMac's earlier folders are mounted.
    switch (status) {
        case DriveCodes::authenticationError:
        case DriveCodes::needAuthenticator:
        case DriveCodes::accessDenied:
        case DriveCodes::notPermitted: return IMacDrive::Phase::signInRefused;
        case DriveCodes::connectionRefused:
        case DriveCodes::timedOut:
        case DriveCodes::hostUnreachable:
        case DriveCodes::networkUnreachable:
        case DriveCodes::hostDown:
        case DriveCodes::noSuchEntry:
        case DriveCodes::netfsNoSharesAvailable:
        case DriveCodes::noSharesAvailable: return IMacDrive::Phase::fileSharingOff;
        default: return hadMounts ? IMacDrive::Phase::inFinder : IMacDrive::Phase::idle;
    }
}

// A share that was mounted already counts as picked. An ok without any mount point does not, and
// leaves the chosen shares as they are.
bool mountedSomething(const IMacDrive::PickerAnswer& answer) {
    return answer.answered && (answer.status == DriveCodes::ok || answer.status == DriveCodes::alreadyMounted) &&
           !answer.mountPoints.empty();
}

std::vector<std::string> pointsOf(const IMacDrive::PickerAnswer& answer) {
    std::vector<std::string> out;
    for (const auto& [point, address] : answer.mountPoints) out.push_back(point);
    return out;
}

}  // namespace

// Passes a row of gates before it starts the attempt. Work that has to wait is parked as a call of
// this whole method, so every gate is checked afresh when it runs.
void IMacDrive::chooseFolders(const std::string& key, const std::string& host, const std::string& local,
                              const std::optional<std::string>& account, std::shared_ptr<const SecretBytes> password) {
    // Holds the drive weakly, so parked work does nothing once the drive is gone, but shares
    // ownership of the password, which therefore lives as long as the parked call.
    auto again = [weak = weak(), key, host, local, account, password] {
        if (auto d = weak.lock()) d->chooseFolders(key, host, local, account, password);
    };
    // A silent attempt makes the walk wait for its end; a second walk is dropped. Each iMac has
    // one parking slot here, so a newer request replaces an older one.
    if (const auto it = attempts_.find(key); it != attempts_.end()) {
        if (!it->second.picker) afterAttempt_[key] = again;  // a walk in flight stays the only one
        return;
    }
    if (waitForMountCalls(key, true, again)) {
        log(key, "macOS's picker waits for " + std::to_string(mountCallsInFlight(key)) +
                     " earlier mount call(s) to answer");
        return;
    }
    if (unmountOutstanding(key)) {
        afterUnmounts_[key] = again;
        return;
    }
    const auto interfaces = parts_.interfaces();
    if (!CableRoute::allows(host, local, interfaces, parts_.isCable)) {
        log(key, "the cable rule refused the picker at " + host + " from " + local +
                     "; interfaces: " + CableRoute::describe(interfaces));
        setPhase(key, Phase::notTheCable);
        retryLater(key, "the cable rule refused the picker's route");
        return;
    }
    // Stored before the mount call starts: recordUnmount reads the route from cable_ when it has
    // to start an attempt again.
    cable_[key] = {host, local};
    keyOfHost_[host] = key;
    setPhase(key, Phase::connecting);
    // The id ties the timer and the answer to this attempt. An answer whose attempt has ended is
    // handled as late in pickerAnswered.
    const Attempt attempt{newID(), 1, true};
    attempts_[key] = attempt;
    parts_.schedule(kWalkSeconds, [weak = weak(), key, id = attempt.id] {
        if (auto d = weak.lock()) d->attemptRanOut(key, id, true, kWalkSeconds);
    });
    log(key, "attempt " + attempt.id.substr(0, 8) + " started: macOS's own sign-in and folder picker at smb://" + host +
                 " (" + (password ? "the walk's sign-in" : "macOS asks") + ")");
    // Read before the walk, because recordPickerAnswer overwrites the saved account and
    // keepPageSignIn still needs the earlier one.
    const auto savedAccount = parts_.store->loadSettings(key).account;
    // Counts the call as in flight; pickerAnswered reports it back through mountCallAnswered first
    // of all, late or not.
    mountCallsInFlight_[key] += 1;
    auto answer = [weak = weak(), id = attempt.id, key, host, account, password, savedAccount](const PickerAnswer& a) {
        if (auto d = weak.lock()) d->pickerAnswered(a, id, key, host, account, password, savedAccount);
    };
    auto probe = parts_.probe;
    auto netfs = parts_.netfs;
    // Inline work answers before this method returns, so the attempt, the route and the call count
    // must all be in place by now.
    if (parts_.inlineWork) {
        answer(pickerMountCall(*probe, host, *netfs, account, password.get()));
        return;
    }
    // The mount can block for as long as the person takes, so it runs away from the main queue.
    // Only its result goes back there, where the drive's maps are changed.
    runBlocking([main = parts_.mainQueue, probe, netfs, host, account, password, answer] {
        auto result = pickerMountCall(*probe, host, *netfs, account, password.get());
        main->async([answer, result = std::move(result)] { answer(result); });
    }, true);
}

// Gets everything it needs as arguments and touches no drive state, because it runs on a blocking
// thread. A host that does not answer the probe ends it before macOS shows a dialog.
IMacDrive::PickerAnswer IMacDrive::pickerMountCall(FileSharingProbe& probe, const std::string& host,
                                                   IMacDriveNetFS& netfs, const std::optional<std::string>& account,
                                                   const SecretBytes* password) {
    PickerAnswer out;
    if (!probe.answers(host)) return out;
    const MountAnswer mounted = netfs.mount(host, std::nullopt, account, password, true);
    out.answered = true;
    out.status = mounted.status;
    out.typedPassword = mounted.typedPassword;
    // The addresses are looked up here because the lookup blocks as well. A point without an
    // address is kept and later named by its folder.
    for (const auto& point : mounted.mountPoints) out.mountPoints.emplace_back(point, netfs.remountAddress(point));
    return out;
}

void IMacDrive::pickerAnswered(const PickerAnswer& answer, const std::string& attemptID, const std::string& key,
                               const std::string& host, const std::optional<std::string>& account,
                               const std::shared_ptr<const SecretBytes>& password,
                               const std::optional<std::string>& savedAccount) {
    mountCallAnswered(key);
    // Settled before anything below can end the attempt or change the records.
    const bool late = !belongsToAttempt(key, attemptID);
    std::string words = !answer.answered                         ? "nothing: File Sharing does not answer (port 445)"
                        : answer.status == DriveCodes::noAnswer ? "nothing: macOS gave no answer"
                                                                : DriveCodes::statusText(answer.status);
    const auto points = pointsOf(answer);
    std::string line = "the picker at " + host + " answered " + words;
    for (size_t i = 0; i < points.size(); ++i) line += (i == 0 ? " at " : ", ") + points[i];
    if (late) line += " (late, its attempt had ended)";
    log(key, line);
    // Even a refusal or a late answer shows that macOS answers mount calls for this iMac again.
    if (answer.answered && answer.status != DriveCodes::noAnswer) unanswered_.erase(key);
    // A late answer must not change the chosen shares, the account or the phase, so its mounts are
    // only recorded as strays.
    if (late) {
        recordLateStrays(points, key, host);
        return;
    }
    recordPickerAnswer(key, host, answer, account);
    // A sign-in typed in the walk's dialog is kept like the page's own: the
    // silent mounts of later connects answer from it.
    const SecretBytes* typed = password ? password.get() : answer.typedPassword.get();
    // Kept only after a mount took it, so a refused password is not stored. A password handed in
    // by the caller wins over one typed in the dialog.
    if (mountedSomething(answer)) keepPageSignIn(key, typed, savedAccount);
    // Comes after the new settings are saved, so whatever these two calls let start reads the new
    // shares and account.
    attemptEnded(key);
    mountCallsDrained(key);
}

// Without a mount only the phase changes, and the earlier folders and settings stay. With one, the
// picked shares replace the earlier choice as a whole.
void IMacDrive::recordPickerAnswer(const std::string& key, const std::string& host, const PickerAnswer& answer,
                                   const std::optional<std::string>& account) {
    if (!answer.answered) {
        setPhase(key, Phase::fileSharingOff);
        return;
    }
    auto all = mounts.get();
    const std::vector<Mounted> earlier = all.count(key) ? all[key] : std::vector<Mounted>{};
    if (!mountedSomething(answer)) {
        setPhase(key, phaseWithoutMounts(answer.status, !earlier.empty()));
        return;
    }
    auto settings = parts_.store->loadSettings(key);
    // The account is taken from the mount's own address first, then from the caller, then from the
    // saved settings. If several addresses name one, the last counts.
    std::optional<std::string> signedIn = account && !account->empty() ? account : settings.account;
    std::vector<std::string> chosen;
    std::vector<Mounted> now;
    for (const auto& [point, address] : answer.mountPoints) {
        std::optional<std::string> share = address ? DriveCodes::shareName(*address) : std::nullopt;
        if (address)
            if (const auto parts = DriveCodes::addressParts(*address); parts && parts->account && !parts->account->empty())
                signedIn = parts->account;
        // The address is preferred because macOS may number a mount folder: a share Photos can sit
        // at /Volumes/Photos-1, and the folder's name would then be no share of the iMac.
        const std::string name = share.value_or(DriveCodes::lastComponent(point));
        // Two mount points of one share give one chosen share and one mount, the first.
        if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
        if (std::none_of(now.begin(), now.end(), [&](const Mounted& m) { return m.share == name; }))
            now.push_back({host, name, point});
    }
    settings.enabled = true;
    settings.shares = chosen;
    settings.account = signedIn;
    parts_.store->saveSettings(settings, key);
    // The new list must be in place before the old mounts come down. recordUnmount starts an
    // attempt when a point vanishes from the list of an iMac on the cable, and the replaced points
    // are no longer in it.
    all[key] = now;
    mounts.set(std::move(all));
    setPhase(key, Phase::inFinder);
    // Compared by mount point, so a folder picked again at the same place stays mounted.
    for (const auto& old : earlier)
        if (std::none_of(now.begin(), now.end(), [&](const Mounted& m) { return m.mountPoint == old.mountPoint; }))
            unmount(old, key);
    rememberLeftovers(key);
}

void IMacDrive::recordLateStrays(const std::vector<std::string>& mountPoints, const std::string& key,
                                 const std::string& host) {
    // Parked work runs first; what the late call mounted comes down once no
    // attempt is in flight.
    mountCallsDrained(key);
    recordStrays(mountPoints, key, host);
}

}  // namespace tarnwick
