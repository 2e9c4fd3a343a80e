/*
 * Connects the iMac drive to the rest of the app by filling in callbacks. wireDrive builds the
 * drive from its Linux services and hooks it to the session host, attachDrive later ties it to the
 * service and to the app's quit, and wireDrivePage supplies the home window's drive page. The
 * callbacks hold the drive weakly, so they don't keep it alive and do nothing, or give no page,
 * once it is gone. Texts for the person are asked for in the language current at that moment.
 */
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
#include "ui/home/HomeDrivePage.hpp"
#include "ui/setup/SetupExtras.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

void wireDriveEntryPoints(DisplaySenderSessionHost& host, const std::shared_ptr<IMacDrive>& drive) {
    std::weak_ptr<IMacDrive> weak = drive;
    // A session's teardown: the iMac counts as not having reported its disks.
    host.neighbours.drive.forgetAttachedDisks = [weak](const std::string& recordID) {
        auto d = weak.lock();
        if (!d) return;
        auto attached = d->attachedDisks.get();
        // erase returns 0 for an iMac that had no entry, and the published set is then left alone
        // instead of being set again to the same value.
        if (attached.erase(recordID)) d->attachedDisks.set(std::move(attached));
    };
    // A report that does not read is dropped whole and leaves the last one.
    host.neighbours.features.iMacDisks = [weak](const std::string& recordID, const Bytes& payload) {
        auto d = weak.lock();
        // Without a record ID the report can't be tied to an iMac, so it is dropped before it is
        // parsed.
        if (!d || recordID.empty()) return;
        if (auto names = IMacDrive::parseDiskReport(payload)) d->takeDiskReport(recordID, *names);
    };
    host.neighbours.services.handOff.driveStreamingChanged = [weak](const SessionDrivePicture& picture) {
        auto d = weak.lock();
        if (!d || picture.pairingRecordID.empty()) return;
        d->pictureChanged({picture.pairingRecordID, picture.streaming, picture.transport, picture.receiverIP,
                           picture.localInterfaceIP, picture.restarting});
    };
}

std::shared_ptr<IMacDrive> wireDrive(DisplaySenderSessionHost& host, std::shared_ptr<UserDefaults> defaults) {
    IMacDrive::Parts parts;
    GioDriveMounter::Parts mounter;
    // The folder walk asks the person on the main queue; the mount thread
    // waits for the answer as long as a mount with interface may take.
    mounter.askPerson = [main = host.mainQueue, defaults,
                         wait = mounter.uiTimeout](const GioDriveMounter::Question& question) {
        // The promise is shared because the dialog can outlast the wait below. A late answer then
        // still has a promise to be stored in, though nobody reads it.
        auto answer = std::make_shared<std::promise<std::optional<GioDriveMounter::Choice>>>();
        auto future = answer->get_future();
        // The caller blocks until this block has run, so the question must come from another
        // thread than the main queue's. Asked there, the dialog could not open until the wait had
        // run out.
        main->async([answer, question, defaults] {
            answer->set_value(askDriveFolders(question, DisplaySenderLanguages::current(*defaults)));
        });
        // Running out of time gives an empty choice, and the mount thread goes on without an
        // answer.
        if (future.wait_for(std::chrono::duration<double>(wait)) != std::future_status::ready) return std::optional<GioDriveMounter::Choice>();
        return future.get();
    };
    // `mounter` is moved from here, so askPerson took its own copy of uiTimeout earlier.
    parts.netfs = std::make_shared<GioDriveMounter>(std::move(mounter));
    parts.probe = std::make_shared<TCPFileSharingProbe>();
    parts.store = std::make_shared<DefaultsDriveStore>(defaults);
    parts.interfaces = [] { return CableRoute::localInterfaces(); };
    parts.isCable = [](const std::string& name) { return CableRoute::isCableInterface(name); };
    parts.helper = std::make_shared<SystemMountHelper>();
    parts.signIns = std::make_shared<KeychainDriveSignIns>(Keychain::system());
    parts.mainQueue = host.mainQueue;
    parts.opener = [](const std::vector<std::string>& mountPoints) { showInFileManager(mountPoints); };
    // The dialog gives only yes or no: yes ejects, no keeps the mounts. The list passed in is not
    // used for the question.
    parts.askAtQuit = [defaults](const std::vector<std::string>&) {
        return askQuitWithFilesOpen(DisplaySenderLanguages::current(*defaults)) ? IMacDrive::QuitChoice::eject
                                                                                 : IMacDrive::QuitChoice::keep;
    };
    auto drive = IMacDrive::make(std::move(parts));
    // The host's hooks hold the drive weakly, so the caller should keep the returned pointer for
    // as long as the hooks are to work.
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
            // Runs while the application object still exists, just after its event loop is left.
            // Without an application object at the time of attachDrive, this hook isn't made and
            // quitting does not unmount through it.
            if (auto d = weak.lock()) d->quitUnmount();
        });
    drive->loadSavedSettings();
}

}  // namespace tarnwick

