// The drive page's state rule over the drive's records.
#include <gtest/gtest.h>

#include "tests/drive/DriveFixture.hpp"

namespace tarnwick {
namespace {

using testing::DriveFixture;
using Phase = IMacDrive::Phase;
using C = DrivePageState::Case;

TEST(DrivePageState, TheFirstRuleThatAppliesDecides) {
    const struct {
        std::string name;
        bool enabled;
        std::vector<std::string> shares;
        std::vector<std::string> disks;
        std::optional<std::vector<std::string>> report;
        std::optional<Phase> phase;
        std::vector<std::string> mounted;
        bool onCable;
        DrivePageState expected;
    } cases[] = {
        {"off", false, {"A"}, {}, {}, Phase::inFinder, {"A"}, true, DrivePageState::of(C::off)},
        {"not on the cable", true, {"A"}, {}, {}, Phase::fileSharingOff, {}, false, DrivePageState::of(C::noIMac)},
        {"nothing chosen", true, {}, {}, {}, {}, {}, true, DrivePageState::of(C::needsSetup)},
        {"nothing chosen, folder gone", true, {}, {}, {}, Phase::folderGone, {"B"}, true, {C::folderGone, {"B"}, "jo"}},
        {"files open", true, {"A"}, {}, {}, Phase::filesOpen, {}, true, DrivePageState::of(C::filesOpen)},
        {"sign-in refused", true, {"A"}, {}, {}, Phase::signInRefused, {}, true, DrivePageState::of(C::signInRefused)},
        {"sharing off", true, {"A"}, {}, {}, Phase::fileSharingOff, {}, true, DrivePageState::of(C::fileSharingOff)},
        {"not the cable", true, {"A"}, {}, {}, Phase::notTheCable, {}, true, DrivePageState::of(C::connecting)},
        {"idle, nothing mounted", true, {"A"}, {}, {}, {}, {}, true, DrivePageState::of(C::connecting)},
        {"two mounted", true, {"A", "B"}, {}, {}, Phase::inFinder, {"B", "A"}, true, {C::inFinder, {"B", "A"}, "jo"}},
        {"only an unplugged disk", true, {"D"}, {"D"}, std::vector<std::string>{"E"}, {}, {}, true,
         {C::inFinder, {}, "jo"}},
        {"disk without a report", true, {"D"}, {"D"}, {}, {}, {}, true, DrivePageState::of(C::connecting)},
        {"disk attached", true, {"D"}, {"D"}, std::vector<std::string>{"D"}, {}, {}, true,
         DrivePageState::of(C::connecting)},
    };
    for (const auto& c : cases) {
        DriveFixture f;
        IMacDriveSettings settings;
        settings.enabled = c.enabled;
        settings.shares = c.shares;
        settings.disks = c.disks;
        settings.account = "jo";
        f.store->saveSettings(settings, f.key);
        if (c.report) f.drive->attachedDisks.set({{f.key, *c.report}});
        if (c.phase) f.drive->phases.set({{f.key, *c.phase}});
        std::vector<IMacDrive::Mounted> mounted;
        for (const auto& share : c.mounted) mounted.push_back({f.host, share, "/mnt/" + share});
        f.drive->mounts.set({{f.key, mounted}});
        const auto state = f.drive->pageStateRule(std::string(f.key), c.onCable);
        EXPECT_EQ(state, c.expected) << c.name << ": " << toString(state.kind);
    }
    DriveFixture f;
    EXPECT_EQ(f.drive->pageStateRule(std::nullopt, true), DrivePageState::of(C::noIMac));
}

TEST(DrivePageState, ABusyUnmountShowsFilesOpenEvenWithTheDriveOff) {
    DriveFixture f;
    f.choose({"A"});
    f.start();
    f.mounter->unmountAnswers["/mnt/A"] = {DriveCodes::busy};
    f.drive->disconnectFolders(f.key);
    f.pump();
    auto settings = f.store->loadSettings(f.key);
    settings.enabled = false;
    f.store->saveSettings(settings, f.key);
    EXPECT_EQ(f.drive->pageStateRule(std::string(f.key), false), DrivePageState::of(C::filesOpen));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(DrivePageState, EachChangeOfAnIMacsPageStateIsLoggedOnce) {
    DriveFixture f;
    IMacDriveSettings settings;
    settings.enabled = true;
    settings.shares = {"A"};
    settings.account = "jo";
    f.store->saveSettings(settings, f.key);
    f.drive->mounts.set({{f.key, {{f.host, "A", "/mnt/A"}}}});
    f.drive->phases.set({{f.key, Phase::inFinder}});
    f.drive->pageState(std::string(f.key), true);
    f.drive->pageState(std::string(f.key), true);
    f.drive->pageState(std::nullopt, true);
    EXPECT_EQ(f.lines, std::vector<std::string>{f.line(
                           R"(page inFinder(folders: ["A"], account: "jo") (on the cable: true, phase inFinder))")});
    f.drive->phases.set({{f.key, Phase::fileSharingOff}});
    f.drive->pageState(std::string(f.key), true);
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[1], f.line("page fileSharingOff (on the cable: true, phase fileSharingOff)"));
}

TEST(DrivePageState, TheDiskFactsFollowTheSettingsAndTheLastReport) {
    DriveFixture f;
    IMacDriveSettings settings;
    settings.enabled = true;
    settings.shares = {"Documents", "Backup"};
    settings.disks = {"Backup", "Photos"};
    f.store->saveSettings(settings, f.key);
    DrivePageDisks before;
    before.chosen = {"Backup"};
    EXPECT_EQ(f.drive->pageSnapshot(std::string(f.key)), before) << "no report yet: nothing unplugged";

    f.drive->attachedDisks.set({{f.key, {"Backup", "Music"}}});
    auto facts = f.drive->pageSnapshot(std::string(f.key));
    EXPECT_TRUE(facts.reported);
    EXPECT_EQ(facts.attached, std::vector<std::string>{"Music"});
    EXPECT_TRUE(facts.unplugged.empty());

    f.drive->attachedDisks.set({{f.key, {"Music"}}});
    f.drive->diskAdminRefused.set({f.key});
    f.drive->addingDisk.set({{f.key, "Music"}});
    facts = f.drive->pageSnapshot(std::string(f.key));
    EXPECT_EQ(facts.unplugged, std::vector<std::string>{"Backup"});
    EXPECT_EQ(facts.adding, std::optional<std::string>("Music"));
    EXPECT_TRUE(facts.adminRefused);
    EXPECT_FALSE(facts.filesOpenOn.has_value());
    EXPECT_EQ(f.drive->pageSnapshot(std::nullopt), DrivePageDisks{});
}

}  // namespace
}  // namespace tarnwick
