#include "app/DriveWiring.hpp"

#include <QCoreApplication>

#include <chrono>
#include <future>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/DriveFileManager.hpp"
#include "app/qt/DriveFolderDialog.hpp"
#include "app/qt/DriveQuitAlert.hpp"
#include "platform/DispatchQueue.hpp"
#include "drive/CableRoute.hpp"
#include "drive/GioDriveMounter.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/SystemMountHelper.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"
#include "app/TarnApp.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/home/DrivePageFeed.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

void wireDriveEntryPoints(DisplaySenderSessionHost& host, const std::shared_ptr<IMacDrive>& drive) {
    std::weak_ptr<IMacDrive> weak = drive;
    // A session's teardown: the iMac counts as not having reported its disks.
    host.neighbours.drive.forgetAttachedDisks = [weak](const std::string& recordID) {
        auto d = weak.lock();
        if (!d) return;
        auto attached = d->attachedDisks.get();
        if (attached.erase(recordID)) d->attachedDisks.set(std::move(attached));
    };
    // A report that does not read is dropped whole and leaves the last one.
    host.neighbours.features.iMacDisks = [weak](const std::string& recordID, const Bytes& payload) {
        auto d = weak.lock();
        if (!d || recordID.empty()) return;
        if (auto names = IMacDrive::parseDiskReport(payload)) d->takeDiskReport(recordID, *names);
    };
    host.neighbours.services.handOff.driveStreamingChanged = [weak](const SessionDrivePicture& picture) {
        auto d = weak.lock();
        if (!d || picture.pairingRecordID.empty()) return;
        d->pictureChanged({picture.pairingRecordID, picture.streaming, picture.transport, picture.receiverIP,
                           picture.localInterfaceIP});
    };
}

std::shared_ptr<IMacDrive> wireDrive(DisplaySenderSessionHost& host, std::shared_ptr<UserDefaults> defaults) {
    IMacDrive::Parts parts;
    GioDriveMounter::Parts mounter;
    // The folder walk asks the person on the main queue; the mount thread
    // waits for the answer as long as a mount with interface may take.
    mounter.askPerson = [main = host.mainQueue, defaults,
                         wait = mounter.uiTimeout](const GioDriveMounter::Question& question) {
        auto answer = std::make_shared<std::promise<std::optional<GioDriveMounter::Choice>>>();
        auto future = answer->get_future();
        main->async([answer, question, defaults] {
            answer->set_value(askDriveFolders(question, DisplaySenderLanguages::current(*defaults)));
        });
        if (future.wait_for(std::chrono::duration<double>(wait)) != std::future_status::ready) return std::optional<GioDriveMounter::Choice>();
        return future.get();
    };
    parts.netfs = std::make_shared<GioDriveMounter>(std::move(mounter));
    parts.probe = std::make_shared<TCPFileSharingProbe>();
    parts.store = std::make_shared<DefaultsDriveStore>(defaults);
    parts.interfaces = [] { return CableRoute::localInterfaces(); };
    parts.isCable = [](const std::string& name) { return CableRoute::isCableInterface(name); };
    parts.helper = std::make_shared<SystemMountHelper>();
    parts.signIns = std::make_shared<KeychainDriveSignIns>(Keychain::system());
    parts.mainQueue = host.mainQueue;
    parts.opener = [](const std::vector<std::string>& mountPoints) { showInFileManager(mountPoints); };
    parts.askAtQuit = [defaults](const std::vector<std::string>&) {
        return askQuitWithFilesOpen(DisplaySenderLanguages::current(*defaults)) ? IMacDrive::QuitChoice::eject
                                                                                 : IMacDrive::QuitChoice::keep;
    };
    auto drive = IMacDrive::make(std::move(parts));
    wireDriveEntryPoints(host, drive);
    return drive;
}

void attachDrive(const std::shared_ptr<IMacDrive>& drive, DisplaySenderService& service) {
    std::weak_ptr<IMacDrive> weak = drive;
    service.forgetDriveSignIn = [weak](const std::string& recordID) {
        if (auto d = weak.lock()) d->forgetSignIn(recordID);
    };
    // The app's will-terminate: every mount comes down (or stays as a
    // leftover); then the leftovers of an earlier run are swept.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [weak] {
            if (auto d = weak.lock()) d->quitUnmount();
        });
    drive->loadSavedSettings();
}

}  // namespace tarnwick

