// The folder walk: the person's picks become the iMac's chosen shares and
// account, answers without mounts set the phase, and the walk shares the
// attempts' bookkeeping (one at a time, parked behind others, late answers).
#include <gtest/gtest.h>

#include "tests/drive/DriveFixture.hpp"

namespace tarnwick::testing {
namespace {

using Phase = IMacDrive::Phase;

struct PickerTest : ::testing::Test, DriveFixture {
    void walk(std::shared_ptr<const SecretBytes> password = nullptr, std::optional<std::string> account = std::nullopt) {
        drive->chooseFolders(key, host, local, account, std::move(password));
        pump();
    }
    void mountEarlier(const std::vector<IMacDrive::Mounted>& list) {
        auto all = drive->mounts.get();
        all[key] = list;
        drive->mounts.set(all);
    }
};

TEST_F(PickerTest, PicksBecomeTheChosenSharesAndTheAccountAndEarlierMountsNotPickedAgainComeDown) {
    choose({"Old", "Kept"}, "anna");
    mountEarlier({{host, "Old", "/mnt/Old"}, {host, "Kept", "/mnt/Kept"}});
    mounter->answers[""] = {{0, {"/mnt/a", "/mnt/Kept", "/mnt/b", "/mnt/Loose"}}};
    mounter->remounts = {{"/mnt/a", "smb://jo@169.254.10.2/My%20Folder/Sub"},
                         {"/mnt/Kept", "smb://169.254.10.2/Kept"},
                         {"/mnt/b", "smb://jo@169.254.10.2/My%20Folder"}};  // the same share again: first one wins
    walk();

    const auto settings = store->loadSettings(key);
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.shares, (std::vector<std::string>{"My Folder", "Kept", "Loose"}));
    EXPECT_EQ(settings.account, "jo");
    EXPECT_EQ(mounted(), (std::vector<IMacDrive::Mounted>{{host, "My Folder", "/mnt/a"},
                                                          {host, "Kept", "/mnt/Kept"},
                                                          {host, "Loose", "/mnt/Loose"}}));
    EXPECT_EQ(drive->phase(key), Phase::inFinder);
    EXPECT_EQ(mounter->unmounts, (std::vector<std::pair<std::string, bool>>{{"/mnt/Old", false}}));
    ASSERT_EQ(mounter->calls.size(), 1u);
    EXPECT_EQ(mounter->calls[0].share, "");  // the walk names no share
    EXPECT_FALSE(drive->attempt(key));
    EXPECT_EQ(drive->mountCallsInFlight(key), 0);
}

TEST_F(PickerTest, AnAnswerWithoutMountsSetsThePhaseAndKeepsTheChoice) {
    struct Case {
        const char* name;
        bool fileSharing;
        MountAnswer answer;
        bool hadMounts;
        Phase phase;
    };
    const std::vector<Case> cases = {
        {"no shares available", true, {DriveCodes::noSharesAvailable, {}}, true, Phase::fileSharingOff},
        {"missing share", true, {DriveCodes::noSuchEntry, {}}, false, Phase::fileSharingOff},
        {"refused", true, {DriveCodes::connectionRefused, {}}, false, Phase::fileSharingOff},
        {"sign-in refused", true, {DriveCodes::authenticationError, {}}, true, Phase::signInRefused},
        {"access denied", true, {DriveCodes::accessDenied, {}}, false, Phase::signInRefused},
        {"cancelled, mounts before", true, {DriveCodes::userCanceled, {}}, true, Phase::inFinder},
        {"cancelled, none before", true, {DriveCodes::userCanceled, {}}, false, Phase::idle},
        {"already mounted, nothing reported", true, {DriveCodes::alreadyMounted, {}}, false, Phase::idle},
        {"no answer", true, {DriveCodes::noAnswer, {}}, false, Phase::idle},
        {"File Sharing silent", false, {0, {"/mnt/never"}}, true, Phase::fileSharingOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFixture f;
        f.choose({"Photos"}, "anna");
        if (c.hadMounts) {
            auto all = f.drive->mounts.get();
            all[key] = {{host, "Photos", "/mnt/Photos"}};
            f.drive->mounts.set(all);
        }
        f.probe->hosts[host] = c.fileSharing;
        f.mounter->answers[""] = {c.answer};
        f.drive->chooseFolders(key, host, local, std::nullopt, nullptr);
        f.pump();
        EXPECT_EQ(f.drive->phase(key), c.phase);
        EXPECT_EQ(f.store->loadSettings(key).shares, std::vector<std::string>{"Photos"});
        EXPECT_EQ(f.store->loadSettings(key).account, "anna");
        EXPECT_EQ(f.mounter->calls.size(), c.fileSharing ? 1u : 0u);
        EXPECT_TRUE(f.mounter->unmounts.empty());
        EXPECT_FALSE(f.drive->attempt(key));
    }
}

TEST_F(PickerTest, ASignInTypedInTheWalksDialogIsKeptOnlyWhenItMountedSomething) {
    struct Case {
        const char* name;
        MountAnswer answer;
        bool kept;
    };
    auto typed = std::make_shared<const SecretBytes>(bytesOf("typed secret"));
    const std::vector<Case> cases = {
        {"mounted", {0, {"/mnt/a"}, typed}, true},
        {"sign-in refused", {DriveCodes::authenticationError, {}, typed}, false},
        {"cancelled", {DriveCodes::userCanceled, {}, nullptr}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFixture f;
        f.signIns->forget(key);
        f.mounter->answers[""] = {c.answer};
        f.mounter->remounts = {{"/mnt/a", "smb://jo@169.254.10.2/Photos"}};
        f.drive->chooseFolders(key, host, local, std::nullopt, nullptr);
        f.pump();
        const auto kept = f.signIns->keptPassword(key, "jo");
        ASSERT_EQ(kept.has_value(), c.kept);
        if (kept) {
            EXPECT_EQ(Bytes(kept->view().begin(), kept->view().end()), bytesOf("typed secret"));
        }
    }
}

TEST_F(PickerTest, TheStartLineNamesWhoAsksForTheSignIn) {
    auto password = std::make_shared<const SecretBytes>(bytesOf("secret"));
    walk(password, "jo");
    walk();
    std::vector<std::string> starts;
    for (const auto& l : lines)
        if (l.find(" started: macOS's own sign-in and folder picker at smb://169.254.10.2 (") != std::string::npos)
            starts.push_back(l.substr(l.find('(')));
    EXPECT_EQ(starts, (std::vector<std::string>{"(the walk's sign-in)", "(macOS asks)"}));
    ASSERT_EQ(mounter->calls.size(), 2u);
    EXPECT_EQ(mounter->calls[0].account, "jo");
    EXPECT_EQ(mounter->calls[0].password, "secret");
    EXPECT_EQ(mounter->calls[1].password, std::nullopt);
}

TEST_F(PickerTest, ASecondWalkWhileOneRunsDoesNothingAndLogsNothing) {
    park = true;
    walk();
    const auto logged = lines.size();
    walk();
    EXPECT_EQ(lines.size(), logged);
    EXPECT_EQ(parked.size(), 1u);
    EXPECT_EQ(drive->mountCallsInFlight(key), 1);
    EXPECT_EQ(drive->phase(key), Phase::connecting);
    EXPECT_TRUE(drive->attempt(key)->picker);
}

TEST_F(PickerTest, AWalkAskedDuringASilentAttemptStartsWhenItEnds) {
    choose({"Photos"});
    park = true;
    start();
    walk();
    ASSERT_EQ(parked.size(), 1u);  // only the silent attempt's work
    EXPECT_FALSE(drive->attempt(key)->picker);
    park = false;
    auto work = std::move(parked);
    for (auto& w : work) w();
    pump();
    ASSERT_EQ(mounter->calls.size(), 2u);
    EXPECT_EQ(mounter->calls[1].share, "");
    EXPECT_TRUE(logged("macOS's own sign-in and folder picker"));
}

TEST_F(PickerTest, TheCableRuleRefusesAWalkOffTheCable) {
    drive->chooseFolders(key, "192.168.1.20", "192.168.1.5", std::nullopt, nullptr);
    pump();
    EXPECT_EQ(drive->phase(key), Phase::notTheCable);
    EXPECT_TRUE(logged(line("the cable rule refused the picker at 192.168.1.20 from 192.168.1.5; interfaces: ")));
    EXPECT_TRUE(mounter->calls.empty());
}

TEST_F(PickerTest, AnAnswerAfterTheWalkRanOutIsTakenDownAgain) {
    park = true;
    walk();
    advance(600);  // the run-out timer ends the walk
    EXPECT_FALSE(drive->attempt(key));
    park = false;
    mounter->answers[""] = {{0, {"/mnt/Late"}}};
    auto work = std::move(parked);
    for (auto& w : work) w();
    pump();
    EXPECT_TRUE(logged(line("the picker at 169.254.10.2 answered 0 (ok) at /mnt/Late (late, its attempt had ended)")));
    EXPECT_EQ(mounter->unmounts, (std::vector<std::pair<std::string, bool>>{{"/mnt/Late", false}}));
    EXPECT_TRUE(store->loadSettings(key).shares.empty());
    EXPECT_EQ(drive->mountCallsInFlight(key), 0);
}

}  // namespace
}  // namespace tarnwick::testing
