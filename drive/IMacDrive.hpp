#pragma once
// The iMac drive: mounts the chosen folders and disks of each iMac's File
// Sharing over the cable while the picture is up, answers and retries, and
// takes them down again. One object for the app, living on the main queue;
// blocking work (probes, mounts, unmounts, the helper check) runs off it and
// every result comes back to the main queue before any state changes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drive/CableRoute.hpp"
#include "drive/DrivePageState.hpp"
#include "drive/DriveSignIns.hpp"
#include "drive/FileSharingProbe.hpp"
#include "drive/IMacDriveNetFS.hpp"
#include "drive/IMacDriveStore.hpp"
#include "drive/MountHelper.hpp"
#include "links/TransportKind.hpp"
#include "platform/Bytes.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class DispatchQueue;

class IMacDrive : public std::enable_shared_from_this<IMacDrive> {
public:
    enum class Phase { idle, connecting, inFinder, filesOpen, signInRefused, fileSharingOff, notTheCable, folderGone };
    enum class QuitChoice { eject, keep };

    struct Attempt {
        std::string id;  // upper-case UUID text
        int64_t pending = 1;
        bool picker = false;
    };
    struct Mounted {
        std::string host;
        std::string share;
        std::string mountPoint;
        bool operator==(const Mounted&) const = default;
    };
    struct SilentMount {
        int32_t status = 0;
        std::vector<std::string> mountPoints;
        double asked = 0;  // seconds since 1970
        bool kept = false;
        bool refused = false;
    };
    struct Answer {
        std::string share;
        int32_t status = 0;
        std::vector<std::string> mountPoints;
    };
    struct Route {
        std::string host;
        std::string local;
        bool operator==(const Route&) const = default;
    };
    using Work = std::function<void()>;
    // A session's picture came up or went down.
    struct Picture {
        std::string key;  // the session's pairing record id
        bool streaming = false;
        TransportKind transport = TransportKind::thunderboltBridge;
        std::string receiverIP;
        std::string localIP;
        // The picture is down only while its capture starts again (a display
        // mode switch, a watchdog restart): it comes straight back.
        bool restarting = false;
        bool operator==(const Picture&) const = default;
    };
    // How long a picture down for a capture restart may take to come back
    // before it counts as gone.
    static constexpr double kRestartGraceSeconds = 10;
    // One pair of the quit's work list, or of a leftover sweep.
    struct KeyedMount {
        std::string key;
        Mounted mounted;
    };
    using KeyedLeftovers = std::vector<std::pair<std::string, std::vector<IMacDriveSettings::Leftover>>>;
    // What the folder walk's blocking work hands back: whether File Sharing
    // answered and the mount call was made, its code, and each mount point
    // with the address it can be mounted again from (none: unreadable).
    struct PickerAnswer {
        bool answered = false;
        int32_t status = 0;
        std::vector<std::pair<std::string, std::optional<std::string>>> mountPoints;
        std::shared_ptr<const SecretBytes> typedPassword = nullptr;  // see MountAnswer
    };

    struct Parts {
        std::shared_ptr<IMacDriveNetFS> netfs;
        std::shared_ptr<FileSharingProbe> probe;
        std::shared_ptr<IMacDriveStore> store;
        std::function<std::vector<CableRoute::Interface>()> interfaces;
        CableRoute::CableTest isCable;
        // Blocking work runs at once on the caller (tests).
        bool inlineWork = false;
        // Runs work on the main queue after a delay; default: the main queue's timer.
        std::function<void(double seconds, Work work)> schedule;
        std::function<void(const std::vector<std::string>& mountPoints)> opener;
        std::function<QuitChoice(const std::vector<std::string>& shares)> askAtQuit;
        std::function<void(double seconds)> pause;
        // Runs blocking work instead of the drive's queues when given.
        std::function<void(Work work)> worker;
        std::function<void(const std::string& line)> log;
        std::shared_ptr<MountHelper> helper;
        std::shared_ptr<DriveSignIns> signIns;
        // The wall clock in seconds since 1970 (answer times, helper start times).
        std::function<double()> now;
        // Where results return; default: the app's main queue.
        std::shared_ptr<DispatchQueue> mainQueue;
        // How long the quit may spend on unmount calls, in seconds; a call
        // still running then leaves its mount as a leftover. The forced
        // unmounts after the person's answer have as long again from the answer.
        double quitDeadline = 10;
        // A steady clock in seconds (the quit's deadlines); default: the system's.
        std::function<double()> uptime;
    };

