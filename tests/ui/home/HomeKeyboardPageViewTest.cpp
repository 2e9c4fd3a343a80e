// The keyboard page offscreen over a feed of its own: the paused instant
// pointer's pill and hint, the slider's writes and its disabled state while
// not connected, the sharing choice and the permission hints it brings, the
// follow row and the notice's place, updates in place that keep the slider,
// and pictures of the page in light and dark.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/HomeKeyboardPage.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "platform/Published.hpp"
#include "tests/ui/home/HomeText.hpp"
#include "ui/home/qt/HomeKeyboardShare.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

using testing::homeQText;
using Device = PointerHomeNudge::Device;

// The widget of that type (and name, when given): the kit's widgets carry no
// meta-object of their own, so Qt's own search cannot tell them apart.
template <typename T>
T* find(const QWidget* root, const char* name = nullptr) {
    // Looks through the descendants at any depth, not at root itself, and returns the first match.
    // Without a name that is the first widget of the type, so a search for a button should start
    // from the line that holds it.
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w); t && (!name || w->objectName() == name)) return t;
    return nullptr;
}

bool showsText(const QWidget* root, const QString& text) {
    // Visibility is asked relative to root because most pages here are never shown on screen,
    // where isVisible would be false for their children. The text has to match as a whole.
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* kit = dynamic_cast<KitText*>(w); kit && kit->isVisibleTo(root) && kit->text() == text) return true;
    return false;
}

// A session the page reads, and what the page asked of it.
struct Feed {
    HomeKeyboardLive live;
    // Filled in by watch when a page is built on this feed, and empty until then, so publish needs
    // a page first.
    std::function<void()> changed;
    std::vector<InputControlRole> roles;
    std::vector<double> gains;
    std::vector<bool> larger;
    std::vector<std::string> swipes;
    std::vector<TarnPermission> openedOnIMac;
    int displays = 0, helps = 0;
    bool displaysOpen = true;  // what the display settings answer

    Feed() {
        // The five mouse values offer both the speed and the instant pointer at gain 1, with the
        // instant pointer paused. Tests that need another situation replace them before they build
        // the page.
        live.isConnected = true;
        live.role = InputControlRole::off;
        live.mouse = {true, true, 1, true, true};
    }

    // The callbacks point to this Feed, so it must stay in place and outlive the page. The tests
    // declare the feed before the page, which destroys the page first.
    HomeKeyboardPageFeed make() {
        HomeKeyboardPageFeed f;
        // Hands out a copy of the current state, so a test can edit live freely and the page
        // notices nothing until it reads again.
        f.live = [this] { return live; };
        f.setRole = [this](InputControlRole role) { roles.push_back(role); };
        f.setSwipeKey = [this](const std::string& tag) { swipes.push_back(tag); };
        f.setMouseGain = [this](double gain) { gains.push_back(gain); };
        f.setLargeCursor = [this](bool on) { larger.push_back(on); };
        f.openOnIMac = [this](TarnPermission p) { openedOnIMac.push_back(p); };
        f.openDisplaysSettings = [this](std::function<void(bool)> opened) {
            ++displays;
            // The answer comes within the call itself, so a test can look at its effect right
            // after the click.
            if (opened) opened(displaysOpen);
        };
        f.openPointerHomeHelp = [this] { ++helps; };
        f.watch = [this](std::function<void()> tell) {
            // There is one slot: a second page on the same feed takes the place of the first. The
            // returned handle is null and ends nothing when released, so changed must not be
            // called once its page is gone.
            changed = std::move(tell);
            return std::shared_ptr<void>();
        };
        return f;
    }
    // The session published a change: the page reads it after the event loop's turn.
    void publish(HomeKeyboardPage& page) {
        // The page does not read during this call but later from the event loop, hence the wait
        // that follows.
        changed();
        // The wait ends when the page's facts equal those worked out from live without a
        // presentation. A feed whose live callback was replaced may never reach that. ASSERT_TRUE
        // leaves only this helper on failure, and the test goes on.
        ASSERT_TRUE(testing::processHomeEventsUntil([&] { return page.facts() == homeKeyboardFacts(live, nullptr); }));
        // One more turn lets events still queued run before the test searches for widgets.
        QApplication::processEvents();
    }
};

// Attention, onIMac and canOpenOnIMac together are what give the hint a button. The id returns as
// the end of the hint's object name, home.keyboard.check.receiverAccessibility.
ConfigurationCheck iMacAccessibility() {
    ConfigurationCheck check;
    check.id = "receiverAccessibility";
    check.titleKey = "sender.permission.accessibility.title";
    check.detailKey = "sender.permission.accessibility.detail";
    check.state = ConfigurationCheckState::attention;
    check.permission = TarnPermission::accessibility;
    check.onIMac = true;
    check.canOpenOnIMac = true;
    check.values = {{"brand", "Tarnwick"}};
    return check;
}

