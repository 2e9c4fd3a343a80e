#include "app/DriveWiring.hpp"

#include <QCoreApplication>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/DriveFileManager.hpp"
#include "app/qt/DriveQuitAlert.hpp"
#include "drive/CableRoute.hpp"
#include "drive/GioDriveMounter.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/SystemMountHelper.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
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
    parts.netfs = std::make_shared<GioDriveMounter>();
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
