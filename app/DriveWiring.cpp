#include "app/DriveWiring.hpp"

#include "drive/CableRoute.hpp"
#include "drive/GioDriveMounter.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/SystemMountHelper.hpp"
#include "platform/Keychain.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

std::shared_ptr<IMacDrive> wireDrive(DisplaySenderSessionHost& host, std::shared_ptr<UserDefaults> defaults) {
    IMacDrive::Parts parts;
    parts.netfs = std::make_shared<GioDriveMounter>();
    parts.probe = std::make_shared<TCPFileSharingProbe>();
    parts.store = std::make_shared<DefaultsDriveStore>(std::move(defaults));
    parts.interfaces = [] { return CableRoute::localInterfaces(); };
    parts.isCable = [](const std::string& name) { return CableRoute::isCableInterface(name); };
    parts.helper = std::make_shared<SystemMountHelper>();
    parts.signIns = std::make_shared<KeychainDriveSignIns>(Keychain::system());
    parts.mainQueue = host.mainQueue;
    auto drive = IMacDrive::make(std::move(parts));
    // A session's teardown: the iMac counts as not having reported its disks.
    std::weak_ptr<IMacDrive> weak = drive;
    host.neighbours.drive.forgetAttachedDisks = [weak](const std::string& recordID) {
        auto d = weak.lock();
        if (!d) return;
        auto attached = d->attachedDisks.get();
        if (attached.erase(recordID)) d->attachedDisks.set(std::move(attached));
    };
    return drive;
}

void attachDrive(const std::shared_ptr<IMacDrive>& drive, DisplaySenderService& service) {
    std::weak_ptr<IMacDrive> weak = drive;
    service.forgetDriveSignIn = [weak](const std::string& recordID) {
        if (auto d = weak.lock()) d->forgetSignIn(recordID);
    };
}

}  // namespace tarnwick