TEST(HomeKeyboardPageView, APausedInstantPointerShowsThePillAndItsHint) {
    testing::ensureHomeQtApplication();
    Feed feed;
    HomeKeyboardPage page(feed.make());
    EXPECT_NE(find<KeyboardMouseSlider>(&page, "home.keyboard.speed"), nullptr);
    EXPECT_NE(find<QWidget>(&page, "home.keyboard.instant.paused"), nullptr);
    // The pill stands in the switch's place: while paused there is nothing to turn on or off here.
    EXPECT_EQ(find<SpringSwitch>(&page, "home.keyboard.instant.switch"), nullptr);
    auto* hint = find<HintLine>(&page, "home.keyboard.instant.pausedHint");
    ASSERT_NE(hint, nullptr);
    auto* open = find<KitButton>(hint);
    ASSERT_NE(open, nullptr);
    auto* note = find<QWidget>(&page, "home.keyboard.instant.arrangeNote");
    ASSERT_NE(note, nullptr);
    testing::clickWidget(open);
    EXPECT_EQ(feed.displays, 1);
    // isHidden reports the note's own state. isVisible would be false in any case, since the page
    // was not shown.
    EXPECT_TRUE(note->isHidden()) << "the display settings opened";
    // A desktop without display settings: the page says how to arrange the displays instead.
    feed.displaysOpen = false;
    testing::clickWidget(open);
    EXPECT_EQ(feed.displays, 2);
    EXPECT_FALSE(note->isHidden());
}

TEST(HomeKeyboardPageView, TheSliderWritesGainsAndRestsWhileNotConnected) {
    testing::ensureHomeQtApplication();
    Feed feed;
    // Speed only, at the fast end: gain 2 is position 1.
    feed.live.mouse = {true, false, 2, false, false};
    HomeKeyboardPage page(feed.make());
    auto* slider = find<KeyboardMouseSlider>(&page, "home.keyboard.speed");
    ASSERT_NE(slider, nullptr);
    EXPECT_DOUBLE_EQ(slider->position(), 1);
    EXPECT_TRUE(slider->isEnabled());
    // The slider counts in thousandths, so 250 is position 0.25 and gain 0.5, and 750 is position
    // 0.75 and gain 1.414.
    slider->setSliderPosition(250);
    slider->setSliderPosition(750);
    ASSERT_EQ(feed.gains.size(), 2u);
    EXPECT_NEAR(feed.gains[0], 0.5, 1e-9);
    EXPECT_NEAR(feed.gains[1], 1.414, 1e-3);

    // The gain moves in place: the same slider, never rebuilt under a drag.
    feed.live.mouse.gain = 0.25;
    // The feed merely records what is written, so the session's gain changes only because the test
    // sets it. 0.25 is the slow end, position 0.
    feed.publish(page);
    EXPECT_EQ(find<KeyboardMouseSlider>(&page, "home.keyboard.speed"), slider);
    EXPECT_DOUBLE_EQ(slider->position(), 0);

    feed.live.isConnected = false;  // the notes change: the rows are built again
    feed.publish(page);
    // The rebuild may have deleted the old slider, so the pointer has to be fetched again before
    // it is used.
    slider = find<KeyboardMouseSlider>(&page, "home.keyboard.speed");
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(showsText(&page, homeQText("sender.home.mouse_speed_disconnected")));
    EXPECT_TRUE(showsText(&page, homeQText("sender.v4.apply_on_connect")));
    // A call from code still moves a disabled slider, as being disabled holds back only mouse and
    // keyboard input. The page must therefore keep the write back itself.
    slider->setSliderPosition(500);
    // The count of 2 also covers the published gain and the rebuild: moving the slider to follow
    // the session must not be written back as if the person had moved it.
    EXPECT_EQ(feed.gains.size(), 2u) << "a disabled slider writes nothing";
}

