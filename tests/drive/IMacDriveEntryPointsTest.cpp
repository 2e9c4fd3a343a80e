// The drive's ways in: the iMac's disk report, the picture coming up or going
// down, and the page's open, retry and remove requests.
#include <gtest/gtest.h>

#include "platform/Bytes.hpp"
#include "tests/drive/DriveFixture.hpp"

namespace tarnwick {
namespace {

using testing::DriveFixture;
using Phase = IMacDrive::Phase;

// A report of one disk padded with spaces to exactly `size` bytes.
Bytes reportOfSize(size_t size) {
    std::string text = R"({"v":1,"disks":[{"name":"Backup"}]})";
    text.append(size - text.size(), ' ');
    return bytesOf(text);
}

std::string disks(size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::string(R"({"name":"D)") + std::to_string(i) + "\"}";
    return R"({"v":1,"disks":[)" + list + "]}";
}

TEST(IMacDriveEntryPoints, ADiskReportReadsOnlyWhenItIsWhole) {
    using Names = std::optional<std::vector<std::string>>;
    std::vector<std::string> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back("D" + std::to_string(i));
    const struct {
        std::string name;
        Bytes payload;
        Names expected;
    } cases[] = {
        {"duplicates left out", bytesOf(R"({"v":1,"disks":[{"name":"Backup"},{"name":"Backup"},{"name":"Photos"}]})"),
         Names({"Backup", "Photos"})},
        {"no disks", bytesOf(R"({"v":1.0,"disks":[],"other":3})"), Names(std::vector<std::string>{})},
        {"16 disks", bytesOf(disks(16)), Names(sixteen)},
        {"17 disks", bytesOf(disks(17)), std::nullopt},
        {"dot dot", bytesOf(R"({"v":1,"disks":[{"name":"Photos"},{"name":".."}]})"), std::nullopt},
        {"slash", bytesOf(R"({"v":1,"disks":[{"name":"a/b"}]})"), std::nullopt},
        {"empty name", bytesOf(R"({"v":1,"disks":[{"name":""}]})"), std::nullopt},
        {"tab", bytesOf(R"({"v":1,"disks":[{"name":"a\tb"}]})"), std::nullopt},
        {"name not text", bytesOf(R"({"v":1,"disks":[{"name":7}]})"), std::nullopt},
        {"empty disk", bytesOf(R"({"v":1,"disks":[{}]})"), std::nullopt},
        {"v true", bytesOf(R"({"v":true,"disks":[]})"), std::nullopt},
        {"v 2", bytesOf(R"({"v":2,"disks":[]})"), std::nullopt},
        {"no v", bytesOf(R"({"disks":[]})"), std::nullopt},
        {"disks not a list", bytesOf(R"({"v":1,"disks":{}})"), std::nullopt},
        {"not JSON", bytesOf("{\"v\":1,"), std::nullopt},
        {"16384 bytes", reportOfSize(16384), Names({"Backup"})},
        {"16385 bytes", reportOfSize(16385), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(IMacDrive::parseDiskReport(c.payload), c.expected) << c.name;
}

TEST(IMacDriveEntryPoints, AnUnpluggedDiskComesDownAndAFolderNever) {
    DriveFixture f;
    f.choose({"Backup", "Docs"});
    f.start();
    ASSERT_EQ(f.mounted().size(), 2u);
    f.drive->takeDiskReport(f.key, {"Backup"});
    EXPECT_EQ(f.store->loadSettings(f.key).disks, std::vector<std::string>{"Backup"}) << "a chosen share turns disk";
    EXPECT_TRUE(f.mounter->unmounts.empty());

    f.drive->takeDiskReport(f.key, {});
    f.pump();
    EXPECT_EQ(f.mounter->unmounts, (std::vector<std::pair<std::string, bool>>{{"/mnt/Backup", false}}));
    ASSERT_EQ(f.mounted().size(), 1u);
    EXPECT_EQ(f.mounted()[0].share, "Docs");
    EXPECT_EQ(f.store->loadSettings(f.key).leftovers,
              (std::vector<IMacDriveSettings::Leftover>{{"/mnt/Docs", f.host}}));
    EXPECT_EQ(f.drive->attachedDisks.get().at(f.key), std::vector<std::string>{});
}

TEST(IMacDriveEntryPoints, ThePictureStartsAnAttemptOnlyOverTheCable) {
    const struct {
        TransportKind transport;
        bool streaming;
        std::string word;
        bool mounted;
    } cases[] = {
        {TransportKind::usbCable, true, "up over usbCable", true},
        {TransportKind::thunderboltBridge, true, "up over thunderboltBridge", true},
        {TransportKind::networkLink, true, "up over networkLink", false},
        {TransportKind::usbCable, false, "down over usbCable", false},
    };
    for (const auto& c : cases) {
        DriveFixture f;
        f.choose({"A"});
        f.start();
        ASSERT_EQ(f.mounted().size(), 1u);
        f.lines.clear();
        f.drive->pictureChanged({f.key, c.streaming, c.transport, f.host, f.local});
        f.pump();
        ASSERT_FALSE(f.lines.empty());
        EXPECT_EQ(f.lines.front(), f.line("picture " + c.word + ", iMac 169.254.10.2 from 169.254.10.1")) << c.word;
        EXPECT_EQ(f.mounted().size(), c.mounted ? 1u : 0u) << c.word;
        EXPECT_EQ(f.logged("disconnect: 1 folder(s) come down"), !c.mounted) << c.word;
    }
}

// A picture down only while its capture starts again (a display mode switch)
// is no disconnect: the mounts stay and nothing is said, when the picture is
// back within the grace as it was. One that stays down, or comes back over
// another route, is an ordinary picture down.
TEST(IMacDriveEntryPoints, APictureDownForACaptureRestartTakesNothingDown) {
    const struct {
        std::string name;
        double back;           // seconds until it is up again; < 0: never
        std::string otherHost;  // comes back to another address
        bool kept;  // the mount stays and nothing is said
    } cases[] = {
        {"back at once", 0.3, "", true},
        {"back just before the grace", IMacDrive::kRestartGraceSeconds - 0.5, "", true},
        {"never back", -1, "", false},
        {"back to another iMac address", 0.3, "169.254.10.9", false},
    };
    // Another address is a picture of its own: told, and its attempt runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFixture f;
        f.choose({"A"});
        f.start();
        ASSERT_EQ(f.mounted().size(), 1u);
        f.lines.clear();
        IMacDrive::Picture down{f.key, false, TransportKind::usbCable, f.host, f.local, true};
        f.drive->pictureChanged(down);
        f.pump();
        EXPECT_TRUE(f.lines.empty()) << f.lines.front();
        if (c.back >= 0) {
            f.advance(c.back);
            f.drive->pictureChanged({f.key, true, TransportKind::usbCable, c.otherHost.empty() ? f.host : c.otherHost,
                                     f.local});
        }
        f.advance(IMacDrive::kRestartGraceSeconds + 1);
        f.pump();
        if (!c.otherHost.empty()) {
            EXPECT_TRUE(f.logged("picture up over usbCable, iMac " + c.otherHost));
            continue;
        }
        EXPECT_EQ(f.mounted().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(f.logged("disconnect: 1 folder(s) come down"), !c.kept);
        if (c.kept) {
            EXPECT_TRUE(f.lines.empty()) << f.lines.front();
        }
    }
}

// A picture over the network (the drive stays off) or down again, with
// nothing of the iMac's up, ends nothing and says nothing of a disconnect.
TEST(IMacDriveEntryPoints, ADisconnectWithNothingUpIsNotTold) {
    DriveFixture f;
    f.choose({"A"});
    for (const bool streaming : {true, false, true, false}) {
        f.drive->pictureChanged({f.key, streaming, TransportKind::networkLink, f.host, f.local});
        f.pump();
    }
    EXPECT_EQ(f.lines.size(), 4u) << "one picture line each";
    EXPECT_FALSE(f.logged("disconnect:"));
    f.start();  // over the cable, mounted: the disconnect is told
    f.drive->pictureChanged({f.key, false, TransportKind::usbCable, f.host, f.local});
    f.pump();
    EXPECT_TRUE(f.logged("disconnect: 1 folder(s) come down"));
}

TEST(IMacDriveEntryPoints, OpenRetryAndRemoveWorkOnTheIMacsMounts) {
    std::vector<std::vector<std::string>> opened;
    DriveFixture f([&](IMacDrive::Parts& parts) {
        parts.opener = [&](const std::vector<std::string>& points) { opened.push_back(points); };
    });
    f.drive->openInFinder(f.key);
    EXPECT_TRUE(opened.empty()) << "nothing mounted: nothing shown";
    f.choose({"A", "B"});
    f.start();
    f.drive->openInFinder(f.key);
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"/mnt/A", "/mnt/B"}}));
    auto settings = f.store->loadSettings(f.key);
    settings.shares = {"A", "B", "A"};
    settings.disks = {"A"};
    f.store->saveSettings(settings, f.key);

    f.mounter->unmountAnswers["/mnt/A"] = {DriveCodes::busy};
    f.drive->removeShare(f.key, "A");
    f.pump();
    EXPECT_EQ(f.store->loadSettings(f.key).shares, std::vector<std::string>{"B"}) << "every occurrence goes";
    EXPECT_TRUE(f.store->loadSettings(f.key).disks.empty());
    EXPECT_EQ(f.drive->pendingUnmountList().count("/mnt/A"), 1u);
    f.drive->retryBusyUnmounts(f.key);
    f.pump();
    EXPECT_TRUE(f.drive->pendingUnmountList().empty());
    EXPECT_EQ(f.mounter->unmounts.size(), 2u);
    EXPECT_EQ(f.mounted().size(), 1u);
}

}  // namespace
}  // namespace tarnwick