    static std::shared_ptr<IMacDrive> make(Parts parts);
    ~IMacDrive();
    IMacDrive(const IMacDrive&) = delete;
    IMacDrive& operator=(const IMacDrive&) = delete;

    // ---- published
    Published<std::map<std::string, Phase>> phases;
    Published<std::map<std::string, std::vector<Mounted>>> mounts;
    Published<std::map<std::string, std::vector<std::string>>> attachedDisks;
    Published<std::map<std::string, std::string>> addingDisk;
    Published<std::set<std::string>> diskAdminRefused;

    Phase phase(const std::string& key) const;
    std::optional<Attempt> attempt(const std::string& key) const;
    const std::map<std::string, std::pair<std::string, Mounted>>& pendingUnmountList() const { return pendingUnmounts_; }
    const std::set<std::string>& overdueUnmountList() const { return overdueUnmounts_; }
    int64_t mountCallsInFlight(const std::string& key) const;
    int64_t failuresInARow(const std::string& key) const;
    int64_t helpersEnded() const { return helpersEnded_; }
    std::optional<MountHelperRule::Strikes> strikes(const std::string& key) const;
    // The services the drive was made with (the app's assembly check reads them).
    const Parts& services() const { return parts_; }
    IMacDriveStore& store() { return *parts_.store; }
    DriveSignIns& signIns() { return *parts_.signIns; }

    static const std::vector<int>& retryDelays();

    // ---- attempts
    void startAttempt(const std::string& key, const std::string& host, const std::string& local);
    void addDisk(const std::string& key, const std::string& disk, const std::string& host, const std::string& local);
    std::vector<std::string> sharesToMount(const std::string& key, const std::vector<std::string>& shares,
                                           const std::vector<std::string>& disks) const;

    // ---- the folder walk: the person signs in and ticks the iMac's shares
    void chooseFolders(const std::string& key, const std::string& host, const std::string& local,
                       const std::optional<std::string>& account, std::shared_ptr<const SecretBytes> password = nullptr);
    // Blocking; touches no state of the drive.
    static PickerAnswer pickerMountCall(FileSharingProbe& probe, const std::string& host, IMacDriveNetFS& netfs,
                                        const std::optional<std::string>& account, const SecretBytes* password);
    void recordPickerAnswer(const std::string& key, const std::string& host, const PickerAnswer& answer,
                            const std::optional<std::string>& account);
    void recordLateStrays(const std::vector<std::string>& mountPoints, const std::string& key, const std::string& host);

    // ---- retries and waiting work
    void retryLater(const std::string& key, const std::string& reason);
    void endRetries(const std::string& key);
    void attemptEnded(const std::string& key);
    bool waitForMountCalls(const std::string& key, bool person, Work work);
    void mountCallAnswered(const std::string& key);
    void mountCallsDrained(const std::string& key);
    void forgetWaitingWork(const std::string& key);

    // ---- answers
    void recordAnswers(const std::string& key, const std::string& host, const std::vector<Answer>& answers);
    void rememberLeftovers(const std::string& key);
    void lateMount(const std::string& host, const std::vector<std::string>& mountPoints);
    void recordStrays(const std::vector<std::string>& mountPoints, const std::string& key, const std::string& host);
    void cleanUpStrays(const std::string& key);
    bool isOurMountPoint(const std::string& mountPoint) const;
    bool isBeingUnmounted(const std::string& mountPoint) const;
    void checkChosenDisks(const std::string& key);

    // ---- disconnect and unmounts
    void disconnectFolders(const std::string& key);
    void unmount(const Mounted& mounted, const std::string& key);
    bool unmountOutstanding(const std::string& key) const;