TEST(HomeKeyboardPageView, SharingTheIMacsKeyboardBringsItsPermissionHints) {
    testing::ensureHomeQtApplication();
    Feed feed;
    // The check is there from the start while the role is off, so the missing hint below is due to
    // the role.
    feed.live.checks = {iMacAccessibility()};
    HomeKeyboardPage page(feed.make());
    auto* off = find<KeyboardShareRow>(&page, "home.keyboard.share.off");
    auto* iMac = find<KeyboardShareRow>(&page, "home.keyboard.share.receiverMaster");
    ASSERT_TRUE(off && iMac);
    EXPECT_TRUE(off->radio()->isChecked());
    EXPECT_EQ(find<HintLine>(&page, "home.keyboard.check.receiverAccessibility"), nullptr);
    EXPECT_FALSE(showsText(&page, homeQText("sender.home.devices_keyboard_note")));
    // The click asks for the role and changes nothing in the session; the feed records the
    // request, and the page follows once the new role is published below.
    testing::clickWidget(iMac);
    EXPECT_EQ(feed.roles, (std::vector<InputControlRole>{InputControlRole::receiverMaster}));

    feed.live.role = InputControlRole::receiverMaster;
    feed.publish(page);
    // Fetched again, because the page may have built its rows anew for the changed role.
    iMac = find<KeyboardShareRow>(&page, "home.keyboard.share.receiverMaster");
    ASSERT_NE(iMac, nullptr);
    EXPECT_TRUE(iMac->radio()->isChecked());
    EXPECT_TRUE(showsText(&page, homeQText("sender.home.devices_keyboard_note")));
    auto* hint = find<HintLine>(&page, "home.keyboard.check.receiverAccessibility");
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(find<KitButton>(hint), nullptr);
    testing::clickWidget(find<KitButton>(hint));
    EXPECT_EQ(feed.openedOnIMac, (std::vector<TarnPermission>{TarnPermission::accessibility}));

    // A stored senderMaster shows the "none" choice, and no hints.
    feed.live.role = InputControlRole::senderMaster;
    feed.publish(page);
    EXPECT_TRUE(find<KeyboardShareRow>(&page, "home.keyboard.share.off")->radio()->isChecked());
    EXPECT_EQ(find<HintLine>(&page, "home.keyboard.check.receiverAccessibility"), nullptr);
}

TEST(HomeKeyboardPageView, TheDeviceRowTheFollowRowAndTheNoticesPlace) {
    testing::ensureHomeQtApplication();
    Feed feed;
    feed.live.nudgeDevice = Device::mouse;
    std::vector<std::pair<Device, bool>> notices;
    // The page calls this to obtain the notice widget and takes it in as a child, which is how the
    // search on the page finds it. The bool tells whether the notice goes with a follow row.
    auto notice = [&](Device device, bool pairs, std::function<void()> help) -> QWidget* {
        notices.emplace_back(device, pairs);
        auto* row = new QLabel("notice");
        row->setObjectName("test.notice");
        help();
        return row;
    };
    {
        // The inner block destroys this page before the next one is built on the same feed, whose
        // single callback slot then belongs to the second page.
        HomeKeyboardPage page(feed.make(), notice);
        EXPECT_NE(find<QWidget>(&page, "home.keyboard.notice"), nullptr);
        EXPECT_NE(find<QWidget>(&page, "test.notice"), nullptr);
        EXPECT_EQ(notices, (std::vector<std::pair<Device, bool>>{{Device::mouse, false}}));
        EXPECT_EQ(feed.helps, 1);
        EXPECT_NE(find<QWidget>(&page, "home.keyboard.device"), nullptr);
        EXPECT_TRUE(showsText(&page, homeQText("sender.home.device_mouse")));
        auto* how = find<QWidget>(&page, "home.keyboard.device.how");
        ASSERT_NE(how, nullptr);
        EXPECT_EQ(find<QWidget>(&page, "trackpadFollow.row"), nullptr);
    }
    // While the device may move, the follow row stands in the device row's place.
    feed.live.follow = TrackpadFollowFacts{TrackpadFollowState::onIMac, true, Device::trackpad};
    HomeKeyboardPage page(feed.make(), notice);
    EXPECT_NE(find<QWidget>(&page, "trackpadFollow.row"), nullptr);
    EXPECT_EQ(find<QWidget>(&page, "home.keyboard.device"), nullptr);
    // The notice still names the nudge's mouse, not the trackpad of the follow facts, and the flag
    // is now true because the follow row is shown.
    EXPECT_EQ(notices.back(), (std::pair<Device, bool>{Device::mouse, true}));
    // Without a device on the iMac there is no notice.
    feed.live.nudgeDevice.reset();
    feed.publish(page);
    EXPECT_EQ(find<QWidget>(&page, "home.keyboard.notice"), nullptr);
}

