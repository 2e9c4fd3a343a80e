// The pointer-home views under the offscreen platform: the help sheet's keys
// for each form and way, the way link and what follows it, the drawing's
// swap in each motion mode, the notice row, and the presentation that brings
// the sheet up and down with the nudge. Pictures are kept for a look.
#include <gtest/gtest.h>

#include "kit/qt/KeyboardNavigation.hpp"
#include "tests/support/KeyPresses.hpp"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/qt/PointerHomeConnectSheet.hpp"
#include "ui/home/qt/PointerHomeConnectionArt.hpp"
#include "ui/home/qt/PointerHomeNoticeRow.hpp"
#include "ui/home/qt/PointerHomeNudgePresentation.hpp"

namespace tarnwick {
namespace {

using testing::clickWidget;
using testing::homeText;
using Method = PointerHomeNudge::ConnectionMethod;
using Device = PointerHomeNudge::Device;

// Creates the folder on each call, which does no harm when it is already there, so a test can
// write `artifacts() / "name.png"` with no setup step of its own. A folder that can't be created
// throws and fails the test.
std::filesystem::path artifacts() {
    const auto folder = testing::testArtifacts("home") / "pointer-home";
    std::filesystem::create_directories(folder);
    return folder;
}

// Handling one event can post others, such as a layout request after a text change, so a single
// pass may leave work queued. The passes don't wait for anything due later; a change that takes
// time needs processHomeEventsUntil.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A missing child comes back as a text naming it, for example "<missing pointerHome.note>", so the
// comparison fails with the widget's name in its message instead of crashing on a null pointer.
QString shown(const QWidget* root, const char* name) {
    auto* text = root->findChild<KitText*>(name);
    return text ? text->text() : QString("<missing %1>").arg(name);
}

TEST(PointerHomeSheetKeys, EachFormAndWayNamesItsKeys) {
    struct Case {
        bool pairs;
        Method method;
        PointerHomeSheetKeys expected;
    };
    // The strings of each expected value run in the order title, three steps, note, alternate. In
    // both forms the way decides the alternate; in the plain form it also picks the last note key,
    // while the follow form has one note key for both ways.
    const Case cases[] = {
        {false, Method::cable,
         {"sender.pointer_home.connect_title",
          {"sender.pointer_home.step_1", "sender.pointer_home.step_2", "sender.pointer_home.step_3"},
          {"sender.pointer_home.keyboard", "sender.pointer_home.cable_return"},
          "sender.pointer_home.cable_alternate"}},
        {false, Method::bluetooth,
         {"sender.pointer_home.connect_title",
          {"sender.pointer_home.bluetooth_step_1", "sender.pointer_home.bluetooth_step_2",
           "sender.pointer_home.bluetooth_step_3"},
          {"sender.pointer_home.keyboard", "sender.pointer_home.bluetooth_return"},
          "sender.pointer_home.bluetooth_alternate"}},
        // The follow form's third cable step is its own; with Bluetooth all three are the plain ones.
        {true, Method::cable,
         {"sender.trackpad_follow.sheet_title",
          {"sender.pointer_home.step_1", "sender.pointer_home.step_2", "sender.trackpad_follow.step_3"},
          {"sender.trackpad_follow.sheet_last"},
          "sender.pointer_home.cable_alternate"}},
        {true, Method::bluetooth,
         {"sender.trackpad_follow.sheet_title",
          {"sender.pointer_home.bluetooth_step_1", "sender.pointer_home.bluetooth_step_2",
           "sender.pointer_home.bluetooth_step_3"},
          {"sender.trackpad_follow.sheet_last"},
          "sender.pointer_home.bluetooth_alternate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pairs ? "pairs " : "plain ") + PointerHomeNudge::toString(c.method));
        const auto keys = PointerHomeSheetKeys::make(c.pairs, c.method);
        EXPECT_EQ(keys, c.expected);
        // Each key has a text of its own in every language.
        std::vector<std::string> all(keys.steps.begin(), keys.steps.end());
        // The note holds two keys in the plain form and one in the follow form, so it is added as
        // a range and not by index.
        all.insert(all.end(), keys.note.begin(), keys.note.end());
        all.push_back(keys.title);
        all.push_back(keys.alternate);
        all.push_back("sender.pointer_home.done");
        // A text equal to its own key counts as missing. The key is also the failure message,
        // since the trace above names just the form and the way.
        for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german,
                              DisplaySenderLanguage::french, DisplaySenderLanguage::italian,
                              DisplaySenderLanguage::chinese})
            for (const auto& key : all) EXPECT_NE(LocalizationStore::shared().text(key, language), key) << key;
    }
}

TEST(PointerHomeConnectSheet, TheWayLinkSwitchesEverythingAndBackAndDoneCloses) {
    // Qt needs the application object before the first widget is constructed, so this comes ahead
    // of the host and the sheet.
    testing::ensureHomeQtApplication();
    int done = 0;
    PointerHomeConnectSheet::Sources sources;
    sources.pairs = false;
    sources.arrives = false;
    sources.method = Method::bluetooth;
    // In still mode the drawing changes with no fade, so a few event passes are enough before the
    // texts and pictures are read.
    sources.motionMode = [] { return TWKitMotionMode::still; };
    sources.done = [&] { ++done; };
    QWidget host;
    host.resize(600, 500);
    host.show();
    auto* sheet = new PointerHomeConnectSheet(sources, &host);
    // The sheet must be on the heap for this, as Qt deletes it once it closes. Nothing after the
    // press on Done may read `sheet` or its children; the test then looks at its own counter. A
    // sheet still open at the end goes with its parent, the host.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike exec(), open() returns at once, so the test can go on to press things in the sheet.
    sheet->open();
    settle();
    // The note of the plain form is the keyboard line, a space and the way's return line.
    EXPECT_EQ(shown(sheet, "pointerHome.note").toStdString(),
              homeText("sender.pointer_home.keyboard") + " " + homeText("sender.pointer_home.bluetooth_return"));
    EXPECT_EQ(shown(sheet, "pointerHome.step1").toStdString(), homeText("sender.pointer_home.bluetooth_step_1"));
    EXPECT_EQ(shown(sheet, "pointerHome.title").toStdString(), homeText("sender.pointer_home.connect_title"));
    sheet->grab().save(QString::fromStdString((artifacts() / "sheet-bluetooth.png").string()));
    auto* link = sheet->findChild<QWidget*>("pointerHome.methodLink");
    ASSERT_NE(link, nullptr);
    // The same pointer is pressed again further down, so switching the way has to keep the link
    // widget alive and change the sheet in place.
    clickWidget(link);
    settle();
    EXPECT_EQ(sheet->method(), Method::cable);
    // The drawing keeps a method of its own, so it is asked separately: a sheet that changed its
    // words but not its picture would fail here.
    EXPECT_EQ(sheet->art()->method(), Method::cable);
    EXPECT_EQ(shown(sheet, "pointerHome.step3").toStdString(), homeText("sender.pointer_home.step_3"));
    EXPECT_EQ(shown(sheet, "pointerHome.note").toStdString(),
              homeText("sender.pointer_home.keyboard") + " " + homeText("sender.pointer_home.cable_return"));
    sheet->grab().save(QString::fromStdString((artifacts() / "sheet-cable.png").string()));
    clickWidget(link);
    settle();
    EXPECT_EQ(sheet->method(), Method::bluetooth);
    EXPECT_EQ(sheet->art()->method(), Method::bluetooth);
    // Two switches of the way must not count as finishing; the callback belongs to Done.
    EXPECT_EQ(done, 0);
    auto* doneButton = sheet->findChild<QPushButton*>("pointerHome.done");
    ASSERT_NE(doneButton, nullptr);
    EXPECT_TRUE(doneButton->isDefault());  // Return
    doneButton->click();
    settle();
    // Exactly one call: if the press and the closing that follows both reported, the count would
    // be 2.
    EXPECT_EQ(done, 1);
}

// With the keys alone the way link is a stop of Tab and Space switches the way.
TEST(PointerHomeConnectSheet, TabReachesTheWayLinkAndSpaceSwitchesTheWay) {
    testing::ensureHomeQtApplication();
    KeyboardNavigation keys;
    PointerHomeConnectSheet::Sources sources;
    sources.pairs = false;
    sources.arrives = false;
    sources.method = Method::bluetooth;
    sources.motionMode = [] { return TWKitMotionMode::still; };
    // This sheet lives on the stack, so it must not be given WA_DeleteOnClose as the one above is.
    // It is also destroyed before `keys`, which was constructed first.
    PointerHomeConnectSheet sheet(sources, nullptr);
    testing::showActive(&sheet);
    settle();
    auto* link = sheet.findChild<QWidget*>("pointerHome.methodLink");
    ASSERT_NE(link, nullptr);
    bool reached = false;
    // The position of the link among the stops is left open, up to six presses. The loop ends as
    // soon as the link has the focus, because one more Tab would move on and Space would then
    // press something else.
    for (int i = 0; i < 6 && !reached; ++i) {
        testing::pressTab(&sheet);
        reached = sheet.focusWidget() == link;
    }
    ASSERT_TRUE(reached) << "Tab never reaches the way link";
    testing::pressKey(&sheet, Qt::Key_Space);
    settle();
    // The sheet began on Bluetooth, so cable here shows that Space worked the link.
    EXPECT_EQ(sheet.method(), Method::cable);
}

TEST(PointerHomeConnectSheet, TheFollowFormShowsItsOwnLines) {
    testing::ensureHomeQtApplication();
    PointerHomeConnectSheet::Sources sources;
    sources.pairs = true;
    sources.method = Method::cable;
    QWidget host;
    // This sheet is never shown: its texts are filled in by construction and can be read without
    // opening it.
    auto* sheet = new PointerHomeConnectSheet(sources, &host);
    settle();
    EXPECT_EQ(shown(sheet, "pointerHome.title").toStdString(), homeText("sender.trackpad_follow.sheet_title"));
    EXPECT_EQ(shown(sheet, "pointerHome.step3").toStdString(), homeText("sender.trackpad_follow.step_3"));
    EXPECT_EQ(shown(sheet, "pointerHome.step1").toStdString(), homeText("sender.pointer_home.step_1"));
    EXPECT_EQ(shown(sheet, "pointerHome.note").toStdString(), homeText("sender.trackpad_follow.sheet_last"));
    // No show has laid the sheet out, so it gets its preferred size by hand before the picture is
    // taken.
    sheet->resize(sheet->sizeHint());
    sheet->grab().save(QString::fromStdString((artifacts() / "sheet-follow-cable.png").string()));
    // Deleting a child takes it off its parent's list, so the host does not delete it a second
    // time.
    delete sheet;
}

TEST(PointerHomeConnectionArt, TheLinkSwapsByTheMotionMode) {
    testing::ensureHomeQtApplication();
    struct Case {
        TWKitMotionMode mode;
        bool swaps;
        int milliseconds;
    };
    // Streamed to the iMac: no fade at all; reduced: the reduced timings (60 ms wait, 200 ms in).
    const Case cases[] = {{TWKitMotionMode::still, false, 0},
                          {TWKitMotionMode::reduced, true, 260},
                          {TWKitMotionMode::full, true, 300}};
    for (const auto& c : cases) {
        // A new drawing per case starts on cable, so the first setMethod is a real change and no
        // swap carries over from the case before.
        PointerHomeConnectionArt art(Method::cable);
        art.setMethod(Method::bluetooth, c.mode);
        EXPECT_EQ(art.method(), Method::bluetooth);
        // Read with no event pass in between, so a swap that has just begun cannot have finished
        // yet.
        EXPECT_EQ(art.swapping(), c.swaps);
        EXPECT_EQ(art.swapMilliseconds(), c.milliseconds);
        // Repeating the way must not cut a running swap short: reduced and full go on reporting
        // true, still goes on reporting false.
        art.setMethod(Method::bluetooth, c.mode);  // the same way again changes nothing
        EXPECT_EQ(art.swapping(), c.swaps);
    }
}

TEST(PointerHomeNoticeRow, KeysOfEachFormAndItsButtonOpensTheHelp) {
    testing::ensureHomeQtApplication();
    EXPECT_EQ(PointerHomeNoticeRowKeys::make(Device::mouse, false),
              (PointerHomeNoticeRowKeys{"sender.pointer_home.mouse_title", "sender.pointer_home.mouse_body",
                                        "sender.pointer_home.how"}));
    EXPECT_EQ(PointerHomeNoticeRowKeys::make(Device::trackpad, true),
              (PointerHomeNoticeRowKeys{"sender.trackpad_follow.notice_trackpad_title",
                                        "sender.trackpad_follow.notice_trackpad_body", "sender.trackpad_follow.pair"}));
    // The exact comparisons above pin mouse in the plain form and trackpad in the follow form.
    // This goes through all four combinations and asks that their keys have texts.
    for (auto device : {Device::mouse, Device::trackpad})
        for (bool pairs : {false, true}) {
            const auto keys = PointerHomeNoticeRowKeys::make(device, pairs);
            for (const auto& key : {keys.title, keys.body, keys.button}) EXPECT_NE(homeText(key), key);
        }

    PointerHomeHelpPort port;
    std::vector<std::string> opened;
    port.device = [](const std::string& id) {
        return id == "nudged" ? std::optional(Device::trackpad) : std::nullopt;
    };
    port.openHelp = [&](const std::string& id) { opened.push_back(id); };
    // An id for which the port names no device gets no row at all, so a caller has to expect null.
    EXPECT_EQ(makePointerHomeNoticeRowFor(port, "quiet"), nullptr);
    // Made without a parent, so the row belongs to the test and the smart pointer frees it.
    std::unique_ptr<QWidget> row(makePointerHomeNoticeRowFor(port, "nudged"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->layout()->hasHeightForWidth());  // the body wraps
    // No parent layout sizes this row, and its height depends on where the body wraps, so the
    // height is worked out for the 560 px width it is given.
    row->resize(560, row->layout()->totalHeightForWidth(560));
    row->show();
    settle();
    EXPECT_EQ(shown(row.get(), "pointerHome.row.title").toStdString(), homeText("sender.pointer_home.trackpad_title"));
    auto* button = row->findChild<QPushButton*>("pointerHome.row.button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), homeText("sender.pointer_home.how"));
    button->click();
    // The id given when the row was made comes back unchanged, once for the one press.
    EXPECT_EQ(opened, std::vector<std::string>{"nudged"});
    row->grab().save(QString::fromStdString((artifacts() / "row-trackpad.png").string()));
}

TEST(PointerHomeNudgePresentation, TheSheetFollowsTheNudgeAndItsCloseClearsIt) {
    testing::ensureHomeQtApplication();
    // These values play the nudge's state. They are declared before the window because the port's
    // functions hold references to them and the presentation, a child of the window, must be gone
    // first.
    Published<bool> showing{false};
    Published<bool> pairs{false};
    Published<Method> method{Method::cable};
    PointerHomeHelpPort port;
    port.showingHelp = [&] { return showing.get(); };
    port.helpPairs = [&] { return pairs.get(); };
    port.helpMethod = [&] { return method.get(); };
    // When the nudge itself took the sheet down the value is already false, and setIfChanged then
    // avoids telling the watchers again.
    port.helpClosed = [&] { showing.setIfChanged(false); };
    // Changes of `showing` and `method` are announced, but not those of `pairs`, so `pairs` has to
    // be set before the sheet is asked for.
    port.watchHelp = [&](std::function<void()> changed) {
        auto set = std::make_shared<SubscriptionSet>();
        set->add(showing.subscribe([changed](const bool&) { changed(); }));
        set->add(method.subscribe([changed](const Method&) { changed(); }));
        // The returned subscription keeps the shared set alive through its capture, and ending it
        // drops both watches together.
        return Subscription([set] { set->clear(); });
    };
    QWidget window;
    window.resize(700, 500);
    window.show();
    auto* presentation = new PointerHomeNudgePresentation(port, &window);
    settle();
    EXPECT_EQ(presentation->sheet(), nullptr);
    pairs.set(true);
    method.set(Method::bluetooth);
    // Set last, so that the form and the way are already in place when the sheet is built.
    showing.set(true);
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return presentation->sheet() != nullptr; }));
    auto* sheet = presentation->sheet();
    EXPECT_EQ(sheet->method(), Method::bluetooth);
    EXPECT_EQ(shown(sheet, "pointerHome.title").toStdString(), homeText("sender.trackpad_follow.sheet_title"));
    EXPECT_TRUE(sheet->isVisible());
    // Closed by other means (Escape): the nudge hears it.
    sheet->reject();
    // From here `sheet` may point to a deleted dialog, so the presentation is asked instead.
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return presentation->sheet() == nullptr; }));
    // False shows that the close travelled back through helpClosed, since nothing else in the test
    // has reset the value by now.
    EXPECT_FALSE(showing.get());
    // Opened again, then taken down by the nudge.
    showing.set(true);
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return presentation->sheet() != nullptr; }));
    // The opposite direction: the state changes first and the sheet has to follow, with no close
    // from the user.
    showing.set(false);
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return presentation->sheet() == nullptr; }));
}

}  // namespace
}  // namespace tarnwick