    // ---- entry points
    // The iMac's disk report: its disk names in order, duplicates left out;
    // nothing when the report is malformed, too large or names an unsafe share.
    static std::optional<std::vector<std::string>> parseDiskReport(const Bytes& payload);
    void takeDiskReport(const std::string& key, const std::vector<std::string>& names);
    // A picture down for a capture restart changes nothing while it is back
    // within the grace (nothing is said, nothing comes down); otherwise, or
    // once the grace has passed, it is an ordinary picture down.
    void pictureChanged(const Picture& picture);
    void openInFinder(const std::string& key);
    void retryBusyUnmounts(const std::string& key);
    void removeShare(const std::string& key, const std::string& name);
    // After Show on iMac: looks for File Sharing every 3 s, at most 100 times,
    // instead of the ordinary retry; `completion` runs once when the watch
    // ends by itself (never for a watch a newer one replaced).
    void startFileSharingWatch(const std::string& key, const std::string& host, const std::string& local,
                               Work completion);

    // The page state of an iMac (none: no iMac selected) from the drive's own
    // records; `onCable`: its picture is up over the bridge or the cable.
    DrivePageState pageStateRule(const std::optional<std::string>& key, bool onCable) const;
    // The rule's state, with one "page" log line per change of it for the iMac.
    DrivePageState pageState(const std::optional<std::string>& key, bool onCable);
    DrivePageDisks pageSnapshot(const std::optional<std::string>& key) const;

    // ---- quit and the next start
    // Takes every mount down at quit (blocking; asks about busy ones).
    void quitUnmount();
    // Sweeps the leftovers an earlier run kept: off the main queue, then saved.
    void loadSavedSettings();
    // Blocking; touches no state of the drive.
    static KeyedLeftovers unmountLeftovers(IMacDriveNetFS& netfs, const KeyedLeftovers& list);
    void saveLeftovers(const KeyedLeftovers& remaining);

    // ---- the sign-in the person typed into the app itself
    void keepPageSignIn(const std::string& key, const SecretBytes* password, const std::optional<std::string>& earlierAccount);
    // The person forgot the iMac: its kept sign-in goes too.
    void forgetSignIn(const std::string& key);

    // "[drive] " and the first eight characters of the key.
    static std::string prefix(const std::string& key);
    static std::string helperEndText(const MountHelperEnd& end);
    static std::string helperTimeText(double secondsSince1970);
    // A fresh random UUID in upper-case text.
    static std::string newID();

private:
    explicit IMacDrive(Parts parts);
    void log(const std::string& key, const std::string& text) const;
    void setPhase(const std::string& key, Phase phase);
    void runBlocking(Work work, bool mountWork);
    void changeSignIn(std::function<bool(DriveSignIns&)> change, std::function<void(bool)> done);
    void toMain(Work work);
    std::weak_ptr<IMacDrive> weak() { return weak_from_this(); }
    bool belongsToAttempt(const std::string& key, const std::string& attemptID) const;

