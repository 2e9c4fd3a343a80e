/*
 * Installs small fake app bundles into a temporary applications folder and checks what is left on
 * disk. The tests build a source bundle and, where needed, an earlier copy, and call place(). Some
 * then pass the Placement to finishMove(), which either undoes the move or completes it, and one
 * lets offer() run the whole path from the question to the quit. A marker file in the bundles
 * tells old from new, and FinishRig records alerts, trashing and quitting. The last test moves
 * real files into a temporary trash folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "app/FreedesktopTrash.hpp"
#include "app/MoveToApplications.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/AppBundleFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace MoveToApplications;
using testing::makeBundle;

constexpr const char* kId = "app.tarnwick.Tarnwick";

// Lists hidden entries too, so a leftover staging copy or a dot-named backup counts in the
// comparisons. Sorted because directory_iterator gives no fixed order.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Tells which bundle now lies at a path: source() writes "new" into this file and existing()
// writes "old".
std::string marker(const fs::path& bundle) { return testing::readFile(bundle / "Contents" / "marker"); }

class MoveRig : public ::testing::Test {
protected:
    fs::path source(const std::string& version = "1.4", const std::string& build = "120",
                    const std::optional<std::string>& id = kId) {
        auto bundle = makeBundle(dir_ / "Downloads", "Tarnwick.app", id, version, build);
        // The temporary stream closes at the end of this statement, so the marker is on disk
        // before place() copies the bundle.
        std::ofstream(bundle / "Contents" / "marker") << "new";
        return bundle;
    }
    // Same bundle name as source(), so the two collide at the destination. An id of nullopt builds
    // a bundle without an identifier.
    fs::path existing(const std::string& version, const std::string& build = "120",
                      const std::optional<std::string>& id = kId) {
        auto bundle = makeBundle(apps_, "Tarnwick.app", id, version, build);
        std::ofstream(bundle / "Contents" / "marker") << "old";
        return bundle;
    }
    // Catches RefusalError alone; another exception, such as a filesystem error, leaves the helper
    // and fails the test.
    Refusal refusalOf(const fs::path& src) {
        try {
            place(src, apps_);
        } catch (const RefusalError& e) {
            return e.refusal;
        }
        // Reached when place() went through. The failure is recorded here, so the test fails even
        // if the value returned below happens to match the expected refusal.
        ADD_FAILURE() << "no refusal";
        return Refusal::unreadableBundle;
    }

    // Declared before apps_, whose initialiser uses it. apps_ is just a path at first: a test
    // creates the folder itself or through existing().
    testing::TempDir dir_;
    fs::path apps_ = dir_ / "Applications";
};

TEST_F(MoveRig, AFreshCopyLandsWithoutBackup) {
    fs::create_directories(apps_);
    const auto placement = place(source(), apps_);
    EXPECT_EQ(placement, (Placement{apps_ / "Tarnwick.app", std::nullopt}));
    EXPECT_EQ(marker(apps_ / "Tarnwick.app"), "new");
    EXPECT_EQ(names(apps_), std::vector<std::string>{"Tarnwick.app"});  // no staging copy left
}

TEST_F(MoveRig, ALowerVersionIsReplacedAndKeptAsAHiddenBackup) {
    existing("1.3");
    const auto placement = place(source("1.4"), apps_);
    ASSERT_TRUE(placement.backup);
    // The backup name must match as a whole: a leading dot that hides it, then an upper-case UUID
    // in groups of 8-4-4-4-12, then .app.
    EXPECT_TRUE(std::regex_match(
        placement.backup->filename().string(),
        std::regex(R"(\.Tarnwick-previous-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.app)")))
        << *placement.backup;
    EXPECT_EQ(marker(placement.destination), "new");
    EXPECT_EQ(marker(*placement.backup), "old");
    // The new copy and the backup, with no staging copy beside them.
    EXPECT_EQ(names(apps_).size(), 2u);
}

TEST_F(MoveRig, RefusalsLeaveTheFolderAsItWas) {
    // The first three rows turn on versions: 1.4 beats 1.3 although its build is lower, 120 beats
    // 118 when the versions are equal, and since "1.2a" does not parse, builds 120 and 118 decide.
    // In the other rows the source is the newer one and is still refused, because of an
    // identifier.
    const struct {
        const char* name;
        std::string existingVersion, existingBuild;
        std::optional<std::string> existingId;
        std::string sourceVersion, sourceBuild;
        std::optional<std::string> sourceId;
        Refusal refusal;
    } cases[] = {
        {"higher version there", "1.4", "100", kId, "1.3", "200", kId, Refusal::newerCopy},
        {"same version, higher build there", "1.4", "120", kId, "1.4", "118", kId, Refusal::newerCopy},
        {"unreadable versions, builds decide", "1.2a", "120", kId, "1.3", "118", kId, Refusal::newerCopy},
        {"another identifier", "1.0", "1", "org.example.Other", "2.0", "2", kId, Refusal::anotherApp},
        {"no identifier there", "1.0", "1", std::nullopt, "2.0", "2", kId, Refusal::anotherApp},
        {"source without identifier", "1.0", "1", kId, "2.0", "2", std::nullopt, Refusal::unreadableBundle},
    };
    for (const auto& c : cases) {
        // Each row builds its bundles at the same two paths, so those of the row before must go
        // first.
        fs::remove_all(apps_);
        fs::remove_all(dir_ / "Downloads");
        existing(c.existingVersion, c.existingBuild, c.existingId);
        EXPECT_EQ(refusalOf(source(c.sourceVersion, c.sourceBuild, c.sourceId)), c.refusal) << c.name;
        EXPECT_EQ(names(apps_), std::vector<std::string>{"Tarnwick.app"}) << c.name;
        EXPECT_EQ(marker(apps_ / "Tarnwick.app"), "old") << c.name;
    }
    // With no copy there to compare against, a source without an identifier is still refused.
    fs::remove_all(apps_);
    fs::create_directories(apps_);
    EXPECT_EQ(refusalOf(source("1.0", "1", std::nullopt)), Refusal::unreadableBundle);
}

// Only a strictly higher copy blocks the move: 1.4 (120) over 1.4 (120) replaces it and keeps a
// backup, while 120 against 118 above is refused.
TEST_F(MoveRig, EqualVersionsAndBuildsReplace) {
    existing("1.4", "120");
    EXPECT_TRUE(place(source("1.4", "120"), apps_).backup);
}

// A copy that fails half-way: part of the bundle is written, then an error.
void failingCopy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to / "Contents");
    // Info.plist arrives but the marker does not, so the partial copy could pass for a bundle if
    // place() left it behind.
    fs::copy_file(from / "Contents" / "Info.plist", to / "Contents" / "Info.plist");
    throw fs::filesystem_error("copy", from, to, std::make_error_code(std::errc::no_space_on_device));
}

TEST_F(MoveRig, AFailedCopyLeavesNothingAtTheDestination) {
    fs::create_directories(apps_);
    EXPECT_THROW(place(source(), apps_, failingCopy), fs::filesystem_error);
    EXPECT_TRUE(names(apps_).empty());

    // With an earlier copy in place the failure must also leave that copy under its own name, not
    // as a hidden backup.
    existing("1.0");
    EXPECT_THROW(place(source("2.0"), apps_, failingCopy), fs::filesystem_error);
    EXPECT_EQ(names(apps_), std::vector<std::string>{"Tarnwick.app"});
    EXPECT_EQ(marker(apps_ / "Tarnwick.app"), "old");
}

// The callbacks capture this, so the rig has to outlive the Ports it hands out. moveToTrash
// reports success but leaves the item on disk, and openNewInstance answers at once with nullopt,
// meaning no error.
struct FinishRig {
    RecordingAppAlerts alerts;
    std::vector<fs::path> trashed;
    int terminated = 0;
    Ports ports() {
        Ports p;
        p.alerts = &alerts;
        p.moveToTrash = [this](const fs::path& item) {
            trashed.push_back(item);
            return true;
        };
        p.terminate = [this] { ++terminated; };
        p.openNewInstance = [](const fs::path&, std::function<void(std::optional<std::string>)> done) {
            done(std::nullopt);
        };
        return p;
    }
};

TEST_F(MoveRig, AFailedOpenPutsTheEarlierCopyBackOrRemovesTheFreshOne) {
    existing("1.0");
    const auto running = source("2.0");
    const auto placement = place(running, apps_);
    FinishRig rig;
    // An error text means the new copy did not open: the backup goes back to the destination, the
    // text is shown, and the running app does not quit.
    finishMove("it did not start", placement, running, rig.ports());
    EXPECT_EQ(names(apps_), std::vector<std::string>{"Tarnwick.app"});
    EXPECT_EQ(marker(apps_ / "Tarnwick.app"), "old");
    EXPECT_EQ(rig.alerts.errors, std::vector<std::string>{"it did not start"});
    EXPECT_EQ(rig.terminated, 0);

    fs::remove_all(apps_);
    fs::create_directories(apps_);
    // This placement has no backup, as the folder was empty, so undoing it just removes the fresh
    // copy.
    finishMove("again", place(running, apps_), running, rig.ports());
    EXPECT_TRUE(names(apps_).empty());
}

TEST_F(MoveRig, ASuccessfulOpenTrashesTheBackupAndTheOldCopyAndQuits) {
    existing("1.0");
    const auto running = source("2.0");
    const auto placement = place(running, apps_);
    FinishRig rig;
    finishMove(std::nullopt, placement, running, rig.ports());
    // The vector comparison fixes the order as well: the backup first, then the copy the app was
    // running from.
    EXPECT_EQ(rig.trashed, (std::vector<fs::path>{*placement.backup, running}));
    EXPECT_EQ(rig.terminated, 1);
}

TEST_F(MoveRig, OfferAsksOnceAndOnlyOutsideTheFolder) {
    auto defaults = UserDefaults::ephemeral();
    const auto running = source();
    FinishRig rig;
    rig.alerts.answer = 1;  // Not Now
    offer(DisplaySenderLanguage::english, false, false, *defaults, running, apps_, rig.ports());
    EXPECT_TRUE(rig.alerts.shown.empty());  // does not apply
    // The call above that did not apply has not used up the question, so this one asks. It also
    // records the answer under kAskedKey, which keeps the next call silent.
    offer(DisplaySenderLanguage::english, false, true, *defaults, running, apps_, rig.ports());
    offer(DisplaySenderLanguage::english, false, true, *defaults, running, apps_, rig.ports());
    ASSERT_EQ(rig.alerts.shown.size(), 1u);
    EXPECT_EQ(rig.alerts.shown[0].buttons, (std::vector<std::string>{"Move to Applications", "Not Now"}));
    // Escape gives button 1, the same as Not Now.
    EXPECT_EQ(rig.alerts.shown[0].escapeButton, 1u);
    EXPECT_TRUE(defaults->boolForKey(kAskedKey));
    EXPECT_FALSE(fs::exists(apps_ / "Tarnwick.app"));

    rig.alerts.answer = 0;  // askAgain, Move
    // askAgain overrides the recorded answer. The test has not created apps_ up to here, so the
    // move also works when the folder does not exist yet.
    offer(DisplaySenderLanguage::english, true, true, *defaults, running, apps_, rig.ports());
    EXPECT_EQ(marker(apps_ / "Tarnwick.app"), "new");
    EXPECT_EQ(rig.terminated, 1);
    EXPECT_EQ(rig.trashed, std::vector<fs::path>{running});

    // A subfolder counts as inside, even with askAgain set. The count stays at 2: one Not Now and
    // one Move.
    const auto inside = makeBundle(apps_ / "Utilities", "Tarnwick.app", kId);
    offer(DisplaySenderLanguage::english, true, true, *defaults, inside, apps_, rig.ports());
    EXPECT_EQ(rig.alerts.shown.size(), 2u);  // not offered from inside the folder
}

TEST(FreedesktopTrash, MovesTheItemWithItsTrashInfo) {
    testing::TempDir dir;
    const auto item = dir / "Old Copy.app";
    fs::create_directories(item / "Contents");
    const auto trash = dir / "Trash";
    ASSERT_TRUE(FreedesktopTrash::moveToTrash(item, trash));
    EXPECT_FALSE(fs::exists(item));
    EXPECT_TRUE(fs::is_directory(trash / "files" / "Old Copy.app"));
    const auto info = testing::readFile(trash / "info" / "Old Copy.app.trashinfo");
    // Path holds the place the item came from, with the space percent-encoded as %20. The date's
    // value is left out because it depends on the time of the run.
    EXPECT_NE(info.find("[Trash Info]\nPath=" + (dir.path() / "Old%20Copy.app").string() + "\nDeletionDate="),
              std::string::npos);

    fs::create_directories(item);  // the same name again gets a new name
    ASSERT_TRUE(FreedesktopTrash::moveToTrash(item, trash));
    // The number goes after the whole name, extension included. A missing item gives false, not an
    // exception.
    EXPECT_TRUE(fs::exists(trash / "files" / "Old Copy.app.2"));
    EXPECT_FALSE(FreedesktopTrash::moveToTrash(dir / "missing", trash));
}

}  // namespace
}  // namespace tarnwick
