// The app's iMac drive: made with the Linux services, filling the sessions'
// drive port, and forgetting a forgotten iMac's drive sign-in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/AppPorts.hpp"
#include "app/DriveWiring.hpp"
#include "app/TarnApp.hpp"
#include "drive/GioDriveMounter.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/SystemMountHelper.hpp"
#include "platform/Keychain.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/session/SessionUnitHost.hpp"

namespace tarnwick {
namespace {

TEST(DriveWiring, TheAppsDriveHoldsTheLinuxServices) {
    ServiceSeams seams;
    AppPorts app = makeAppPorts(seams);
    ASSERT_NE(app.drive, nullptr);
    // The services are held through interface pointers, so each cast asks which concrete class the
    // app put behind them.
    const auto& s = app.drive->services();
    auto* mounter = dynamic_cast<GioDriveMounter*>(s.netfs.get());
    ASSERT_NE(mounter, nullptr) << "network mounts";
    EXPECT_TRUE(mounter->asksThePerson()) << "the folder walk's dialog";
    EXPECT_NE(dynamic_cast<TCPFileSharingProbe*>(s.probe.get()), nullptr) << "port probe";
    EXPECT_NE(dynamic_cast<DefaultsDriveStore*>(s.store.get()), nullptr) << "settings store";
    EXPECT_NE(dynamic_cast<SystemMountHelper*>(s.helper.get()), nullptr) << "mount-helper watchdog";
    EXPECT_NE(dynamic_cast<KeychainDriveSignIns*>(s.signIns.get()), nullptr) << "sign-in store";
    // Two std::function objects cannot be compared with each other, but target_type() tells which
    // callable each holds. A default-made SessionNeighbours supplies the type the port has before
    // any wiring.
    const SessionNeighbours standIn;
    EXPECT_NE(app.setup.sessionHost.neighbours.drive.forgetAttachedDisks.target_type(),
              standIn.drive.forgetAttachedDisks.target_type())
        << "the sessions' drive port still holds its stand-in";
}

TEST(DriveWiring, ASessionsTeardownForgetsTheIMacsDiskReport) {
    DisplaySenderSessionHost host;
    auto drive = wireDrive(host, UserDefaults::ephemeral());
    // Two records are filled so that the comparison of the whole map shows both that record-a went
    // and that record-b stayed.
    drive->attachedDisks.set({{"record-a", {"Data"}}, {"record-b", {"Photos"}}});
    host.neighbours.drive.forgetAttachedDisks("record-a");
    const std::map<std::string, std::vector<std::string>> left = {{"record-b", {"Photos"}}};
    EXPECT_EQ(drive->attachedDisks.get(), left);
}

TEST(DriveWiring, ASessionsDiskReportReachesTheDriveOnlyWhenItReads) {
    DisplaySenderSessionHost host;
    auto drive = wireDrive(host, UserDefaults::ephemeral());
    // The same name twice comes out once, so the expected list has a single Photos.
    const std::string good = R"({"v":1,"disks":[{"name":"Photos"},{"name":"Photos"}]})";
    host.neighbours.features.iMacDisks("record-a", Bytes(good.begin(), good.end()));
    const std::map<std::string, std::vector<std::string>> reported = {{"record-a", {"Photos"}}};
    EXPECT_EQ(drive->attachedDisks.get(), reported);
    // The JSON and its version are the same as in the good report, so the refusal can only come
    // from the name "..". The report is dropped as a whole and the earlier one stays.
    const std::string unsafe = R"({"v":1,"disks":[{"name":".."}]})";
    host.neighbours.features.iMacDisks("record-a", Bytes(unsafe.begin(), unsafe.end()));
    EXPECT_EQ(drive->attachedDisks.get(), reported) << "a report that does not read leaves the last one";
}

TEST(DriveWiring, TheHomeWindowsDrivePageReadsItsSessionAndStandsOffWithoutOne) {
    ServiceSeams seams;
    // Declared before the host, which is given a pointer to it: locals are destroyed in reverse
    // order, so the monitor outlives the host.
    VPNMonitor vpn(VPNMonitor::System{});
    DisplaySenderSessionHost host = testing::unitSessionHost(&vpn);
    auto drive = wireDrive(host, UserDefaults::ephemeral());
    wireDrivePage(seams, drive);
    ASSERT_TRUE(seams.homeDrivePage);
    // Without its session the page still stands: off, its buttons idle.
    const auto offWithout = [&seams](HomeSessionId id) {
        auto feed = seams.homeDrivePage(id);
        return feed && feed->state().kind == DrivePageState::Case::off && feed->actions().imacName == "iMac";
    };
    EXPECT_TRUE(offWithout(1)) << "no sessions are known";
    auto session = DisplaySenderSession::make(host, DisplaySenderSession::Options{});
    session->wiring.pairingRecordID = "PAGE0001-record";
    // Set after wireDrivePage() has run and still honoured by the feed made for id 7 below, so the
    // wiring has to look this seam up when a page is asked for. Any other id gets a null session
    // and the page that stands at off.
    seams.homeSession = [session](HomeSessionId id) { return id == 7 ? session : nullptr; };
    EXPECT_TRUE(offWithout(1)) << "another session than the known one";
    auto feed = seams.homeDrivePage(7);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->state().kind, DrivePageState::Case::off);
    IMacDriveSettings on;
    on.enabled = true;
    drive->store().saveSettings(on, "PAGE0001-record");
    // The feed is the one made before the settings were saved: its state is worked out anew at
    // each call, so no new feed is needed after a change in the store.
    EXPECT_EQ(feed->state().kind, DrivePageState::Case::noIMac) << "on, but the picture is not up over the cable";
    int changes = 0;
    auto watch = feed->watch([&] { ++changes; });
    feed->actions().setOn(false);
    EXPECT_FALSE(drive->store().loadSettings("PAGE0001-record").enabled);
    EXPECT_EQ(feed->state().kind, DrivePageState::Case::off);
    // At least one call is asked for, not exactly one, so the drive may announce a single switch
    // more than once.
    EXPECT_GE(changes, 1) << "the page hears its own switch";
    watch.reset();
    // Turning on saves once a folder is chosen (with none, the folders window opens instead).
    IMacDriveSettings chosen;
    chosen.shares = {"Documents"};
    drive->store().saveSettings(chosen, "PAGE0001-record");
    feed->actions().setOn(true);
    EXPECT_TRUE(drive->store().loadSettings("PAGE0001-record").enabled);
}

TEST(DriveWiring, ForgettingAnIMacForgetsItsDriveSignIn) {
    // Cleared before and after, so that sign-ins kept by another test cannot answer here and these
    // do not stay behind for the next.
    clearTestKeychain();
    testing::ServiceFixture f;
    auto service = f.start(false);
    DisplaySenderSessionHost host;
    auto drive = wireDrive(host, UserDefaults::ephemeral());
    attachDrive(drive, *service);
    const SecretBytes password(bytesOf("hunter2"));
    // Both records use the same account and password, so only the record's ID can tell the two
    // sign-ins apart.
    ASSERT_TRUE(drive->signIns().keep(password, "record-a", "anna"));
    ASSERT_TRUE(drive->signIns().keep(password, "record-b", "anna"));
    service->forgetDriveSignIn("record-a");
    // The keyring may keep the removal waiting: it runs off the caller's queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Looks every 10 ms and stops as soon as the sign-in is gone. After five seconds it gives up,
    // and the check below then fails instead of the test hanging.
    while (drive->signIns().keptPassword("record-a", "anna") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(drive->signIns().keptPassword("record-a", "anna").has_value());
    EXPECT_TRUE(drive->signIns().keptPassword("record-b", "anna").has_value());
    clearTestKeychain();
}

}  // namespace
}  // namespace tarnwick