namespace tarnwick {
namespace {

// The session's side of the page, read afresh at every call.
struct DrivePageSession {
    std::string key, host, local;
    bool onCable = false;
};

DrivePageSession readSession(const DisplaySenderSession& s) {
    const bool streaming = s.link.isStreaming.get();
    return {s.wiring.pairingRecordID, s.link.receiverIP.get(), s.link.localInterfaceIP.get(),
            streaming && s.link.transportKind.get() != TransportKind::networkLink};
}

}  // namespace

DrivePageFeed drivePageFeed(const std::shared_ptr<IMacDrive>& drive,
                            const std::shared_ptr<DisplaySenderSession>& session) {
    std::weak_ptr<IMacDrive> weakDrive = drive;
    std::weak_ptr<DisplaySenderSession> weakSession = session;
    // Settings the page changes publish nothing: the page's own actions tell it.
    auto poke = std::make_shared<std::function<void()>>();
    DrivePageFeed feed;
    feed.state = [weakDrive, weakSession] {
        auto d = weakDrive.lock();
        auto s = weakSession.lock();
        if (!d || !s) return DrivePageState::of(DrivePageState::Case::off);
        const auto r = readSession(*s);
        return d->pageState(r.key, r.onCable);
    };
    feed.language = [weakSession] {
        auto s = weakSession.lock();
        return s ? s->capture.language.get() : DisplaySenderLanguage::english;
    };
    feed.actions = [weakDrive, weakSession, poke] {
        DrivePageActions a;
        auto d = weakDrive.lock();
        auto s = weakSession.lock();
        if (!d || !s) return a;
        const auto r = readSession(*s);
        const auto settings = d->store().loadSettings(r.key);
        const auto all = d->mounts.get();
        std::vector<std::string> points;
        if (auto it = all.find(r.key); it != all.end())
            for (const auto& m : it->second) {
                a.mountedFolders.push_back({m.share, m.mountPoint});
                points.push_back(m.mountPoint);
            }
        a.chosenFolders = settings.shares;
        a.savedAccount = settings.account;
        a.disks = d->pageSnapshot(r.key);
        a.showOnIMac = s->canShowOnIMacKind(ShowOnIMacWire::Target::fileSharing);
        auto then = [poke](auto step) {
            return [poke, step](auto&&... args) {
                step(args...);
                if (*poke) (*poke)();
            };
        };
        a.showFolder = then([weakDrive, points](int64_t index) {
            auto dd = weakDrive.lock();
            if (dd && index >= 0 && index < static_cast<int64_t>(points.size()) && dd->services().opener)
                dd->services().opener({points[static_cast<size_t>(index)]});
        });
        a.openInFinder = [weakDrive, key = r.key] {
            if (auto dd = weakDrive.lock()) dd->openInFinder(key);
        };
        a.chooseFolders = then([weakDrive, r] {
            if (auto dd = weakDrive.lock()) dd->chooseFolders(r.key, r.host, r.local, std::nullopt, nullptr);
        });
        a.setOn = then([weakDrive, r](bool on) {
            auto dd = weakDrive.lock();
            if (!dd) return;
            auto settings = dd->store().loadSettings(r.key);
            settings.enabled = on;
            dd->store().saveSettings(settings, r.key);
            if (!on) {
                dd->disconnectFolders(r.key);
            } else if (r.onCable) {
                dd->startAttempt(r.key, r.host, r.local);
            }
        });
        const auto state = d->pageStateRule(r.key, r.onCable).kind;
        a.errorButton = then([weakDrive, weakSession, r, state, admin = a.disks.adminRefused] {
            auto dd = weakDrive.lock();
            if (!dd) return;
            using Case = DrivePageState::Case;
            auto ss = weakSession.lock();
            if (state == Case::filesOpen) {
                dd->retryBusyUnmounts(r.key);
            } else if (state == Case::fileSharingOff && ss &&
                       ss->canShowOnIMacKind(ShowOnIMacWire::Target::fileSharing)) {
                // Sending the request makes the iMac step aside while it
                // shows its sharing settings; the watch's end ends that.
                std::weak_ptr<DisplaySenderSession> back = ss;
                if (ss->sendShowOnIMac(ShowOnIMacWire::Target::fileSharing))
                    dd->startFileSharingWatch(r.key, r.host, r.local, [back] {
                        if (auto s2 = back.lock()) s2->setStepAsideReason(StepAsideControl::Reason::fileSharing, false);
                    });
            } else if (state == Case::fileSharingOff) {
                dd->startAttempt(r.key, r.host, r.local);
            } else if (state == Case::needsSetup || state == Case::folderGone || state == Case::signInRefused || admin) {
                dd->chooseFolders(r.key, r.host, r.local, std::nullopt, nullptr);
            }
        });
        a.addDisk = then([weakDrive, r](const std::string& disk) {
            if (auto dd = weakDrive.lock()) dd->addDisk(r.key, disk, r.host, r.local);
        });
        a.removeDisk = then([weakDrive, r](const std::string& disk) {
            if (auto dd = weakDrive.lock()) dd->removeShare(r.key, disk);
        });
        return a;
    };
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
        return std::shared_ptr<void>(set.get(), [set, poke](void*) mutable {
            *poke = nullptr;
            set->clear();
        });
    };
    return feed;
}

void wireDrivePage(ServiceSeams& seams, const std::shared_ptr<IMacDrive>& drive) {
    std::weak_ptr<IMacDrive> weak = drive;
    seams.homeDrivePage = [&seams, weak](HomeSessionId id) -> std::optional<DrivePageFeed> {
        auto d = weak.lock();
        auto session = seams.homeSession ? seams.homeSession(id) : nullptr;
        if (!d || !session) return std::nullopt;
        return drivePageFeed(d, session);
    };
}

}  // namespace tarnwick
