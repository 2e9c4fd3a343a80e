/*
 * Connects the drive page to one iMac's drive and its session through a feed of callbacks. The
 * callbacks hold both weakly, so an open page keeps neither alive, and each locks them again when
 * it runs. feed.actions takes a snapshot of route, settings and disks, and the buttons it builds
 * act on that snapshot until the page asks for new actions. Changes come back by two ways:
 * subscriptions set up by feed.watch, and a shared poke that the page's own buttons call.
 */
#include "ui/home/HomeDrivePage.hpp"

#include "drive/IMacDrive.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {
namespace {

constexpr const char* noSessionName = "iMac";

// The session's side of the page as it was when the page was drawn. The
// host and local address count only while streaming over a cable.
struct DriveRoute {
    std::string key, host, local;
    bool onCable = false;
    // A cable alone is not enough: the host can still be empty while streaming.
    bool reachable() const { return onCable && !host.empty(); }
};

// Copies the values out, so a button keeps the route it was drawn with even if the link changes
// before the click.
DriveRoute readRoute(const DisplaySenderSession& s) {
    DriveRoute r;
    r.key = s.wiring.pairingRecordID;
    r.onCable = s.link.isStreaming.get() && s.link.transportKind.get() != TransportKind::networkLink;
    if (r.onCable) {
        r.host = s.link.receiverIP.get();
        r.local = s.link.localInterfaceIP.get();
    }
    return r;
}

// Choosing folders walks the sign-in and folder picker over the cable; with
// no cable it only marks the drive wanted.
void chooseFolders(IMacDrive& drive, const DriveRoute& r) {
    if (r.onCable) {
        drive.chooseFolders(r.key, r.host, r.local, std::nullopt, nullptr);
        return;
    }
    // Loads the stored settings first so that the folders and account already saved survive the
    // write.
    auto settings = drive.store().loadSettings(r.key);
    settings.enabled = true;
    drive.store().saveSettings(settings, r.key);
}

}  // namespace

