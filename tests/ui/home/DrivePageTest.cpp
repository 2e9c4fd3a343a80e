// The drive page under the offscreen platform: what each state shows, the
// controls' actions, the shake count, a feed's changes and the home window's
// drive page. Pictures of the states are kept for a look.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/DrivePage.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/qt/HomeWindow.hpp"

namespace tarnwick {
namespace {

using testing::homeText;
using Case = DrivePageState::Case;

// Takes the real English wording, because the page tests find buttons by the title they show.
DrivePageContent contentOf(DrivePageState state, DrivePageContent::Facts facts = {}) {
    return DrivePageContent::make(state, DisplaySenderLanguage::english, facts);
}

void settle() {
    // One event can post another, such as a layout request after a change of content, so a single
    // round may leave work behind. The rounds are bounded and do not wait for anything that comes
    // later; a test that needs that has to wait for its condition.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void saveArtifact(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = testing::testArtifacts("home");
    // Saving a picture does not create its folder, so the folder has to be there first.
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / name).string()));
}

// Finds a button by its shown text. A hidden button with the same title is passed over, where
// visible means visible once the root is shown. The answer is null when there is none, so a test
// can also use it to prove that a button is absent.
QPushButton* buttonTitled(QWidget& root, const std::string& title) {
    for (auto* b : root.findChildren<QPushButton*>())
        if (b->text().toStdString() == title && b->isVisibleTo(&root)) return b;
    return nullptr;
}

// A shown page over a content (a page of 640 × 640 on the window colour).
struct Shown {
    std::unique_ptr<QWidget> page;
    // Points into the widget tree under the page, so it is valid only while the page lives.
    DrivePageView* view = nullptr;
    explicit Shown(DrivePageContent content, DrivePageView::Actions actions = {}) {
        // Qt needs its application object before the first widget is built, which is why the page
        // is made in the body and not where it is declared.
        testing::ensureHomeQtApplication();
        page = std::make_unique<TarnPage>();
        view = new DrivePageView(std::move(content), std::move(actions));
        // The page is held as a plain QWidget; the cast is right because it was made as a TarnPage
        // two lines above.
        static_cast<TarnPage*>(page.get())->addSection(view);
        page->resize(640, 640);
        page->show();
        settle();
    }
};

TEST(DrivePageTest, TheStatesShowTheirPartsAndPictures) {
    DrivePageContent::Facts facts;
    facts.chosenFolders = {"Documents", "Photos"};
    facts.savedAccount = "jo";
    facts.showOnIMac = true;
    struct Row {
        const char* name;
        DrivePageState state;
        bool spinner, chooseButton;
        // Null skips the check of the error line; any other value asks for the line to be visible.
        const char* errorButton;
    };
    const std::vector<Row> rows = {
        {"off", DrivePageState::of(Case::off), false, false, nullptr},
        {"connecting", DrivePageState::of(Case::connecting), true, true, nullptr},
        {"fileSharingOff", DrivePageState::of(Case::fileSharingOff), false, true, "sender.drive.show_on_imac"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Shown shown(contentOf(r.state, facts));
        saveArtifact(*shown.page, std::string("drive-") + r.name + ".png");
        auto* toggle = shown.page->findChild<SpringSwitch*>("drive.switch");
        // The switch shows the wish of the user, not the outcome: it is on for connecting and for
        // fileSharingOff as well.
        EXPECT_EQ(toggle->isOn(), r.state.kind != Case::off);
        // The long detail wraps: the switch stays inside the page.
        EXPECT_LE(toggle->mapTo(shown.page.get(), QPoint(toggle->width(), 0)).x(), shown.page->width());
        // A spinner that was not built and one that is built but hidden both count as no spinner.
        auto* spinner = shown.page->findChild<TarnSpinner*>("drive.spinner");
        EXPECT_EQ(spinner != nullptr && spinner->isVisibleTo(shown.page.get()), r.spinner);
        // In the off state the content has no details, so the button is not there at all, although
        // that state leaves the buttons enabled.
        EXPECT_EQ(buttonTitled(*shown.page, homeText("sender.drive.choose_folders")) != nullptr, r.chooseButton);
        const bool offNote = r.state.kind == Case::off;
        EXPECT_EQ(shown.view->content().offNote.has_value(), offNote);
        if (r.errorButton) {
            auto* error = shown.page->findChild<QWidget*>("drive.error");
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->isVisibleTo(shown.page.get()));
        }
    }
}

