// The trackpad page drawn offscreen on a manual clock: each stage's texts,
// drawing size, rows, pills and buttons; the other way's link; the ghost
// button refusing clicks while the device arrives; light and dark pictures
// kept as PNGs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/setup/ManualAfterQueue.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupTrackpadArt.hpp"
#include "ui/setup/qt/SetupTrackpadPage.hpp"

namespace tarnwick {
namespace {

using testing::processEvents;

using Method = PointerHomeNudge::ConnectionMethod;
using Device = PointerHomeNudge::Device;

// Builds the real page in an offscreen window and checks the widgets it lays out, found by object
// name and told apart by the text key each carries. Two separate clocks drive it: the queue runs
// the motion between stages, and the motion clock runs the floating of the drawing. After moving
// the queue a test calls applyPoses itself to bring the widgets up to that time. Clicks are
// counted by callbacks, and each window can be saved as a picture.
std::string english(const std::string& key, const LocalizationArguments& args) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

using Queue = tarnwick::testing::ManualAfterQueue;

// How the page's window is seen: reduce motion, or on a streamed screen.
struct Seen {
    bool reduce = false;
    bool streamed = false;
};

// The page is a plain pointer that Shown does not delete. The window is the last member and so the
// first to be destroyed, while the queue and the counters that the page's callbacks use still
// exist.
struct Shown {
    Queue queue;
    int swaps = 0, keeps = 0, backs = 0, dones = 0;
    SetupTrackpadPage* page = nullptr;
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    std::unique_ptr<MotionWindow> root;

