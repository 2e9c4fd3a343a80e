// The trackpad live page on a manual clock: its once-a-second device watch
// (the device arriving plays the arrival, Bluetooth refused with trackpad
// follows on and a movable device reads "off here" and clears by itself),
// the window height it asks (keeping the device holds 420 pending until the
// old contents left), and a page gone before its read answered.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <functional>
#include <memory>
#include <vector>

#include "tests/ui/setup/ManualAfterQueue.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "tests/ui/setup/SetupEvents.hpp"
#include "ui/setup/SetupPageHeights.hpp"
#include "ui/setup/qt/SetupTrackpadLivePage.hpp"
#include "ui/setup/qt/SetupTrackpadPage.hpp"
#include "ui/setup/qt/SetupTrackpadPairPage.hpp"

namespace tarnwick {
namespace {

using testing::processEvents;

using Stage = SetupTrackpadState::Stage;

using Queue = tarnwick::testing::ManualAfterQueue;

// Puts the live page on a manual clock with every outside answer scripted, so that a test changes
// a field, moves time and reads what the page made of it. The ports handed to the page read these
// fields at the moment they are called, and the counters record what the page asked for in return.
// Time moves only through the queue, which serves both the page's delayed steps and the window
// heights. A change to a field therefore shows up only after the queue reaches the page's next
// pass, one second after the last.
struct World {
    bool attached = false;
    std::optional<std::string> name;
    bool remote = false, follows = false, refused = false, canMove = false;
    // Answers held back until the test lets them through (none: at once).
    std::vector<std::function<void()>> held;
    bool holdReads = false;
    int reads = 0;
    int settingsOpened = 0, accessAsked = 0, done = 0;
};

// Every port captures this, so a Live must stay where it was built. The order of the members
// matters too: they are destroyed from the last to the first, so the page goes while the heights,
// the queue and the world that its ports use still exist.
struct Live {
    Queue queue;
    World world;
    TWKitMotionMode mode = TWKitMotionMode::full;
    std::vector<double> applied;  // heights the window took
    std::shared_ptr<SetupPageHeights> heights;
    std::unique_ptr<SetupTrackpadLivePage> page;

