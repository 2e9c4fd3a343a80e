// The home window's drive page feed: without a session it reads off, names
// "iMac" and does nothing; with one it turns on through the folders window
// when no folder is chosen, reveals only a mounted folder, and off the cable
// only marks the drive wanted.
#include "ui/home/HomeDrivePage.hpp"

#include <gtest/gtest.h>

#include "links/VPNMonitor.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/drive/DriveFixture.hpp"
#include "tests/session/SessionUnitHost.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Each test gets its own drive fixture and session host, and the two vectors record what the feed
// asks of the window.
class HomeDrivePageTest : public ::testing::Test {
protected:
    // The host is built from a raw pointer to the monitor, so the monitor comes first. It is also
    // declared before the host, and so is destroyed after it.
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
    }
    // This runs before the members are destroyed, so work due on the pumped queue within this span
    // still finds the fixture alive.
    void TearDown() override { MainQueue::pumped()->advance(10.0); }

    // The session carries the fixture's own key and host, so what choose() saves under that key
    // belongs to the iMac this session stands for.
    std::shared_ptr<DisplaySenderSession> session() {
        auto s = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        s->wiring.pairingRecordID = DriveFixture::key;
        s->link.receiverIP.set(DriveFixture::host);
        s->link.localInterfaceIP.set(DriveFixture::local);
        return s;
    }
    // The ports capture the fixture, so a feed must not outlive the test. A null session is passed
    // on as it is.
    DrivePageFeed feed(const std::shared_ptr<DisplaySenderSession>& s) {
        HomeDrivePagePorts ports;
        ports.openFoldersSetup = [this](const std::string& key) { opened.push_back(key); };
        ports.reveal = [this](const std::string& path) { revealed.push_back(path); };
        return homeDrivePageFeed(f.drive, s, std::move(ports));
    }
    // Loads before saving, so that only the shares change and the enabled flag keeps its stored
    // value.
    void choose(std::vector<std::string> shares) {
        auto settings = f.store->loadSettings(DriveFixture::key);
        settings.shares = std::move(shares);
        f.store->saveSettings(settings, DriveFixture::key);
    }
    bool enabled() { return f.store->loadSettings(DriveFixture::key).enabled; }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    DriveFixture f;
    std::vector<std::string> opened, revealed;
};

TEST_F(HomeDrivePageTest, WithoutASessionThePageIsOffAndItsButtonsDoNothing) {
    // A folder is both chosen and mounted here, so the empty lists below come from the missing
    // session and not from an empty store.
    choose({"Documents"});
    f.drive->mounts.set({{DriveFixture::key, {{DriveFixture::host, "Documents", "/mnt/Documents"}}}});
    auto page = feed(nullptr);
    EXPECT_EQ(page.state().kind, DrivePageState::Case::off);
    auto a = page.actions();
    EXPECT_EQ(a.imacName, "iMac");
    EXPECT_TRUE(a.mountedFolders.empty());
    EXPECT_TRUE(a.chosenFolders.empty());
    EXPECT_FALSE(a.savedAccount);
    EXPECT_FALSE(a.showOnIMac);
    EXPECT_FALSE(a.disks.adminRefused);
    // An action may be left empty or may do nothing when called. Calling an empty std::function
    // throws, hence the guards.
    if (a.setOn) a.setOn(true);
    if (a.chooseFolders) a.chooseFolders();
    if (a.showFolder) a.showFolder(0);
    if (a.errorButton) a.errorButton();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(revealed.empty());
    EXPECT_FALSE(enabled());
    EXPECT_TRUE(f.mounter->calls.empty());
}

TEST_F(HomeDrivePageTest, TurningOnWithNoFolderOpensTheFoldersWindowEachTimeAndSavesNothing) {
    auto s = session();
    auto page = feed(s);
    page.actions().setOn(true);
    // The second call shows that the first left nothing behind that would keep the window from
    // opening again.
    page.actions().setOn(true);
    EXPECT_EQ(opened, (std::vector<std::string>{DriveFixture::key, DriveFixture::key}));
    EXPECT_FALSE(enabled());
    // With a folder chosen the switch saves its side and opens nothing.
    choose({"Documents"});
    page.actions().setOn(true);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(enabled());
}

TEST_F(HomeDrivePageTest, ShowFolderRevealsOnlyAMountedFolder) {
    f.drive->mounts.set({{DriveFixture::key, {{DriveFixture::host, "Documents", "/mnt/Documents"}}}});
    auto s = session();
    auto a = feed(s).actions();
    ASSERT_EQ(a.mountedFolders.size(), 1u);
    // With one folder mounted, 1 is just past the end and -1 lies before the start. The valid
    // index goes last, so a single revealed path shows that the other two were ignored.
    for (int64_t index : {int64_t{1}, int64_t{-1}, int64_t{0}}) a.showFolder(index);
    EXPECT_EQ(revealed, (std::vector<std::string>{"/mnt/Documents"}));
}

TEST_F(HomeDrivePageTest, OffTheCableChoosingFoldersOnlyMarksTheDriveWanted) {
    auto s = session();  // not streaming: no host for the drive
    feed(s).actions().chooseFolders();
    // No folder was chosen, yet the drive is now marked as wanted, while neither the mounter nor
    // the probe was called.
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(f.mounter->calls.empty());
    EXPECT_EQ(f.probe->calls, 0);
}

TEST_F(HomeDrivePageTest, ThePageNamesTheIMacAndItsSystemFromItsProfile) {
    auto s = session();
    MonitorDisplayProfile profile;
    profile.computerName = "Studio iMac";
    // The capability is optional and must hold a value before its system can be set through it.
    profile.capability = PairCapability{};
    profile.capability->os = "13.6.1";
    s->receiver.activeProfile = profile;
    auto a = feed(s).actions();
    EXPECT_EQ(a.imacName, "Studio iMac");
    EXPECT_EQ(a.imacOS, std::optional<std::string>("13.6.1"));
}

}  // namespace
