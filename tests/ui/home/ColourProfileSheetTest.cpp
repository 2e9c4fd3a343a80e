/*
 * Runs the colour profile sheet against small ICC files written to a temporary folder, and checks
 * what it lists, what it says when nothing is found, and how a choice or a dismissal ends it. The
 * sheet scans in the background and its answer comes through the event loop, so the tests that
 * read the list first run events until isLoading() turns false. A choice is reported through
 * onChoose, which the tests record in a local list or counter. The last test replaces the scan
 * with one it can hold back, to destroy the sheet while the scan is still under way.
 */
#include "ui/home/qt/ColourProfileSheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/settings/IccFixtures.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class ColourProfileSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureHomeQtApplication();
        // The process id and the test's name together keep tests that run at the same time out of
        // each other's folders.
        root_ = fs::temp_directory_path() / ("home-sheet-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run that ended early may have left under the same name; a stray
        // profile would change the lists compared below.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// The names in the order the sheet shows them. Without a list widget the loop never starts and the
// result is empty, so a sheet that shows only a note can be checked in the same way.
std::vector<std::string> rows(const ColourProfileSheet& sheet) {
    std::vector<std::string> out;
    auto* list = sheet.findChild<QListWidget*>("home.colourProfileSheet.list");
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

TEST_F(ColourProfileSheetTest, ListsOnlyMonitorProfilesInScanOrderAndHandsOnTheChosenOne) {
    // Three files in two folders, one of them with a printer's class, so two names must remain.
    testing::writeIccProfile(root_ / "a" / "Zeta.icc", "mntr", "Zeta Display");
    testing::writeIccProfile(root_ / "a" / "Printer.icc", "prtr", "Office Printer");
    testing::writeIccProfile(root_ / "b" / "Alpha.icc", "mntr", "Alpha Display");
    ColourProfileSheet::Sources sources;
    sources.folders = {(root_ / "a").string(), (root_ / "b").string()};
    std::vector<std::string> chosen;
    sources.onChoose = [&](const InstalledColourProfile& p) { chosen.push_back(p.name); };
    ColourProfileSheet sheet(sources, nullptr);
    // The constructor starts the scan but does not wait for it; the rows can be read only after
    // events have run.
    EXPECT_TRUE(sheet.isLoading());
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return !sheet.isLoading(); }));
    // The order is taken from the scan itself and not written out here, so the test holds the
    // sheet to passing that order on unchanged. The count of 2 proves that the printer's profile
    // was left out.
    const auto expected = InstalledColourProfile::scan(sources.folders);
    ASSERT_EQ(expected.size(), 2u);
    std::vector<std::string> names;
    for (const auto& p : expected) names.push_back(p.name);
    EXPECT_EQ(rows(sheet), names);
    sheet.show();
    // Takes the last profile, so a sheet that always handed on the first would fail.
    sheet.choose(sheet.profiles().back());
    EXPECT_EQ(chosen, std::vector<std::string>{names.back()});
    EXPECT_FALSE(sheet.isVisible());
}

// The folder exists and holds no files, so the scan succeeds with nothing to show, and the note
// has to take the place of the rows.
TEST_F(ColourProfileSheetTest, AnEmptyFolderSaysNoneIsInstalled) {
    ColourProfileSheet::Sources sources;
    sources.folders = {root_.string()};
    ColourProfileSheet sheet(sources, nullptr);
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return !sheet.isLoading(); }));
    auto* note = sheet.findChild<QLabel*>("home.colourProfileSheet.note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(),
              LocalizationStore::shared().text("sender.colour_profile.none_installed", DisplaySenderLanguage::english));
    EXPECT_TRUE(rows(sheet).empty());
}

TEST_F(ColourProfileSheetTest, EscapeClosesWithoutChoosing) {
    // One profile is there to be chosen, so a count of 0 at the end means that Escape chose
    // nothing, not that there was nothing to choose.
    testing::writeIccProfile(root_ / "One.icc", "mntr", "One");
    ColourProfileSheet::Sources sources;
    sources.folders = {root_.string()};
    int chosen = 0;
    sources.onChoose = [&](const InstalledColourProfile&) { ++chosen; };
    ColourProfileSheet sheet(sources, nullptr);
    sheet.show();
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return !sheet.isLoading(); }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(chosen, 0);
}

// With the keys alone: the arrows go down the list and Return chooses the
// profile they went to, once (a click that also activates chooses once too).
TEST_F(ColourProfileSheetTest, ReturnChoosesTheProfileTheKeysWentToOnce) {
    testing::writeIccProfile(root_ / "a" / "Alpha.icc", "mntr", "Alpha Display");
    testing::writeIccProfile(root_ / "a" / "Zeta.icc", "mntr", "Zeta Display");
    ColourProfileSheet::Sources sources;
    sources.folders = {(root_ / "a").string()};
    std::vector<std::string> chosen;
    sources.onChoose = [&](const InstalledColourProfile& p) { chosen.push_back(p.name); };
    ColourProfileSheet sheet(sources, nullptr);
    sheet.show();
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return !sheet.isLoading(); }));
    auto* list = sheet.findChild<QListWidget*>("home.colourProfileSheet.list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    list->setFocus();
    // Starts from a known row: Down from row 0 leads to row 1, which is the one Return must hand
    // on.
    list->setCurrentRow(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &down);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_EQ(chosen, std::vector<std::string>{list->item(1)->text().toStdString()});
    EXPECT_FALSE(sheet.isVisible());
    // The sheet is already hidden but still exists, so its handler runs and has to ignore the
    // second choice.
    emit list->itemClicked(list->item(1));  // the same choice reaching it once more
    EXPECT_EQ(chosen.size(), 1u) << "chosen twice";
}

TEST_F(ColourProfileSheetTest, ClosingDuringASlowScanChangesNothingLater) {
    // The scan's thread outlives this test's frame: what it touches is its own.
    struct Gate {
        // The mutex guards release, and the condition variable wakes the scan when it changes.
        // finished is atomic because the test polls it without taking the lock.
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<bool> finished{false};
    };
    // Shared between the test and the scan's closure, so the gate lasts until the later of the two
    // lets go.
    auto gate = std::make_shared<Gate>();
    ColourProfileSheet::Sources sources;
    sources.folders = {root_.string()};
    sources.scan = [gate](const std::vector<std::string>&) {
        {
            std::unique_lock lock(gate->m);
            // The condition is tested before waiting and after each wake, so neither a gate opened
            // early nor a spurious wake goes wrong.
            gate->cv.wait(lock, [&] { return gate->release; });
        }
        gate->finished = true;
        return std::vector<InstalledColourProfile>{{"/x/Late.icc", "Late"}};
    };
    // Kept on the heap and captured by value for the same reason as the gate: a late callback must
    // not reach into a frame that has ended.
    auto chosen = std::make_shared<std::atomic<int>>(0);
    sources.onChoose = [chosen](const InstalledColourProfile&) { ++*chosen; };
    auto* sheet = new ColourProfileSheet(sources, nullptr);
    sheet->reject();
    // The gate is still shut here. A destructor that waited for the scan would hang, so this also
    // shows that the sheet can go without it.
    delete sheet;
    {
        // Setting the flag under the lock keeps the change from falling between the scan's test of
        // it and its going to sleep, where the wake would be lost.
        std::lock_guard lock(gate->m);
        gate->release = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return gate->finished.load(); }));
    // The answer arrives after the sheet has gone and is dropped.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(chosen->load(), 0);
}

}  // namespace
}  // namespace tarnwick