// Drives one page through three states with setContent and records what its controls call. The
// buttons are looked up by title again after a change, so the test does not depend on the page
// keeping the same widgets.
TEST(DrivePageTest, ControlsCallThePageActionsAndNoIMacDisablesTheButtons) {
    std::vector<std::string> calls;
    DrivePageView::Actions actions;
    actions.switchAction = [&](bool on) { calls.push_back(on ? "on" : "off"); };
    actions.chooseFoldersAction = [&] { calls.push_back("choose"); };
    actions.changeAccountAction = [&] { calls.push_back("change"); };
    DrivePageContent::Facts facts;
    facts.chosenFolders = {"Documents"};
    Shown shown(contentOf(DrivePageState::of(Case::connecting), facts), actions);
    // A click on a disabled button does nothing in Qt, so the recorded calls also prove that both
    // buttons are enabled while connecting.
    buttonTitled(*shown.page, homeText("sender.drive.choose_folders"))->click();
    buttonTitled(*shown.page, homeText("sender.drive.change"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"choose", "change"}));

    shown.view->setContent(contentOf(DrivePageState::of(Case::noIMac), facts));
    settle();
    // In noIMac the buttons stay in place but are disabled. A missing button would give a null
    // pointer here, not a false.
    EXPECT_FALSE(buttonTitled(*shown.page, homeText("sender.drive.choose_folders"))->isEnabled());
    EXPECT_FALSE(buttonTitled(*shown.page, homeText("sender.drive.change"))->isEnabled());

    shown.view->setContent(contentOf(DrivePageState::of(Case::off), facts));
    settle();
    auto* toggle = shown.page->findChild<SpringSwitch*>("drive.switch");
    // Calling an empty std::function throws, so the callback is checked before it is used.
    ASSERT_TRUE(toggle->onToggle);
    // Calls the switch's callback directly, without a mouse press. The value passed on is the
    // wished position, so true must arrive as "on".
    toggle->onToggle(true);
    EXPECT_EQ(calls.back(), "on");
}

// The count rises when the status goes from one that is not bad to one that is. From inFinder,
// signInRefused gives 1; fileSharingOff keeps it at 1, since the status was bad already;
// connecting ends the bad spell, so the next fileSharingOff gives 2.
TEST(DrivePageTest, EachFallIntoABadStatusShakesOnce) {
    Shown shown(contentOf(DrivePageState{Case::inFinder, {"A"}, "jo"}));
    const std::vector<std::pair<Case, int64_t>> steps = {{Case::signInRefused, 1}, {Case::fileSharingOff, 1},
                                                         {Case::connecting, 1}, {Case::fileSharingOff, 2}};
    for (const auto& [kind, failures] : steps) {
        shown.view->setContent(contentOf(DrivePageState::of(kind)));
        EXPECT_EQ(shown.view->failures(), failures) << toString(kind);
    }
}

// The page in a window root on a hand-driven clock, light or dark.
struct Moving {
    // Time stands still until a test calls after(), so poses can be read at exact moments, however
    // slow the machine is. The window and the test share the one clock.
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    std::unique_ptr<MotionWindow> window;
    DrivePageView* view = nullptr;
    Moving(DrivePageContent content, KitAppearance appearance = KitAppearance::light) {
        testing::ensureHomeQtApplication();
        auto* page = new TarnPage;
        view = new DrivePageView(std::move(content), {});
        page->addSection(view);
        MotionWindow::Sources sources;
        sources.clock = clock;
        // A fixed appearance keeps the pictures independent of the desktop's own theme.
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(2); };
        window = std::make_unique<MotionWindow>(page, std::move(sources));
        // The window goes through showing and layout as usual, but Qt does not put it on a screen.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(640, 640);
        window->refresh();
        window->show();
        settle();
    }
    // The clock moves first and the events run after it, so that changes of layout or visibility
    // caused by the motion are done when the test looks.
    void after(double ms) {
        clock->advance(ms, 1);
        settle();
    }
    // Looks the widget up afresh at each call, so a test can compare it with an earlier pointer
    // and see whether the page kept it.
    StatusMotionView* status() const { return window->findChild<StatusMotionView*>("drive.status.motion"); }
    TextSwapView* statusText() const { return window->findChild<TextSwapView*>("drive.status.text"); }
};