    void mountSilently(bool answered, const std::string& attemptID, const std::string& key, const std::string& host,
                       const std::vector<std::string>& shares, const std::optional<std::string>& account);
    // Runs off the main queue: it touches no state of the drive.
    static SilentMount silentMountCall(IMacDriveNetFS& netfs, DriveSignIns& signIns, double asked,
                                       const std::string& key, const std::string& host, const std::string& share,
                                       const std::optional<std::string>& account);
    // Runs `call` by the dispatch rule and hands its record to `answer` on the main queue.
    void dispatchMountCall(const std::string& key, const std::string& host, const std::string& share,
                           const std::optional<std::string>& account, std::function<void(const SilentMount&)> answer);
    void silentMountAnswered(const SilentMount& record, const std::string& attemptID, const std::string& key,
                             const std::string& host, const std::string& share);
    void diskAnswered(const SilentMount& record, const std::string& attemptID, const std::string& key,
                      const std::string& disk, const std::string& host);
    void pickerAnswered(const PickerAnswer& answer, const std::string& attemptID, const std::string& key,
                        const std::string& host, const std::optional<std::string>& account,
                        const std::shared_ptr<const SecretBytes>& password,
                        const std::optional<std::string>& savedAccount);
    void attemptRanOut(const std::string& key, const std::string& attemptID, bool picker, int seconds);
    void recordMountCallAnswer(int32_t status, const std::string& key, const std::string& host, double when);
    void lookAtMountHelper(const std::string& key, const std::string& host, int64_t count, double firstAsked);
    void judgeMountHelper(bool negotiates, const std::vector<MountHelperRule::Helper>& helpers, const std::string& key,
                          const std::string& host, int64_t count, double firstAsked);
    void mountHelperCheckDone(const std::string& key);
    void retryFired(const std::string& key, const std::string& token, int64_t n);
    void scheduleDiskCheck(const std::string& key);
    void diskRecheckFired(const std::string& key, const std::string& token);
    void chosenDisksRecheck(const std::string& key);
    void unmountAnswered(const std::string& mountPoint, const std::string& id, const Mounted& mounted,
                         const std::string& key, int32_t error);
    void recordUnmount(const Mounted& mounted, const std::string& key, int32_t error);
    // Counts a failed unmount, logs it when due and gives the delay of its retry.
    double unmountFailed(const std::string& point, const std::string& key, int32_t error);
    void recheckStrays(const std::string& mountPoint);
    void unmountOverdue(const std::string& mountPoint, const std::string& id, const std::string& key);
    void retryUnmount(const std::string& mountPoint, const std::string& id, const std::string& key);
    void runAfterUnmounts(const std::string& key);
    void lookForFileSharing(const std::string& key, const std::string& host, const std::string& local,
                            const std::string& token, int64_t looksLeft, Work completion);
    void lookAnswered(bool answers, const std::string& key, const std::string& host, const std::string& local,
                      const std::string& token, int64_t looksLeft, Work completion);

    Parts parts_;
    std::shared_ptr<DispatchQueue> mountQueue_;
    std::shared_ptr<DispatchQueue> signInQueue_;  // changes of the sign-in store, one after the other
    std::map<std::string, std::pair<std::string, Mounted>> pendingUnmounts_;
    std::map<std::string, std::pair<std::string, Mounted>> unmounting_;
    std::map<std::string, Route> cable_;
    std::map<std::string, Attempt> attempts_;
    std::map<std::string, Work> afterAttempt_;
    std::map<std::string, Route> liveRoutes_;
    std::map<std::string, std::string> retryTokens_;
    std::map<std::string, int64_t> failuresInARow_;
    std::set<std::string> retryDue_;
    std::map<std::string, int64_t> mountCallsInFlight_;
    std::map<std::string, Work> afterMountCalls_;
    std::map<std::string, Work> personAfterMountCalls_;
    std::map<std::string, MountHelperRule::Strikes> unanswered_;
    int64_t helpersEnded_ = 0;
    int64_t helpersEnding_ = 0;
    std::map<std::string, std::string> unmountIDs_;
    std::map<std::string, int64_t> silentLooks_;
    // An unmount that failed otherwise than busy or silent, by mount point:
    // how often in a row, and the retry delays since it was last logged.
    struct FailingUnmount {
        int64_t failures = 0;
        double secondsSinceLogged = 0;
    };
    std::map<std::string, FailingUnmount> failingUnmounts_;
    std::map<std::string, std::string> retryIDs_;
    std::set<std::string> overdueUnmounts_;
    std::map<std::string, std::map<std::string, std::string>> strays_;
    std::map<std::string, std::string> keyOfHost_;
    std::map<std::string, Work> afterUnmounts_;
    std::map<std::string, std::string> fileSharingWatches_;
    std::map<std::string, std::string> missingRetry_;
    std::set<std::string> diskCheckDue_;
    std::map<std::string, DrivePageState> loggedPageStates_;
    // A picture down for a capture restart, by iMac key, with the id of its grace.
    std::map<std::string, std::pair<std::string, Picture>> restartingPictures_;
};

std::string_view toString(IMacDrive::Phase phase);

}  // namespace tarnwick