namespace tarnwick {

DrivePageFeed drivePageFeed(const std::shared_ptr<IMacDrive>& drive,
                            const std::shared_ptr<DisplaySenderSession>& session, std::function<void(const std::string&)> openFoldersSetup) {
    std::weak_ptr<DisplaySenderSession> weakSession = session;
    HomeDrivePagePorts ports;
    ports.language = [weakSession] {
        auto s = weakSession.lock();
        // A page that outlives its session falls back to English.
        return s ? s->capture.language.get() : DisplaySenderLanguage::english;
    };
    ports.openFoldersSetup = std::move(openFoldersSetup);
    ports.reveal = [](const std::string& path) { showInFileManager({path}); };
    return homeDrivePageFeed(drive, session, std::move(ports));
}

QWidget* openDriveFoldersWindow(SetupWindowController& windows, SetupExtrasHooks hooks,
                                std::function<std::string(const std::string&, const LocalizationArguments&)> text) {
    // The full walk has its own folders step: it comes forward instead.
    if (windows.isVisible(SetupWindowController::macSetup)) {
        // In this case `hooks` and `text` are left unused, and no extra window is opened.
        windows.bringForward(SetupWindowController::macSetup);
        return windows.window(SetupWindowController::macSetup);
    }
    const auto extra = SetupExtra::folders;
    // The enum's number is part of the window's identifier, so folders having the value 3 gives a
    // name ending in "3". Renumbering SetupExtra would change the name.
    const std::string identifier = std::string(SetupWindowController::extraPrefix) + std::to_string(static_cast<int>(extra));
    return windows.openExtraWindow(identifier, std::move(hooks), extra, std::move(text));
}

void wireDrivePage(ServiceSeams& seams, const std::shared_ptr<IMacDrive>& drive) {
    std::weak_ptr<IMacDrive> weak = drive;
    // The stored function and the ports it fills refer to `seams` itself, so `seams` has to stay
    // at its address for as long as a page may call them.
    seams.homeDrivePage = [&seams, weak](HomeSessionId id) -> std::optional<DrivePageFeed> {
        auto d = weak.lock();
        if (!d) return std::nullopt;
        // An unset homeSession counts as no session. Only a drive that is gone gives no page at
        // all.
        auto session = seams.homeSession ? seams.homeSession(id) : nullptr;
        if (!session) {
            // The page without a session: off, named "iMac", its buttons idle.
            HomeDrivePagePorts ports;
            ports.language = [&seams] { return seams.language.get(); };
            return homeDrivePageFeed(d, nullptr, std::move(ports));
        }
        auto open = [&seams](const std::string& key) {
            // The handler is looked up when the button is used, so it may be set after the page
            // was made, and an unset one makes the button do nothing.
            if (seams.openDriveFoldersSetup) seams.openDriveFoldersSetup(key);
        };
        return drivePageFeed(d, session, open);
    };
}

}  // namespace tarnwick