TEST(DrivePageTest, TheStatusValueSwapsItsTextShakesOnAFallAndBreathesWhileAmber) {
    DrivePageContent::Facts facts;
    facts.chosenFolders = {"A"};
    Moving page(contentOf(DrivePageState{Case::inFinder, {"A"}, "jo"}, facts));
    page.after(2000);  // the parts have arrived
    StatusMotionView* motion = page.status();
    ASSERT_NE(motion, nullptr);
    // Kept for the end of the test, where the page is back in the first state and must show the
    // same words.
    const QString inFinder = page.statusText()->text();

    page.view->setContent(contentOf(DrivePageState::of(Case::signInRefused), facts));
    settle();
    EXPECT_EQ(page.status(), motion) << "the value is kept, so that it can move";
    EXPECT_NE(page.statusText()->text(), inFinder);
    // 440 / 12 is about 36.7 ms after the change, a moment at which the shake has moved the value
    // about 3.5 to the left. After 600 ms more the pose must be back at rest.
    page.after(440.0 / 12);
    EXPECT_NEAR(motion->currentPose().x, -3.5, 0.01) << "a fall into a bad state shakes";
    page.after(600);
    EXPECT_EQ(motion->currentPose(), MotionPose::identity());

    page.view->setContent(contentOf(DrivePageState::of(Case::fileSharingOff), facts));
    settle();
    // The same moment as for the first fall, so a second shake would show here as an offset other
    // than 0.
    page.after(440.0 / 12);
    EXPECT_EQ(motion->currentPose().x, 0) << "a bad status that stays bad does not shake again";

    // Files still open without a disk name: amber, breathing.
    page.view->setContent(contentOf(DrivePageState::of(Case::filesOpen), facts));
    settle();
    ASSERT_EQ(page.view->content().status->mark, DrivePageContent::Mark::amber);
    page.after(1000);
    // Breathing shows in the opacity: 1000 ms into the amber status it is near 0.35, well below
    // the resting 1.
    EXPECT_NEAR(motion->currentPose().opacity, 0.35, 0.05);
    page.view->setContent(contentOf(DrivePageState{Case::inFinder, {"A"}, "jo"}, facts));
    settle();
    // The clock has not moved since the change, so the breathing has to end at once and may not
    // fade out over time.
    EXPECT_EQ(motion->currentPose().opacity, 1);
    page.after(1000);
    EXPECT_EQ(page.statusText()->text(), inFinder);
    saveArtifact(*page.window, "drive-status-after-swaps.png");
}

TEST(DrivePageTest, TheConnectNoteClosesKeepingItsWords) {
    DrivePageContent::Facts facts;
    facts.chosenFolders = {"A"};
    Moving page(contentOf(DrivePageState::of(Case::noIMac), facts));
    page.after(2000);
    ASSERT_TRUE(page.view->content().status->connectNote.has_value());
    // KitText has no meta-object of its own, so findChild cannot look for that type. The note is
    // found by name as a QWidget and then cast.
    auto* note = dynamic_cast<KitText*>(page.window->findChild<QWidget*>("drive.connectNote"));
    ASSERT_NE(note, nullptr);
    // The next content has no connect note, so the view must hold on to these words itself while
    // the note closes. Losing them would empty the note before it is gone.
    const QString words = note->text();
    EXPECT_FALSE(words.isEmpty());
    EXPECT_TRUE(note->isVisibleTo(page.window.get()));
    page.view->setContent(contentOf(DrivePageState{Case::inFinder, {"A"}, "jo"}, facts));
    settle();
    page.after(100);
    EXPECT_TRUE(note->isVisibleTo(page.window.get())) << "the note fades before it closes";
    EXPECT_EQ(note->text(), words);
    // 500 ms after the change in all, the note has closed; at 100 ms it was still there.
    page.after(400);
    EXPECT_FALSE(note->isVisibleTo(page.window.get()));
}

