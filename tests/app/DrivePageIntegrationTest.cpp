// The iMac's disk report reaches the drive page through the app's own wiring:
// a session linked to the receiver peer over a private cable, the peer sends
// iMacDisks, the drive takes it and the page offers the disks; a report that
// does not read leaves the page as it was. The page's picture is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/DriveWiring.hpp"
#include "drive/IMacDrive.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/DrivePage.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr const char* kDrivePageKey = "DRIVEE2E-0000-4000-8000-000000000001";

Bytes drivePageDisksPacket(const std::string& json) {
    return makeMonitorPacket(MonitorPacketType::iMacDisks, bytesOf(json));
}

class DrivePageE2E : public SessionLinkFixture {};

TEST_F(DrivePageE2E, ThePeersDiskReportShowsOnTheDrivePage) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    auto defaults = UserDefaults::ephemeral();
    auto drive = wireDrive(host_, defaults);
    IMacDriveSettings settings;
    settings.enabled = true;
    settings.shares = {"Documents"};
    drive->store().saveSettings(settings, kDrivePageKey);
    auto session = makeSession(PairingPolicy::optional);
    session->wiring.pairingRecordID = kDrivePageKey;
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get(); }, 10.0)) << peer_->log();

    ASSERT_TRUE(
        peer_->sendPacket(drivePageDisksPacket(R"({"v":1,"disks":[{"name":"Backup"},{"name":"Backup"},{"name":"Photos"}]})")));
    ASSERT_TRUE(pumpUntil([&] { return drive->attachedDisks.get().count(kDrivePageKey) > 0; }, 5.0)) << peer_->log();
    EXPECT_EQ(drive->attachedDisks.get().at(kDrivePageKey), (std::vector<std::string>{"Backup", "Photos"}));
    // A report the drive refuses leaves the last one.
    ASSERT_TRUE(peer_->sendPacket(drivePageDisksPacket(R"({"v":2,"disks":[{"name":"Other"}]})")));
    pumpFor(0.5);
    EXPECT_EQ(drive->attachedDisks.get().at(kDrivePageKey), (std::vector<std::string>{"Backup", "Photos"}));

    ensureQtApplication("offscreen");
    std::unique_ptr<QWidget> page(makeDrivePage(drivePageFeed(drive, session)));
    page->resize(720, 640);
    page->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto* view = dynamic_cast<DrivePageView*>(page->findChild<QWidget*>("drive.page"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->content().details);
    EXPECT_EQ(view->content().details->disks,
              (std::vector<DrivePageContent::Disk>{{"Backup", false}, {"Photos", false}}));
    int adds = 0;
    const auto add = QString::fromStdString(text("sender.drive_disks.add"));
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == add && b->isVisibleTo(page.get())) ++adds;
    EXPECT_EQ(adds, 2);
    const std::filesystem::path folder = inBuild("tests/app") / "drive";
    std::filesystem::create_directories(folder);
    page->grab().save(QString::fromStdString((folder / "drive-page-disks.png").string()));
}

}  // namespace