    Shown(SetupTrackpadState state, KitAppearance look = KitAppearance::light, std::string swipeKey = "option",
          Seen seen = {}) {
        testing::ensureOffscreenSetupApp();
        SetupTrackpadPageParts parts;
        parts.text = english;
        parts.swipeKey = std::move(swipeKey);
        parts.swapMethod = [this] { ++swaps; };
        parts.keep = [this] { ++keeps; };
        parts.back = [this] { ++backs; };
        parts.done = [this] { ++dones; };
        SetupTrackpadPageMotion::Ports motion;
        motion.now = [this] { return queue.now; };
        motion.after = [this](double s, std::function<void()> b) { queue.after(s, std::move(b)); };
        // The mode is worked out from the same two facts that the window's sources get below, so
        // the stage motion and the floating agree on how the page is seen.
        motion.mode = [seen] { return motionMode(seen.streamed, seen.reduce); };
        page = new SetupTrackpadPage(state, std::move(parts), std::move(motion), false);
        auto sources = testing::manualSetupSources(clock, seen.reduce);
        sources.appearance = [look] { return std::optional<KitAppearance>(look); };
        // Every screen answers with id 1, so putting 1 in the set makes whichever screen the
        // window is on a streamed one, and an empty set makes it an ordinary one.
        sources.streamedScreens = [seen] { return seen.streamed ? std::set<uint32_t>{1} : std::set<uint32_t>{}; };
        sources.screenID = [](const QScreen*) { return std::optional<uint32_t>(1); };
        root = std::make_unique<MotionWindow>(page, sources);
        // Without a filled background the grabbed picture would not show the setup colour in the
        // bare areas, which the stage test reads back from a pixel.
        root->setAutoFillBackground(true);
        QPalette palette = root->palette();
        palette.setColor(QPalette::Window, toQColor(TWColor::resolve(TWColorToken::setupWindow, look)));
        root->setPalette(palette);
        // The kept page gets the smaller height, 420, and the others 540, the same heights the
        // live page asks for.
        root->resize(520, state.kept ? 420 : 540);
        root->show();
        processEvents();
    }
    QWidget* find(const char* name) const { return page->findChild<QWidget*>(name); }
    // Moves only the clock of the floating drawing. The change between stages follows the queue
    // and stands still here.
    void advance(double ms) {
        clock->advance(ms, 5);
        processEvents();
    }
    // Collects the text keys, not the texts, of every widget with this name, so the checks do not
    // depend on wording and a repeated part shows up as a second entry.
    std::vector<std::string> keys(const char* name) const {
        std::vector<std::string> out;
        for (auto* w : page->findChildren<QWidget*>(name)) out.push_back(w->property("key").toString().toStdString());
        return out;
    }
    // The marker "(none)" lets a table row state that a part must be absent, which differs from a
    // part that is there with an empty key.
    std::string key(const char* name) const {
        auto* w = find(name);
        return w ? w->property("key").toString().toStdString() : std::string("(none)");
    }
    QImage save(const std::string& name) {
        const std::filesystem::path dir = testing::testArtifacts("setup");
        std::filesystem::create_directories(dir);
        // Grabbing paints the widget tree into a picture, so the result does not depend on
        // anything being visible on a screen.
        QImage image = root->grab().toImage();
        image.save(QString::fromStdString((dir / ("trackpad-" + name + ".png")).string()));
        return image;
    }
};

SetupTrackpadState waiting(Method method = Method::cable) {
    SetupTrackpadState s;
    s.method = method;
    return s;
}
// The name is optional here because a device may report none, or only blanks, and the pill must
// still have something to say.
SetupTrackpadState connected(std::optional<std::string> name) {
    SetupTrackpadState s;
    s.localBluetooth = true;
    s.productName = std::move(name);
    return s;
}
SetupTrackpadState kept() {
    SetupTrackpadState s;
    s.kept = true;
    return s;
}

TEST(SetupTrackpadPageView, EachStageShowsItsOwnPartsAndButtons) {
    struct Case {
        const char* name;
        SetupTrackpadState state;
        QSize art;
        std::vector<std::string> steps;
        std::string link, ghost, pill;
    };
    // Steps and the link to the other way belong to the waiting stage alone. The connected page
    // has no ghost button, the kept page uses it for going back, and the kept drawing is twice as
    // large in each direction, 286 by 156.
    const Case cases[] = {
        {"waiting-cable", waiting(), {143, 78},
         {"sender.pointer_home.step_1", "sender.pointer_home.step_2", "sender.pointer_home.step_3"},
         "sender.pointer_home.cable_alternate", "sender.setup.trackpad.keep", "sender.setup.trackpad.trackpad_waiting"},
        {"waiting-bluetooth", waiting(Method::bluetooth), {143, 78},
         {"sender.pointer_home.bluetooth_step_1", "sender.pointer_home.bluetooth_step_2",
          "sender.pointer_home.bluetooth_step_3"},
         "sender.pointer_home.bluetooth_alternate", "sender.setup.trackpad.keep", "sender.setup.trackpad.trackpad_waiting"},
        {"connected", connected("Magic Trackpad"), {143, 78}, {}, "(none)", "(none)", "sender.setup.trackpad.connected"},
        {"kept", kept(), {286, 156}, {}, "(none)", "sender.setup.trackpad.back", "sender.setup.trackpad.trackpad_status"},
    };
    for (const auto& c : cases) {
        for (const KitAppearance look : {KitAppearance::light, KitAppearance::dark}) {
            SCOPED_TRACE(c.name);
            Shown shown(c.state, look);
            auto* art = shown.find("setup.trackpad.art");
            ASSERT_NE(art, nullptr);
            EXPECT_EQ(art->size(), c.art);
            // The size alone would not tell the drawings apart, since three of the four rows share
            // it, so the kind is compared with the one the state asks for.
            auto* drawing = dynamic_cast<SetupTrackpadArt*>(art);
            ASSERT_NE(drawing, nullptr);
            EXPECT_EQ(drawing->kind(), c.state.artKind());
            EXPECT_EQ(shown.keys("setup.trackpad.step"), c.steps);
            EXPECT_EQ(shown.key("setup.trackpad.link"), c.link);
            EXPECT_EQ(shown.key("setup.ghost"), c.ghost);
            EXPECT_EQ(shown.keys("setup.pill"), std::vector<std::string>{c.pill}) << "one pill per layout";
            EXPECT_EQ(shown.key("setup.next"), "sender.onboarding.done");
            const QImage image = shown.save(std::string(c.name) + (look == KitAppearance::dark ? "-dark" : "-light"));
            // Four pixels from the left edge at half height lies in the margin, clear of the
            // contents, so this reads the plain window colour of the light or dark look.
            EXPECT_EQ(image.pixelColor(4, image.height() / 2), toQColor(TWColor::resolve(TWColorToken::setupWindow, look)));
        }
    }
}

TEST(SetupTrackpadPageView, TheConnectedPillTrimsTheNameAndTheDesktopRowNamesTheSwipeKey) {
    struct Case {
        std::optional<std::string> name;
        std::string swipeKey;
        std::string pillName, symbol;
    };
    // The rows pair two independent things. The name loses the spaces and line ends around it, and
    // a blank or missing one becomes the general device name. The swipe key is shown by its name
    // on this platform: command as Super, control as Ctrl, option as Alt, and an unlisted one such
    // as fn as Alt too.
    const Case cases[] = {
        {std::string("  Magic Trackpad \n"), "command", "Magic Trackpad", "Super"},
        {std::string("   "), "control", english("sender.setup.trackpad.trackpad_name", {}), "Ctrl"},
        {std::nullopt, "option", english("sender.setup.trackpad.trackpad_name", {}), "Alt"},
        {std::string("Mouse"), "fn", "Mouse", "Alt"},
    };
    for (const auto& c : cases) {
        Shown shown(connected(c.name), KitAppearance::light, c.swipeKey);
        EXPECT_EQ(setupTrackpadName(connected(c.name), english), c.pillName);
        auto hints = shown.page->findChildren<QWidget*>("setup.trackpad.hint");
        // The count is asserted first because the next lines take the first hint by index; that
        // one is the desktop row.
        ASSERT_EQ(hints.size(), 2u);
        const auto desktop = english("sender.setup.trackpad.desktop", {{"key", c.symbol}});
        // Only the beginning is compared, so the row may add more to its accessible name after the
        // sentence with the key.
        EXPECT_TRUE(hints[0]->accessibleName().startsWith(QString::fromStdString(desktop)))
            << hints[0]->accessibleName().toStdString();
    }
}

TEST(SetupTrackpadPageView, TheLinkSwapsTheWayAndTheGhostWaitsForTheArrivalToEnd) {
    Shown shown(waiting());
    auto* link = dynamic_cast<QAbstractButton*>(shown.find("setup.trackpad.link"));
    ASSERT_NE(link, nullptr);
    link->click();
    processEvents();
    EXPECT_EQ(shown.swaps, 1);

    // Setting the state only schedules the motion; the step at time 0 starts its clock, and
    // without it the next one would not be 100 ms into the arrival.
    shown.page->setState(connected("Trackpad"));
    shown.queue.advanceTo(0);  // the clock starts
    shown.queue.advanceTo(0.1);
    shown.page->applyPoses();
    auto* ghost = dynamic_cast<QAbstractButton*>(shown.find("setup.ghost"));
    ASSERT_NE(ghost, nullptr) << "the keep button stays while it fades";
    EXPECT_EQ(ghost->property("key").toString(), "sender.setup.trackpad.keep");
    EXPECT_TRUE(ghost->testAttribute(Qt::WA_TransparentForMouseEvents));
    // click() calls the button directly and sends no mouse event, so the attribute checked above
    // cannot stop it. The count staying at 0 shows that the press is held back in another way as
    // well, which also covers presses that do not come from the mouse.
    ghost->click();
    processEvents();
    EXPECT_EQ(shown.keeps, 0) << "no keep while the device arrives";
    auto* ring = shown.page->findChild<QWidget*>("setup.trackpad.ripple");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible()) << "the ring spreads from the arriving pill";
    // Both layouts are present during the arrival, the waiting one first, so the last pill is the
    // arriving one.
    auto* pill = shown.page->findChildren<QWidget*>("setup.pill").back();
    // The pill sits deeper in the widget tree, so its corner is mapped to the page's coordinates
    // before it is compared with the ring.
    const QRect pillRect(pill->mapTo(shown.page, QPoint(0, 0)), pill->size());
    EXPECT_TRUE(ring->geometry().contains(pillRect)) << "it lies around the pill";
    EXPECT_GT(ring->width(), pillRect.width());
    shown.save("arriving-100ms");
    // At 200 ms the ghost button is gone although the motion goes on: the buttons already follow
    // the connected stage, while the waiting layout keeps its place until 740 ms.
    shown.queue.advanceTo(0.2);
    shown.page->applyPoses();
    EXPECT_EQ(shown.find("setup.ghost"), nullptr) << "faded: the connected page has no ghost";
    EXPECT_EQ(shown.keys("setup.pill"),
              (std::vector<std::string>{"sender.setup.trackpad.trackpad_waiting", "sender.setup.trackpad.connected"}))
        << "the waiting layout stays laid out until the motion ends";
    shown.queue.advanceTo(0.74);
    shown.page->applyPoses();
    EXPECT_EQ(shown.keys("setup.pill"), std::vector<std::string>{"sender.setup.trackpad.connected"});
    EXPECT_FALSE(shown.page->findChild<QWidget*>("setup.trackpad.ripple")->isVisible()) << "gone at rest";