DrivePageFeed homeDrivePageFeed(const std::shared_ptr<IMacDrive>& drive,
                                const std::shared_ptr<DisplaySenderSession>& session, HomeDrivePagePorts ports) {
    std::weak_ptr<IMacDrive> weakDrive = drive;
    std::weak_ptr<DisplaySenderSession> weakSession = session;
    auto shared = std::make_shared<HomeDrivePagePorts>(std::move(ports));
    // Settings the page changes publish nothing: the page's own actions tell it.
    auto poke = std::make_shared<std::function<void()>>();
    DrivePageFeed feed;
    feed.state = [weakDrive, weakSession] {
        auto d = weakDrive.lock();
        auto s = weakSession.lock();
        // A drive or session that is gone reads as off rather than as an error.
        if (!d || !s) return DrivePageState::of(DrivePageState::Case::off);
        const auto r = readRoute(*s);
        return d->pageState(r.key, r.onCable);
    };
    feed.language = [shared] { return shared->language ? shared->language() : DisplaySenderLanguage::english; };
    feed.actions = [weakDrive, weakSession, shared, poke] {
        DrivePageActions a;
        a.imacName = noSessionName;
        auto d = weakDrive.lock();
        auto s = weakSession.lock();
        // Without both objects the page gets the placeholder name and no button callbacks.
        if (!d || !s) return a;
        const auto r = readRoute(*s);
        const auto settings = d->store().loadSettings(r.key);
        const auto all = d->mounts.get();
        std::vector<std::string> points;
        if (auto it = all.find(r.key); it != all.end())
            for (const auto& m : it->second) {
                a.mountedFolders.push_back({m.share, m.mountPoint});
                // Filled in step with mountedFolders, so the index the page gives showFolder names
                // the same folder in both lists.
                points.push_back(m.mountPoint);
            }
        a.chosenFolders = settings.shares;
        a.savedAccount = settings.account;
        a.disks = d->pageSnapshot(r.key);
        a.imacName = s->receiverDisplayName();
        if (const auto& profile = s->receiver.activeProfile; profile && profile->capability)
            a.imacOS = profile->capability->os;
        a.showOnIMac = s->canShowOnIMacKind(ShowOnIMacWire::Target::fileSharing);
        // Wraps a step so that the page is told after it, including when the step returned early.
        // The poke is looked up at click time, so actions built before the watch began still reach
        // it, and after the watch ends they tell nobody.
        auto then = [poke](auto step) {
            return [poke, step](auto&&... args) {
                step(args...);
                if (*poke) (*poke)();
            };
        };
        a.showFolder = [shared, points](int64_t index) {
            // The index is checked against the list captured with these actions, not against the
            // folders mounted now.
            if (index < 0 || index >= static_cast<int64_t>(points.size()) || !shared->reveal) return;
            shared->reveal(points[static_cast<size_t>(index)]);
        };
        a.openInFinder = [weakDrive, key = r.key] {
            if (auto dd = weakDrive.lock()) dd->openInFinder(key);
        };
        a.chooseFolders = then([weakDrive, r] {
            if (auto dd = weakDrive.lock()) chooseFolders(*dd, r);
        });
        const bool noneChosen = settings.shares.empty();
        a.setOn = then([weakDrive, shared, r, noneChosen](bool on) {
            auto dd = weakDrive.lock();
            if (!dd) return;
            // Turning on with no folder chosen starts with choosing them.
            if (on && noneChosen) {
                // Returns without saving, so the drive is not marked enabled until the set-up does
                // so.
                if (shared->openFoldersSetup) shared->openFoldersSetup(r.key);
                return;
            }
            // Loaded again at click time, so only the enabled flag changes and settings saved
            // since the page was drawn are kept.
            auto saved = dd->store().loadSettings(r.key);
            saved.enabled = on;
            dd->store().saveSettings(saved, r.key);
            if (!on) {
                // Turning off disconnects whatever the route. Turning on without a reachable iMac
                // just stores the wish and starts no attempt.
                dd->disconnectFolders(r.key);
            } else if (r.reachable()) {
                dd->startAttempt(r.key, r.host, r.local);
            }
        });
        using Case = DrivePageState::Case;
        const auto state = d->pageStateRule(r.key, r.onCable).kind;
        // One button serves several states, so the tests run from the most specific to the
        // general, using the state and disks captured when the page was drawn.
        a.errorButton = then([weakDrive, weakSession, shared, r, state, disks = a.disks, showOnIMac = a.showOnIMac] {
            auto dd = weakDrive.lock();
            if (!dd) return;
            if (state == Case::filesOpen && disks.filesOpenOn) return;
            // A refused administrator sign-in leads back to the picker in more states. Connecting,
            // for example, opens the picker after a refusal but otherwise falls through to a plain
            // attempt.
            const bool picks = disks.adminRefused
                                   ? (state == Case::inFinder || state == Case::folderGone || state == Case::connecting)
                                   : state == Case::folderGone;
            if (picks) return chooseFolders(*dd, r);
            auto attempt = [&] {
                if (r.onCable) dd->startAttempt(r.key, r.host, r.local);
            };
            if (state == Case::inFinder && !disks.adminRefused) return attempt();
            switch (state) {
                case Case::needsSetup:
                    if (shared->openFoldersSetup) shared->openFoldersSetup(r.key);
                    return;
                case Case::filesOpen: return dd->retryBusyUnmounts(r.key);
                case Case::signInRefused: return chooseFolders(*dd, r);
                case Case::fileSharingOff:
                    if (auto ss = weakSession.lock(); ss && showOnIMac) {
                        // Sending the request makes the iMac step aside while it
                        // shows its sharing settings; the watch's end ends that.
                        if (!ss->sendShowOnIMac(ShowOnIMacWire::Target::fileSharing)) return;
                        // The watch keeps this callback for as long as it runs; a weak pointer
                        // stops it from keeping the session alive too.
                        std::weak_ptr<DisplaySenderSession> back = ss;
                        auto end = [back] {
                            if (auto s2 = back.lock())
                                s2->setStepAsideReason(StepAsideControl::Reason::fileSharing, false);
                        };
                        // Without a cable no watch is started that could end the step-aside later,
                        // so it is ended at once.
                        if (!r.onCable) return end();
                        dd->startFileSharingWatch(r.key, r.host, r.local, end);
                        return;
                    }
                    return attempt();
                default: return attempt();
            }
        });
        a.addDisk = then([weakDrive, r](const std::string& disk) {
            auto dd = weakDrive.lock();
            // Adding a disk needs the cable and its addresses; removing one below works without
            // them.
            if (dd && r.onCable) dd->addDisk(r.key, disk, r.host, r.local);
        });
        a.removeDisk = then([weakDrive, r](const std::string& disk) {
            if (auto dd = weakDrive.lock()) dd->removeShare(r.key, disk);
        });
        return a;
    };
    // Subscribes to what can change the page's state and returns a handle; the caller must keep it
    // for as long as it wants to be told. A drive or session already gone is skipped.
    feed.watch = [weakDrive, weakSession, poke](std::function<void()> changed) -> std::shared_ptr<void> {
        auto set = std::make_shared<SubscriptionSet>();
        *poke = changed;
        auto tell = [changed](const auto&) { changed(); };
        if (auto d = weakDrive.lock()) {
            set->add(d->phases.subscribe(tell));
            set->add(d->mounts.subscribe(tell));
            set->add(d->attachedDisks.subscribe(tell));
            set->add(d->addingDisk.subscribe(tell));
            set->add(d->diskAdminRefused.subscribe(tell));
        }
        if (auto s = weakSession.lock()) {
            set->add(s->link.isStreaming.subscribe(tell));
            set->add(s->link.transportKind.subscribe(tell));
        }
        // The deleter's own copy of set keeps the subscriptions alive. When the last handle goes
        // it silences the poke and then clears them.
        return std::shared_ptr<void>(set.get(), [set, poke](void*) mutable {
            *poke = nullptr;
            set->clear();
        });
    };
    return feed;
}

// Builds a fixed page from a presentation: no watch and no button callbacks are set, and the
// mounted folders double as the chosen ones. State and actions are copied into the feed, so the
// presentation need not outlive this call.
DrivePageFeed homeDrivePictureFeed(DrivePageState state, const HomePresentation& presentation,
                                   std::function<DisplaySenderLanguage()> language) {
    DrivePageActions a;
    for (const auto& m : presentation.driveMounted) {
        a.mountedFolders.push_back({m.share, m.mountPoint});
        a.chosenFolders.push_back(m.share);
    }
    a.imacName = presentation.name;
    a.disks = presentation.driveDisks;
    DrivePageFeed feed;
    feed.state = [state] { return state; };
    feed.actions = [a] { return a; };
    feed.language = [language] { return language ? language() : DisplaySenderLanguage::english; };
    return feed;
}

}  // namespace tarnwick
