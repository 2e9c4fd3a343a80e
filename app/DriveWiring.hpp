#pragma once
// The iMac drive of the app: one drive with the Linux services (GIO network
// mounts, the port probes, the Secret Service sign-in store, the settings),
// filling each session's drive port; the service's forget path forgets the
// drive's sign-in of a forgotten iMac.

#include <functional>
#include <memory>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"

class QWidget;

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;
struct DrivePageFeed;
struct ServiceSeams;
class IMacDrive;
class SetupWindowController;
struct SetupExtrasHooks;
class UserDefaults;
struct DisplaySenderSessionHost;

// The session's ways into the drive: disk reports, the picture coming up or
// going down, and a teardown forgetting the reported disks.
void wireDriveEntryPoints(DisplaySenderSessionHost& host, const std::shared_ptr<IMacDrive>& drive);
std::shared_ptr<IMacDrive> wireDrive(DisplaySenderSessionHost& host, std::shared_ptr<UserDefaults> defaults);
// Once the service exists: forgetting an iMac forgets its drive sign-in, the
// app's quit takes the mounts down, and an earlier run's leftovers are swept.
void attachDrive(const std::shared_ptr<IMacDrive>& drive, DisplaySenderService& service);

// The drive page of a session's iMac: its state and facts from the drive,
// its buttons on the drive's entry points over the session's cable route.
// `openFoldersSetup` opens the folders setup window for an iMac key.
DrivePageFeed drivePageFeed(const std::shared_ptr<IMacDrive>& drive,
                            const std::shared_ptr<DisplaySenderSession>& session,
                            std::function<void(const std::string&)> openFoldersSetup = nullptr);
// The folders setup window "mac-setup-extra-3": made on first use, its
// content replaced and brought forward on the next; while the full walk is
// visible the walk comes forward instead. Returns the window brought forward.
QWidget* openDriveFoldersWindow(SetupWindowController& windows, SetupExtrasHooks hooks,
                                std::function<std::string(const std::string&, const LocalizationArguments&)> text);
// Hands the home window the drive page of each session's iMac.
void wireDrivePage(ServiceSeams& seams, const std::shared_ptr<IMacDrive>& drive);

}  // namespace tarnwick
