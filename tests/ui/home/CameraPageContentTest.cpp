// The camera page's model: the state from the activation and the iMac's
// report, and the texts and flags of each state; the page's widgets for the
// off and unavailable cases, its switch and its warning button.
#include "tests/support/BuildTree.hpp"
#include "ui/home/CameraPageContent.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "platform/Published.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/qt/HomeCameraPage.hpp"

namespace tarnwick {
namespace {

using testing::en;
using testing::homeText;
using P = CameraPageState::Case;
using A = CameraActivationState::Case;

// The expected order of precedence is the activation first, then the session, then the iMac's
// report. A row number printed with a mismatch points back into the table.
TEST(CameraPageContent, StateFollowsTheActivationThenTheIMac) {
    struct Case {
        CameraActivationState activation;
        bool session;
        std::optional<IMacCameraState> iMac;
        CameraPageState expected;
    };
    // Rows set the later inputs against the earlier ones on purpose. With the activation
    // unavailable, an iMac that allows its camera still gives off; with the activation on and no
    // session, a refusal still gives noIMac, so the refusal counts only once a session is there.
    // No report and notAsked both give ready, so a silent iMac does not hold the page back.
    const Case cases[] = {
        {CameraActivationState::failed(CameraInstallFailure::stopped), true, std::nullopt,
         CameraPageState::failed(CameraInstallFailure::stopped)},
        {CameraActivationState::servedByOtherCopy("/usr/bin/tarnwick"), true, IMacCameraState::allowed,
         CameraPageState::failed(CameraInstallFailure::otherCopy, "/usr/bin/tarnwick")},
        {CameraActivationState::of(A::unavailable), true, IMacCameraState::allowed, CameraPageState::of(P::off)},
        {CameraActivationState::of(A::notInstalled), true, std::nullopt, CameraPageState::of(P::off)},
        {CameraActivationState::of(A::notInApplications), true, std::nullopt, CameraPageState::of(P::notInApplications)},
        {CameraActivationState::of(A::waitingForApproval), true, std::nullopt,
         CameraPageState::of(P::extensionNotAllowed)},
        {CameraActivationState::of(A::on), false, IMacCameraState::refused, CameraPageState::of(P::noIMac)},
        {CameraActivationState::of(A::on), true, std::nullopt, CameraPageState::of(P::ready)},
        {CameraActivationState::of(A::on), true, IMacCameraState::notAsked, CameraPageState::of(P::ready)},
        {CameraActivationState::of(A::on), true, IMacCameraState::refused, CameraPageState::of(P::iMacDenied)},
        {CameraActivationState::of(A::on), true, IMacCameraState::noCamera, CameraPageState::of(P::noIMacCamera)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cameraPageState(cases[i].activation, cases[i].session, cases[i].iMac), cases[i].expected) << i;
}

// Being installed changes one thing in the off state, whether the switch is offered. The note
// stays, and the switch reads off in both rounds.
TEST(CameraPageContent, OffHasOnlyItsNote) {
    for (const bool installed : {false, true}) {
        // The last two arguments say whether the extension is installed and whether the warning
        // may offer to show the matter on the iMac. The second is held at true here, and still no
        // error line appears.
        const auto c = CameraPageContent::build(CameraPageState::of(P::off), en, installed, true);
        EXPECT_EQ(c.offNote, homeText("sender.camera.off_note"));
        EXPECT_FALSE(c.error);
        EXPECT_FALSE(c.details);
        EXPECT_FALSE(c.switchOn);
        EXPECT_EQ(c.showsSwitch, installed);
    }
}

// Each row gives a state with the status line, dot and warning it must produce. The state is built
// directly, without cameraPageState, so a failure here lies in the texts and flags and not in how
// the state was worked out.
TEST(CameraPageContent, EachStatesStatusDotNoteAndWarning) {
    using Dot = CameraPageContent::Dot;
    struct Case {
        CameraPageState state;
        bool showOnIMac;
        std::string status;
        Dot dot;
        // connectNote says only whether the note is there; its wording is not compared. switchOn
        // is the position the switch would have, which is kept apart from whether it is shown.
        bool connectNote, switchOn;
        // An empty optional stands for no warning line. The three strings of a line are its lead,
        // its text and its button's label; an empty label is what iMacDenied expects when
        // showOnIMac is false.
        std::optional<CameraPageContent::ErrorLine> error;
    };
    // One status text serves several causes: two install failures, the refusal by the iMac and the
    // app standing outside the applications folder. Those rows differ in their warning line
    // instead.
    const std::string setup = homeText("sender.camera.status_needs_setup");
    const Case cases[] = {
        {CameraPageState::inUse(""), true, homeText("sender.camera.status_in_use", {{"app", ""}}), Dot::ok, false, true, {}},
        {CameraPageState::failed(CameraInstallFailure::thisCopy), true, setup, Dot::amber, false, false,
         CameraPageContent::ErrorLine{homeText("sender.camera.failed_lead"), homeText("sender.camera.failed_this_copy"),
                                      homeText("sender.camera.get_tarnwick")}},
        {CameraPageState::failed(CameraInstallFailure::needsPermission), true, setup, Dot::amber, false, false,
         CameraPageContent::ErrorLine{homeText("sender.camera.failed_lead"), homeText("sender.camera.failed_permission"),
                                      homeText("sender.camera.try_again")}},
        {CameraPageState::failed(CameraInstallFailure::otherCopy, "/usr/bin/tarnwick"), true,
         homeText("sender.camera.status_other_copy"), Dot::amber, false, false,
         CameraPageContent::ErrorLine{homeText("sender.camera.other_copy_lead"),
                                      homeText("sender.camera.other_copy_text", {{"path", "/usr/bin/tarnwick"}}),
                                      homeText("sender.camera.try_again")}},
        {CameraPageState::failed(CameraInstallFailure::otherCopy), true, homeText("sender.camera.status_other_copy"),
         Dot::amber, false, false,
         CameraPageContent::ErrorLine{homeText("sender.camera.other_copy_lead"), homeText("sender.camera.other_copy_unknown"),
                                      homeText("sender.camera.try_again")}},
        // Ended while on: still on by the person's choice, so the switch can turn it off.
        {CameraPageState::failed(CameraInstallFailure::notRunning), true, homeText("sender.camera.status_not_running"),
         Dot::amber, false, true,
         CameraPageContent::ErrorLine{homeText("sender.camera.not_running_lead"), homeText("sender.camera.not_running_text"),
                                      homeText("sender.camera.try_again")}},
        {CameraPageState::of(P::ready), true, homeText("sender.camera.status_ready"), Dot::ok, false, true, {}},
        {CameraPageState::of(P::noIMac), true, homeText("sender.camera.status_unavailable"), Dot::ring, true, true, {}},
        {CameraPageState::of(P::noIMacCamera), true, homeText("sender.camera.status_unavailable"), Dot::ring, false, true, {}},
        {CameraPageState::of(P::iMacDenied), false, setup, Dot::amber, false, true,
         CameraPageContent::ErrorLine{homeText("sender.camera.imac_denied_lead"), homeText("sender.camera.imac_denied_text"), ""}},
        {CameraPageState::of(P::iMacDenied), true, setup, Dot::amber, false, true,
         CameraPageContent::ErrorLine{homeText("sender.camera.imac_denied_lead"), homeText("sender.camera.imac_denied_text"),
                                      homeText("sender.camera.show_on_imac")}},
        {CameraPageState::of(P::notInApplications), true, setup, Dot::amber, false, true,
         CameraPageContent::ErrorLine{homeText("sender.camera.applications_lead"), homeText("sender.camera.applications_text"),
                                      homeText("sender.camera.move_to_applications")}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Installed is false for the whole table, so showsSwitch must be false even in rows where
        // switchOn is true, such as ready. That proves the two flags are independent of each
        // other.
        const auto content = CameraPageContent::build(c.state, en, false, c.showOnIMac);
        // The checks below read through details, so a state without them has to end the test here
        // instead of dereferencing an empty optional.
        ASSERT_TRUE(content.details) << i;
        EXPECT_FALSE(content.offNote) << i;
        EXPECT_FALSE(content.showsSwitch) << "not installed hides the switch " << i;
        EXPECT_EQ(content.details->statusText, c.status) << i;
        EXPECT_EQ(content.details->dot, c.dot) << i;
        EXPECT_EQ(content.details->connectNote.has_value(), c.connectNote) << i;
        EXPECT_EQ(content.switchOn, c.switchOn) << i;
        // The whole optional is compared: a row with {} fails if a warning appears, and a row with
        // a line fails if its lead, text or button label differs.
        EXPECT_EQ(content.error, c.error) << i;
    }
    // The table takes its expected texts from homeText as well, and its in-use row passes an empty
    // app name. These two checks make sure that a given name and a given path really end up in the
    // finished sentence.
    EXPECT_NE(homeText("sender.camera.status_in_use", {{"app", "Cheese"}}).find("Cheese"), std::string::npos);
    EXPECT_NE(homeText("sender.camera.other_copy_text", {{"path", "/usr/bin/tarnwick"}}).find("/usr/bin/tarnwick"),
              std::string::npos);
}

// Drives a real page from values the test can change. The feed's closures hold this, so the
// fixture must stay where it was built. The page is declared last and is therefore destroyed
// first, while the values its closures read still exist.
struct CameraPageFixture {
    CameraActivationState activation = CameraActivationState::of(A::unavailable);
    std::vector<std::string> calls;
    // The callback the page handed to watch. Tests change activation and then call this, as a real
    // source would report a change; calling it before the page has subscribed would throw, since
    // the function would be empty.
    std::function<void()> changed;
    std::unique_ptr<HomeCameraPage> page;
    CameraPageFixture() {
        testing::ensureHomeQtApplication();
        HomeCameraPageFeed feed;
        // Worked out anew at each call, from the activation of that moment. The session is fixed
        // as present and the iMac as silent, so A::on gives ready and A::waitingForApproval gives
        // extensionNotAllowed.
        feed.state = [this] { return cameraPageState(activation, true, std::nullopt); };
        feed.language = [] { return en; };
        // Only unavailable counts as not installed here; so notInstalled, which is also an off
        // state, does bring the switch.
        feed.extensionInstalled = [this] { return activation.state != A::unavailable; };
        feed.showOnIMac = [] { return false; };
        // Actions only leave a word in calls, so a test can check both which one ran and in what
        // order.
        feed.switchAction = [this](bool on) { calls.push_back(on ? "activate" : "deactivate"); };
        feed.errorAction = [this] { calls.push_back("next"); };
        feed.refresh = [this] { calls.push_back("refresh"); };
        // There is no subscription to keep alive, so null goes back as the token; the callback
        // itself is kept in the fixture.
        feed.watch = [this](std::function<void()> c) -> std::shared_ptr<void> {
            changed = std::move(c);
            return nullptr;
        };
        page = std::make_unique<HomeCameraPage>(std::move(feed));
        page->resize(640, 480);
    }
};

// Both activations give the same off state, so the switch appears solely because
// extensionInstalled turns from false to true.
TEST(HomeCameraPage, UnavailableShowsTheOffNoteWithoutASwitchAndNotInstalledTurnsOn) {
    CameraPageFixture f;
    f.page->show();
    // The whole list is compared, so building the page must not have asked for anything and
    // showing it must ask exactly once.
    EXPECT_EQ(f.calls, std::vector<std::string>{"refresh"}) << "appearing asks for the state";
    EXPECT_TRUE(f.page->findChild<QWidget*>("home.camera.offNote"));
    EXPECT_FALSE(f.page->findChild<SpringSwitch*>("home.camera.switch"));
    f.activation = CameraActivationState::of(A::notInstalled);
    f.changed();
    // The page does not read its feed inside changed(); events have to run before the switch can
    // be looked for.
    QApplication::processEvents();
    auto* toggle = f.page->findChild<SpringSwitch*>("home.camera.switch");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isOn());
    // The handler is called directly, without a click, so what is tested is the page's wiring from
    // the switch to switchAction. An empty handler has to stop the test before the call.
    ASSERT_TRUE(toggle->onToggle);
    toggle->onToggle(true);
    EXPECT_EQ(f.calls.back(), "activate");
}

// Published values are told before they are stored: a page reading at once
// would show the value before the change.
TEST(HomeCameraPage, APublishedChangeIsReadOnceItIsStored) {
    // This test builds its own feed around a Published value, because the fixture's changed() is
    // called after the new value is in place and could not show the difference in timing.
    testing::ensureHomeQtApplication();
    Published<bool> installed(false);
    // The closure holds a reference to installed, and copies of it go into the feed. installed is
    // declared before the page and so outlives it.
    auto activation = [&installed] {
        return CameraActivationState::of(installed.get() ? A::notInstalled : A::unavailable);
    };
    HomeCameraPageFeed feed;
    feed.state = [activation] { return cameraPageState(activation(), true, std::nullopt); };
    feed.language = [] { return en; };
    feed.extensionInstalled = [&installed] { return installed.get(); };
    feed.showOnIMac = [] { return false; };
    feed.watch = [&installed](std::function<void()> c) -> std::shared_ptr<void> {
        // The subscription lives as long as the token the page receives. As a shared_ptr<void> it
        // still ends correctly, because the pointer remembers the type it was made with.
        return std::make_shared<Subscription>(installed.subscribe([c](bool) { c(); }));
    };
    HomeCameraPage page(std::move(feed));
    page.resize(640, 480);
    page.show();
    ASSERT_FALSE(page.findChild<QWidget*>("home.camera.switch"));
    // During this call the subscriber runs while get() still answers false, which would again give
    // unavailable and no switch. Read later, get() answers true, and the activation becomes
    // notInstalled with a switch to show.
    installed.set(true);
    QApplication::processEvents();  // the read on the next turn
    QApplication::processEvents();  // the new content shows on the turn after
    auto* toggle = page.findChild<QWidget*>("home.camera.switch");
    ASSERT_TRUE(toggle) << "the page shows the stored value";
    // Existing is not enough: new content may be in the tree while still hidden. isVisibleTo asks
    // whether it would show within the page, whatever the state of the window.
    EXPECT_TRUE(toggle->isVisibleTo(&page));
}

// Waiting for approval becomes extensionNotAllowed, a state with details and a warning. The change
// is reported before the page is first shown, so the page must already be subscribed once it is
// built.
TEST(HomeCameraPage, TheWarningLinesButtonTakesTheNextStep) {
    CameraPageFixture f;
    f.activation = CameraActivationState::of(A::waitingForApproval);
    f.changed();
    QApplication::processEvents();
    auto* hint = f.page->findChild<HintLine*>("home.camera.error");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(f.page->findChild<QWidget*>("home.camera.details"));
    f.page->show();
    // The off note's widget may still be in the tree after the change, so the test asks about its
    // visibility and accepts finding none at all.
    for (QWidget* note : f.page->findChildren<QWidget*>("home.camera.offNote"))
        EXPECT_FALSE(note->isVisibleTo(f.page.get())) << "the off state's content is gone";
    KitButton* button = nullptr;  // the kit's widgets carry no meta-object of their own
    // findChildren tells classes apart by their meta-object, so it could not single out a
    // KitButton. Walking all widgets with dynamic_cast uses the C++ type instead, and the first
    // match is kept.
    for (QWidget* w : hint->findChildren<QWidget*>())
        if (!button) button = dynamic_cast<KitButton*>(w);
    ASSERT_TRUE(button);
    // A click is a press and a release at the same point inside the button. The last button
    // argument is the set held after the event: left for the press, none for the release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    // sendEvent delivers at once, so the action has already been recorded when this line runs.
    // Only the last entry matters, since showing the page has added its refresh before it.
    EXPECT_EQ(f.calls.back(), "next");
}

// The heading arrives first and the block under it next; a later change keeps
// the heading in place and only a block of another kind arrives.
TEST(HomeCameraPage, TheHeadingArrivesFirstAndANewKindOfBlockArrivesLater) {
    CameraPageFixture f;
    // Time moves only through advance(), so each opacity below belongs to an exact moment and does
    // not depend on how fast the test runs.
    auto clock = std::make_shared<ManualMotionClock>(1000);
    MotionWindow::Sources sources;
    sources.clock = clock;
    sources.appearance = [] { return std::optional(KitAppearance::light); };
    sources.reduceMotion = [] { return false; };
    // The page goes into the window, so the fixture gives it up and must not delete it too. The
    // feed still reads the fixture's activation, and f stays in place until after the window has
    // been destroyed.
    auto* page = f.page.release();
    MotionWindow window(page, sources);
    window.resize(640, 480);
    window.show();
    QApplication::processEvents();
    // The change is read on the next turn and its content shown on the one after.
    auto settle = [] {
        // One turn more than the two that a change needs.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    // Gathers the arriving blocks that are visible in the page, from top to bottom. The tree's own
    // order need not match the layout, so they are sorted by the height of their top left corner
    // in the window.
    auto arrivals = [page] {
        std::vector<ArriveView*> out;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (auto* a = dynamic_cast<ArriveView*>(w); a && a->isVisibleTo(page)) out.push_back(a);
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->mapTo(b->window(), QPoint()).y() <
                                                                          b->mapTo(b->window(), QPoint()).y(); });
        return out;
    };
    auto shown = arrivals();
    ASSERT_EQ(shown.size(), 2u) << "the heading and the off note";
    // At 40 the heading has begun to fade in and the note has not, which shows the stagger between
    // them. The further 2000 is ample for the note to reach full opacity.
    clock->advance(40);
    EXPECT_GT(shown[0]->currentPose().opacity, 0.0);
    EXPECT_EQ(shown[1]->currentPose().opacity, 0.0) << "the note waits its turn";
    clock->advance(2000);
    EXPECT_DOUBLE_EQ(shown[1]->currentPose().opacity, 1.0);

    f.activation = CameraActivationState::of(A::notInstalled);  // the off note again, now with a switch
    f.changed();
    settle();
    // An empty list means that neither the heading nor the note sits in a visible ArriveView any
    // more, although both are still on the page.
    EXPECT_TRUE(arrivals().empty()) << "nothing arrives again";
    f.activation = CameraActivationState::of(A::waitingForApproval);  // the details take the note's place
    f.changed();
    settle();
    shown = arrivals();
    ASSERT_EQ(shown.size(), 1u);
    // The single arrival has to hold the details; the heading above them must not arrive a second
    // time.
    EXPECT_TRUE(shown[0]->findChild<QWidget*>("home.camera.details"));
    clock->advance(2000);
    EXPECT_DOUBLE_EQ(shown[0]->currentPose().opacity, 1.0);

    // Another status in the same details: nothing arrives, the words swap to it.
    auto words = [page] {
        // Returns the first visible status text, or null when there is none. The cast on the last
        // return gives both returns the same type, which the lambda needs to deduce its own.
        for (QWidget* w : page->findChildren<QWidget*>("home.camera.status.text"))
            if (auto* t = dynamic_cast<TextSwapView*>(w); t && t->isVisibleTo(page)) return t;
        return static_cast<TextSwapView*>(nullptr);
    };
    ASSERT_NE(words(), nullptr);
    // The text is copied before the change. The widget is looked up again afterwards, so the test
    // does not depend on its being the same one.
    const QString before = words()->text();
    f.activation = CameraActivationState::of(A::on);
    f.changed();
    settle();
    EXPECT_TRUE(arrivals().empty());
    ASSERT_NE(words(), nullptr);
    // On, with a session and no report, is ready. The expected text is built from the model with
    // the same flags the fixture's feed gives, so page and model are held to each other.
    const auto ready = CameraPageContent::build(CameraPageState::of(P::ready), en, true, false);
    ASSERT_TRUE(ready.details);
    EXPECT_EQ(words()->text().toStdString(), ready.details->statusText);
    EXPECT_NE(words()->text(), before);
}

// Draws the page once in each appearance. A new fixture is needed per round, because its page is
// handed over to that round's window.
TEST(HomeCameraPage, PicturesInLightAndDark) {
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        CameraPageFixture f;
        f.activation = CameraActivationState::of(A::waitingForApproval);
        f.changed();
        MotionWindow::Sources sources;
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        // With motion reduced and arrivals switched off, the content stands in its final place at
        // once; the clock is never advanced, so a block still fading in would be missing from the
        // picture.
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        MotionWindow window(f.page.release(), sources);
        window.resize(640, 480);
        window.show();
        QApplication::processEvents();
        const bool dark = appearance == KitAppearance::dark;
        const QImage image = window.grab().toImage();
        // Samples a point near the lower left corner, where only the ground is drawn. Grey runs
        // from 0 to 255, so below 128 counts as dark. The height comes from the image, since a
        // scaled screen gives more pixels than the window's 480.
        EXPECT_EQ(qGray(image.pixel(5, image.height() - 5)) < 128, dark) << "the page's ground";
        const std::filesystem::path folder = testing::testArtifacts("home");
        std::filesystem::create_directories(folder);
        image.save(QString::fromStdString((folder / (dark ? "camera-dark.png" : "camera-light.png")).string()));
    }
}

}  // namespace
}  // namespace tarnwick
