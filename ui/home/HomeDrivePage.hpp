#pragma once
// The home window's drive page for one iMac: the drive's page state for the
// session's iMac, the facts the page shows (mounted and chosen folders, disks,
// saved account, the iMac's name and system) and its buttons bound to the
// drive, the saved drive settings and the folders setup window. Without a
// session the page reads off, names "iMac" and its buttons do nothing. Each
// action works on what the page showed when it was drawn. Main queue only.

#include <functional>
#include <memory>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "ui/home/DrivePageFeed.hpp"
#include "ui/home/HomePresentation.hpp"

namespace tarnwick {

class DisplaySenderSession;
class IMacDrive;

struct HomeDrivePagePorts {
    std::function<DisplaySenderLanguage()> language;
    // Opens the folders setup window for the iMac, or replaces its content
    // and brings it forward when it is open already.
    std::function<void(const std::string& imacKey)> openFoldersSetup;
    // Shows one folder selected in the desktop's file manager.
    std::function<void(const std::string& path)> reveal;
};

// `session` may be null: the page without a session.
DrivePageFeed homeDrivePageFeed(const std::shared_ptr<IMacDrive>& drive,
                                const std::shared_ptr<DisplaySenderSession>& session, HomeDrivePagePorts ports);

// The page as a fixed picture of a presentation's drive state: its mounted
// folders (chosen in the same order), disks and name; no system, no saved
// account, and no button does anything.
DrivePageFeed homeDrivePictureFeed(DrivePageState state, const HomePresentation& presentation,
                                   std::function<DisplaySenderLanguage()> language);

}  // namespace tarnwick