TEST(DrivePageTest, ThePartsArriveStaggeredAndTheLongDetailStillWraps) {
    DrivePageContent::Facts facts;
    facts.chosenFolders = {"Documents"};
    facts.disks = {};
    for (const KitAppearance appearance : {KitAppearance::light, KitAppearance::dark}) {
        const bool dark = appearance == KitAppearance::dark;
        Moving page(contentOf(DrivePageState{Case::inFinder, {"Documents"}, "jo"}, facts), appearance);
        std::vector<ArriveView*> parts;
        // ArriveView is found by a cast over all widgets. They come in the order of the widget
        // tree, which is what lets the test take the first as the header and the last as the
        // latest part.
        for (QWidget* w : page.view->findChildren<QWidget*>())
            if (auto* a = dynamic_cast<ArriveView*>(w)) parts.push_back(a);
        // Also guards the front() and back() below, which need a list that is not empty.
        ASSERT_GE(parts.size(), 4u);
        // Early on the header shows before the later parts.
        page.after(120);
        const double header = parts.front()->currentPose().opacity;
        const double last = parts.back()->currentPose().opacity;
        EXPECT_GT(header, last);
        page.after(2000);
        // Once the time is up no part may keep a shift or a faded opacity.
        for (ArriveView* a : parts) EXPECT_EQ(a->currentPose(), MotionPose::identity());
        auto* toggle = page.window->findChild<SpringSwitch*>("drive.switch");
        EXPECT_LE(toggle->mapTo(page.window.get(), QPoint(toggle->width(), 0)).x(), page.window->width());
        EXPECT_GT(page.view->height(), 300) << "the opened parts take their room";
        saveArtifact(*page.window, dark ? "drive-inFinder-arrived-dark.png" : "drive-inFinder-arrived-light.png");
        // A narrow page: the long detail wraps and the switch stays inside.
        page.window->resize(380, 900);
        settle();
        // The same check as at 640 wide, now at 380: a detail that did not wrap would push the
        // right edge of the switch past the window.
        EXPECT_LE(toggle->mapTo(page.window.get(), QPoint(toggle->width(), 0)).x(), page.window->width());
        saveArtifact(*page.window, dark ? "drive-narrow-dark.png" : "drive-narrow-light.png");
    }
}

TEST(DrivePageTest, AFeedsChangesReachThePageAndTheHomeWindowHostsIt) {
    testing::ensureHomeQtApplication();
    // The state and the callback are held by shared pointers which the feed's functions copy. The
    // test can therefore change the state from outside and the page reads the new value at its
    // next look.
    auto state = std::make_shared<DrivePageState>(DrivePageState::of(Case::off));
    auto changed = std::make_shared<std::function<void()>>();
    auto feed = [state, changed] {
        DrivePageFeed f;
        f.state = [state] { return *state; };
        f.actions = [] {
            DrivePageActions a;
            a.disks.reported = true;
            a.disks.attached = {"Backup"};
            return a;
        };
        f.language = [] { return DisplaySenderLanguage::english; };
        f.watch = [changed](std::function<void()> c) -> std::shared_ptr<void> {
            *changed = std::move(c);
            // The token holds a null pointer, but its deleter still runs when the last copy is
            // dropped. Letting go of the token clears the callback, so a page that has gone is not
            // called any more.
            return std::shared_ptr<void>(nullptr, [changed](void*) { *changed = nullptr; });
        };
        return f;
    };

    HomeRootPorts ports;
    ports.sessions = [] { return std::vector<HomeRootSession>{{{1, true, true, true}, true, false, "a"}}; };
    ports.firstRunDone = [] { return true; };
    auto root = std::make_unique<HomeRoot>(std::make_shared<HomeNavigator>(), std::make_shared<HomeRequests>(),
                                           std::move(ports));
    HomeWindowSources sources;
    sources.language = [] { return DisplaySenderLanguage::english; };
    sources.lines = [] {
        HomeSessionLine l;
        l.id = 1;
        l.name = "Den iMac";
        return std::vector<HomeSessionLine>{l};
    };
    // A page is made for session 1 alone; another id gets null.
    sources.makeDrivePage = [feed](HomeSessionId id) -> QWidget* { return id == 1 ? makeDrivePage(feed()) : nullptr; };
    HomeWindow window(std::move(root), std::move(sources));
    window.resize(1100, 760);
    window.show();
    settle();
    // Selecting the page comes before the search for it, because the view is looked up in the
    // window only once its session's drive page is chosen.
    window.root().select(HomeSelection::onPage(1, HomePage::drive));
    settle();
    auto* view = dynamic_cast<DrivePageView*>(window.findChild<QWidget*>("drive.page"));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->content().switchOn);
    // Shows that the page has registered with the feed; calling the empty function below would
    // throw.
    ASSERT_TRUE(*changed);

    *state = DrivePageState::of(Case::connecting);
    (*changed)();
    // The change may reach the page through the event loop, so the test waits for the content
    // instead of reading it straight after the call.
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return view->content().switchOn; }));
    settle();
    // The feed reports "Backup" as attached, but the off state has no details to list it in. The
    // add button therefore proves that the details came with the new state.
    EXPECT_NE(buttonTitled(window, homeText("sender.drive_disks.add")), nullptr);
    EXPECT_GT(view->height(), 300) << "the opened parts take their room";
    saveArtifact(window, "drive-in-home-window.png");
}

}  // namespace
}  // namespace tarnwick