    // With the arrival over, the done button is pressed to see that the motion left the page's own
    // buttons working.
    auto* done = dynamic_cast<QAbstractButton*>(shown.find("setup.next"));
    ASSERT_NE(done, nullptr);
    done->click();
    processEvents();
    EXPECT_EQ(shown.dones, 1);
}

// The waiting hold around the device drawing: floating 3 points up and back
// from 1.6 s after the page shows, only while the device is awaited and
// loops may run.
SetupWaitingHold* holdOf(const Shown& shown) {
    auto* art = shown.find("setup.trackpad.art");
    // Gives null when there is no drawing or when its parent is something else, which the tests
    // take as a missing hold.
    return art ? dynamic_cast<SetupWaitingHold*>(art->parentWidget()) : nullptr;
}

TEST(SetupTrackpadPageView, TheDrawingFloatsOnlyWhileTheDeviceIsAwaited) {
    struct Case {
        const char* name;
        SetupTrackpadState state;
        Seen seen;
        bool floats;
    };
    // Floating needs two things at once: a device still awaited, by either way, and a window where
    // loops may run. The last two rows are waiting too and stay still only because of how they are
    // seen.
    const Case cases[] = {
        {"waiting by cable", waiting(), {}, true},
        {"waiting by Bluetooth", waiting(Method::bluetooth), {}, true},
        {"connected", connected("Trackpad"), {}, false},
        {"kept", kept(), {}, false},
        {"waiting under reduce motion", waiting(), {true, false}, false},
        {"waiting on a streamed screen", waiting(), {false, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(c.state, KitAppearance::light, "option", c.seen);
        SetupWaitingHold* hold = holdOf(shown);
        ASSERT_NE(hold, nullptr) << "the drawing sits in its hold";
        // The hold counts as running from the moment the page shows, through the 1.6 s in which
        // nothing moves yet.
        EXPECT_EQ(hold->running(), c.floats);
        shown.advance(1590);
        EXPECT_DOUBLE_EQ(hold->currentPose().y, 0) << "still for 1.6 s";
        // 1590 + 860 gives 2450 ms, which is 850 ms after the float began at 1600. Halfway to its
        // height of 3 points is 1.5, negative because y grows downwards.
        shown.advance(860);
        EXPECT_NEAR(hold->currentPose().y, c.floats ? -1.5 : 0, 0.05) << "halfway up 850 ms later";
    }
}

// Laying the page out again and leaving the waiting stage must affect the float differently: the
// first keeps its phase, the second ends it.
TEST(SetupTrackpadPageView, TheFloatGoesOnAcrossLayoutsAndDropsWhenTheDeviceArrives) {
    Shown shown(waiting());
    shown.advance(2450);
    ASSERT_NEAR(holdOf(shown)->currentPose().y, -1.5, 0.05);
    // Another way to bring it lays the page out again: the float goes on where it was.
    shown.page->setState(waiting(Method::bluetooth));
    shown.page->applyPoses();
    processEvents();
    // No time has passed on the motion clock since the last check, so the same height is expected.
    // A hold started afresh by the new layout would read 0.
    EXPECT_NEAR(holdOf(shown)->currentPose().y, -1.5, 0.05);

    shown.page->setState(connected("Trackpad"));
    shown.queue.advanceTo(0.74);
    shown.page->applyPoses();
    processEvents();
    // Looked up again, since the page was laid out anew and an earlier pointer might no longer be
    // the hold on screen.
    SetupWaitingHold* hold = holdOf(shown);
    ASSERT_NE(hold, nullptr);
    EXPECT_FALSE(hold->running());
    EXPECT_DOUBLE_EQ(hold->currentPose().y, 0) << "back in place at once";
    // The same 2450 ms that lifted the drawing by 1.5 points before would show it raised again if
    // the hold had merely been restarted.
    shown.advance(2450);
    EXPECT_DOUBLE_EQ(hold->currentPose().y, 0) << "and it stays there";
}

}  // namespace
}  // namespace tarnwick