TEST(HomeKeyboardPageView, ThePointerAndDesktopChoicesWriteBack) {
    testing::ensureHomeQtApplication();
    Feed feed;
    std::vector<PointerSmoothing> smoothings;
    auto f = feed.make();
    // Added here because Feed::make leaves this callback empty. The box itself is still absent at
    // first, as it depends on supportsSmoothing.
    f.setSmoothing = [&](PointerSmoothing s) { smoothings.push_back(s); };
    HomeKeyboardPage page(std::move(f));
    EXPECT_EQ(find<QComboBox>(&page, "home.keyboard.smoothing"), nullptr);
    auto* larger = find<SpringSwitch>(&page, "home.keyboard.largerPointer");
    ASSERT_NE(larger, nullptr);
    testing::clickWidget(larger);
    EXPECT_EQ(feed.larger, (std::vector<bool>{true}));
    auto* swipe = find<QComboBox>(&page, "home.keyboard.swipeKey");
    ASSERT_NE(swipe, nullptr);
    EXPECT_EQ(swipe->currentIndex(), 0);
    EXPECT_EQ(swipe->itemText(0), "Alt");
    EXPECT_EQ(swipe->itemText(1), "Ctrl");
    EXPECT_EQ(swipe->itemText(2), "Super");
    // Emits the signal that Qt sends for a choice made by the person, without changing the current
    // index. Index 2 is the third swipe key, whose cap is Super and whose stored tag is command.
    swipe->activated(2);
    EXPECT_EQ(feed.swipes, (std::vector<std::string>{"command"}));

    feed.live.supportsSmoothing = true;
    feed.live.smoothing = PointerSmoothing::more;
    feed.live.largeCursor = true;
    feed.publish(page);
    auto* smoothing = find<QComboBox>(&page, "home.keyboard.smoothing");
    ASSERT_NE(smoothing, nullptr);
    // The entries follow the order of the smoothing values: more is at index 2, and on, picked
    // next, at index 1.
    EXPECT_EQ(smoothing->currentIndex(), 2);
    smoothing->activated(1);
    EXPECT_EQ(smoothings, (std::vector<PointerSmoothing>{PointerSmoothing::on}));
    EXPECT_TRUE(find<SpringSwitch>(&page, "home.keyboard.largerPointer")->isOn());
}

TEST(HomeKeyboardPageView, ReadsAPublishedValueOnceItIsStored) {
    // A published value tells its subscribers before it holds the new value:
    // a page that read at once would keep showing the old gain.
    testing::ensureHomeQtApplication();
    Feed feed;
    feed.live.mouse = {true, false, 1, false, false};
    Published<double> gain{1.0};
    auto f = feed.make();
    // Reads the gain from the published value at the time of the call and the rest from the feed,
    // so the moment of reading decides which gain the page gets.
    f.live = [&] {
        HomeKeyboardLive live = feed.live;
        live.mouse.gain = gain.get();
        return live;
    };
    f.watch = [&](std::function<void()> tell) {
        // The subscription lives in the handle the page receives and ends when that is released.
        // gain is declared before the page, so it is still there at that point.
        auto subscription = std::make_shared<Subscription>(gain.subscribe([tell](const double&) { tell(); }));
        return std::shared_ptr<void>(subscription);
    };
    HomeKeyboardPage page(std::move(f));
    // During this call the page is told while gain still holds 1. Reading right then would leave
    // the slider at 0.5, the position of gain 1.
    gain.set(2.0);
    // Waits for the deferred read instead of using publish, which compares with feed.live, whose
    // gain stays at 1.
    EXPECT_TRUE(testing::processHomeEventsUntil([&] { return page.facts().mouse.gain == 2.0; }));
    EXPECT_DOUBLE_EQ(find<KeyboardMouseSlider>(&page, "home.keyboard.speed")->position(), 1);
}

TEST(HomeKeyboardPageView, PicturesInLightAndDark) {
    testing::ensureHomeQtApplication();
    for (const auto appearance : {KitAppearance::light, KitAppearance::dark}) {
        // A new feed for each appearance, declared before the window so that it outlives the page
        // inside.
        Feed feed;
        feed.live.role = InputControlRole::receiverMaster;
        feed.live.supportsSmoothing = true;
        feed.live.checks = {iMacAccessibility()};
        MotionWindow::Sources sources;
        // The clock stands still at 1000, motion is reduced and the arrival is off, so the picture
        // does not depend on how fast the test runs.
        sources.clock = std::make_shared<ManualMotionClock>(1000);
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return true; };
        sources.arriveEnabled = false;
        MotionWindow window(new HomeKeyboardPage(feed.make()), sources);
        window.resize(720, 1180);
        window.show();
        // Lets the layout and the first painting happen before the window is grabbed.
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const bool dark = appearance == KitAppearance::dark;
        const std::filesystem::path folder = testing::testArtifacts("home");
        // Saving an image does not create missing folders, so they are made first.
        std::filesystem::create_directories(folder);
        image.save(QString::fromStdString((folder / (dark ? "keyboard-dark.png" : "keyboard-light.png")).string()));
        // Samples a point 5 pixels from the left and bottom edges, expected to show plain
        // background. A grey value below 128 counts as dark, and that must hold in the dark
        // appearance and fail in the light one.
        EXPECT_EQ(qGray(image.pixel(5, image.height() - 5)) < 128, dark) << "the page's ground";
    }
}

}  // namespace
}  // namespace tarnwick