    explicit Live(TWKitMotionMode m = TWKitMotionMode::full) : mode(m) {
        testing::ensureOffscreenSetupApp();
        // The setter ignores which window the height is for and records the number alone; the
        // ports below all use the one key "mac-setup", so the list reads as the height history of
        // a single window.
        heights = SetupPageHeights::make({[this](double s, std::function<void()> b) { queue.after(s, std::move(b)); },
                                          [this](const std::string&, double h) { applied.push_back(h); }});
        SetupTrackpadLivePage::Ports ports;
        ports.sources.readPointer = [this](std::function<void(bool, std::optional<std::string>)> answer) {
            ++world.reads;
            // The reply looks at the world when it runs, not when the read was asked. A held
            // answer thus reports the fields as they stand when the test lets it through.
            auto reply = [this, answer] { answer(world.attached, world.name); };
            if (world.holdReads) world.held.push_back(reply);
            else reply();
        };
        ports.sources.remoteDriving = [this] { return world.remote; };
        ports.sources.trackpadFollowsOn = [this] { return world.follows; };
        ports.sources.bluetoothRefused = [this] { return world.refused; };
        ports.sources.openBluetoothSettings = [this] { ++world.settingsOpened; };
        ports.sources.requestBluetoothAccess = [this] { ++world.accessAsked; };
        ports.done = [this] { ++world.done; };
        ports.sources.facts = [this] {
            return TrackpadFollowFacts{TrackpadFollowState::notPaired, world.canMove, PointerHomeNudge::Device::trackpad};
        };
        // Hold, request and release must name the same key, or a release would leave the hold of
        // another window in place and the requested height would go on waiting.
        ports.holdHeight = [this] { heights->hold("mac-setup"); };
        ports.requestHeight = [this](double h) { heights->request("mac-setup", h); };
        ports.releaseHeight = [this] { heights->endHold("mac-setup"); };
        ports.after = [this](double s, std::function<void()> b) { queue.after(s, std::move(b)); };
        // The time and the delayed steps come from one queue, so a step due at 0.2 s finds the
        // clock at 0.2 s when it runs.
        ports.now = [this] { return queue.now; };
        ports.mode = [this] { return mode; };
        ports.entersFromDone = false;
        page = std::make_unique<SetupTrackpadLivePage>(std::move(ports));
        queue.advanceTo(0);  // the first pass
    }
    // The keep button and the back button share one object name, so the same call keeps the device
    // on the first press and goes back on the second. Each press looks the button up again rather
    // than holding a pointer across layouts.
    void pressGhost() {
        auto* ghost = dynamic_cast<QAbstractButton*>(page->findChild<QWidget*>("setup.ghost"));
        // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
        ASSERT_NE(ghost, nullptr);
        ghost->click();
        processEvents();
    }
};

// Each pass of the loop builds a new page with its time at 0. Keeping needs less room, 420 instead
// of 540, and shrinking the window at once would cut into the old contents while they are still
// fading, hence the hold.
TEST(SetupTrackpadLivePage, KeepingTheDeviceHoldsTheSmallerHeightUntilTheSwap) {
    for (const auto mode : {TWKitMotionMode::full, TWKitMotionMode::reduced}) {
        Live live(mode);
        EXPECT_EQ(live.applied, std::vector<double>{540}) << "the page asks its height when it appears";
        live.pressGhost();
        EXPECT_TRUE(live.page->state().kept);
        EXPECT_TRUE(live.heights->isHeld("mac-setup"));
        const double swap = mode == TWKitMotionMode::full ? 0.2 : 0.12;
        // One millisecond before the swap, 0.199 s in full motion and 0.119 s under reduced
        // motion, the request is made but still held.
        live.queue.advanceTo(swap - 0.001);
        EXPECT_EQ(live.applied, std::vector<double>{540}) << "420 waits while the old contents leave";
        live.queue.advanceTo(swap);
        EXPECT_EQ(live.applied, (std::vector<double>{540, 420})) << "the swap lets it through";
        EXPECT_FALSE(live.heights->isHeld("mac-setup"));

        live.pressGhost();  // back
        EXPECT_FALSE(live.page->state().kept);
        // The clock stands at the swap time, not at 0, so the wait is added to it: in full motion
        // this reaches 0.4 s. The second press falls inside the keep motion, which runs for 480
        // ms, so the larger height must get through after an interrupted change as well.
        live.queue.advanceTo(live.queue.now + swap);
        EXPECT_EQ(live.applied, (std::vector<double>{540, 420, 540}));
    }
}

// Being attached is not enough: the stage stays waiting while another machine drives the device,
// and the next pass after that ends makes it connected.
TEST(SetupTrackpadLivePage, TheWatchSeesTheDeviceArriveAndPlaysItsArrival) {
    Live live;
    EXPECT_EQ(live.page->state().stage(), Stage::waiting);
    live.world.attached = true;
    live.world.name = "Magic Trackpad";
    live.world.remote = true;  // the iMac still drives: not here yet
    live.queue.advanceTo(1.0);
    EXPECT_EQ(live.page->state().stage(), Stage::waiting);
    EXPECT_TRUE(live.page->state().remoteDriving);
    live.world.remote = false;
    live.queue.advanceTo(2.0);
    EXPECT_EQ(live.page->state().stage(), Stage::connected);
    EXPECT_EQ(live.page->state().productName, std::optional<std::string>("Magic Trackpad"));
    // The arrival starts with the pass at 2.0 s, so at this point the motion is at its very
    // beginning and its moment can still be read.
    EXPECT_EQ(live.page->page()->motion().moment(), SetupTrackpadMoment::connects);
    EXPECT_EQ(live.applied, std::vector<double>{540}) << "the connected page keeps the large height";
}

TEST(SetupTrackpadLivePage, BluetoothOffFollowsTheSwitchTheDeviceAndTheAccessEachSecond) {
    struct Case {
        bool follows, canMove, refused;
        bool off;
    };
    // Bluetooth reads as off only when all three conditions hold. The first row meets them, and
    // each later row drops exactly one, so a condition that was ignored would fail its own row.
    const Case cases[] = {
        {true, true, true, true},
        {false, true, true, false},  // trackpad follows off
        {true, false, true, false},  // the device cannot move
        {true, true, false, false},  // allowed or not yet asked
    };
    for (const auto& c : cases) {
        Live live;
        live.world.follows = c.follows;
        live.world.canMove = c.canMove;
        live.world.refused = c.refused;
        live.queue.advanceTo(1.0);
        EXPECT_EQ(live.page->pairChoices().bluetoothOff.has_value(), c.off);
        // The page is never shown in this test, so isVisible would be false for any child.
        // isVisibleTo asks instead whether the pair page would appear if its parent did. A missing
        // pair page counts as not visible.
        EXPECT_EQ(live.page->pairPage() != nullptr && live.page->pairPage()->isVisibleTo(live.page.get()), c.canMove)
            << "a movable device shows the pair page";
        // Only the first row goes on. The row whose device cannot move may have no pair page at
        // all, and the lines below use that pointer without checking it.
        if (!c.off) continue;
        EXPECT_EQ(live.page->pairChoices().bluetoothOff, SetupTrackpadPairState::BluetoothOff::mac);
        // The choice is held by the live page and passed on to the pair page; both are checked,
        // here and after clearing, so that neither keeps an old value.
        EXPECT_EQ(live.page->pairPage()->state().bluetoothOff, SetupTrackpadPairState::BluetoothOff::mac);
        live.world.refused = false;  // granted
        live.queue.advanceTo(2.0);
        EXPECT_FALSE(live.page->pairChoices().bluetoothOff.has_value()) << "cleared within a second";
        EXPECT_FALSE(live.page->pairPage()->state().bluetoothOff.has_value());
    }
}

// The Bluetooth-off page's primary button leads to the Bluetooth settings,
// not to the walk's end, and the pair page asks for access as it shows.
TEST(SetupTrackpadLivePage, TheBluetoothOffPageAsksForAccessAndOpensTheBluetoothSettings) {
    Live live;
    // With this attribute show() still delivers the show event that asks for access, but no window
    // comes up on the screen.
    live.page->setAttribute(Qt::WA_DontShowOnScreen);
    live.page->show();
    live.world.follows = live.world.canMove = live.world.refused = true;
    live.queue.advanceTo(1.0);
    ASSERT_EQ(live.page->pairChoices().bluetoothOff, SetupTrackpadPairState::BluetoothOff::mac);
    EXPECT_GE(live.world.accessAsked, 1) << "the pair page asks for access when it shows";
    // The search starts from the pair page because the trackpad page has a button with the same
    // object name, and a search from the top could return that one.
    auto* primary = dynamic_cast<QAbstractButton*>(live.page->pairPage()->findChild<QWidget*>("setup.next"));
    ASSERT_NE(primary, nullptr);
    primary->click();
    processEvents();
    EXPECT_EQ(live.world.settingsOpened, 1);
    EXPECT_EQ(live.world.done, 0);
}

// The first read was answered while Live was being built. The second, at 1.0 s, is held, and the
// passes up to 5.0 s must not ask again while it is open.
TEST(SetupTrackpadLivePage, AReadAnsweredAfterThePageWentChangesNothing) {
    Live live;
    live.world.holdReads = true;
    live.queue.advanceTo(1.0);
    ASSERT_EQ(live.world.held.size(), 1u);
    live.queue.advanceTo(5.0);
    EXPECT_EQ(live.world.held.size(), 1u) << "reads never overlap";
    EXPECT_EQ(live.world.reads, 2) << "the first pass and the one after it, still unanswered";
    live.page.reset();
    live.world.attached = true;
    // Answers flow at once again, so if the watch outlived its page the next passes would raise
    // the read count instead of stalling on a held answer.
    live.world.holdReads = false;
    // The reply itself only touches Live, which still exists; what is tried here is the page's own
    // callback inside it, run after the page was destroyed.
    for (auto& answer : live.world.held) answer();  // must not touch the gone page
    live.queue.advanceTo(10.0);
    EXPECT_EQ(live.world.reads, 2) << "the watch ended with its page";
}

}  // namespace
}  // namespace tarnwick
