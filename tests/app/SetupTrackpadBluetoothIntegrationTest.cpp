// The walk's trackpad step over real BlueZ: python3-dbusmock's bluez5 on a
// private bus standing in for the system bus, a stand-in GNOME Settings on a
// private session bus. The live page is fed by the app's own trackpad
// sources; with the adapter powered off, trackpad follows on and a movable
// device it shows the pair page's "Bluetooth off here", and the first pass of
// its one-second watch after the adapter is powered clears it. The page's
// Bluetooth settings button launches GNOME Settings' Bluetooth panel.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/SetupWalkHooks.hpp"
#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "input/trackpad/linux/BluezTrackpadBluetooth.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/FakeSettingsApp.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/home/HomeSettingsLinks.hpp"
#include "ui/setup/qt/SetupTrackpadLivePage.hpp"
#include "ui/setup/qt/SetupTrackpadPairPage.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;
// The object path has to match the "hci0" that SetUp gives to AddAdapter, since each later change
// of Powered is addressed to it.
constexpr const char* kAdapter = "/org/bluez/hci0";

// Joins the page, the app's sources and the two private buses on one test thread. Work queued on
// main_ and Qt's events run here only while pump or pumpUntil turns them, so a test has to pump
// before it can expect the page to change.
class SetupTrackpadBluetooth : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing programs or a bus that will not start skip the test, while a mock that started
        // but refuses a call fails it.
        if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (!systemBus_.ok() || !sessionBus_.ok()) GTEST_SKIP() << "cannot start private dbus-daemons";
        bluez_ = std::make_unique<SystemBusMock>(systemBus_.address(), "bluez5", "org.bluez");
        if (!bluez_->ready()) GTEST_SKIP() << "the bluez5 mock did not start";
        ASSERT_TRUE(bluez_->call("/", "org.bluez.Mock", "AddAdapter", {"hci0", "tarnwick-test"}));
        // The adapter is off before any page exists, so the page's first read already finds it
        // off.
        ASSERT_TRUE(bluez_->setBool(kAdapter, "org.bluez.Adapter1", "Powered", false));
        settingsApp_ = std::make_unique<FakeSettingsApp>(sessionBus_.address());
        ASSERT_TRUE(settingsApp_->ready());
        ensureQtApplication("offscreen");
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    }

    // The page goes first and the queue is turned afterwards, while the other members are still
    // alive. This also runs after a skipped SetUp, where page_ is null and main_ exists from its
    // initialiser.
    void TearDown() override {
        page_.reset();
        pump(100ms);  // answers still on their way find the page gone
    }

    // The page on the app's own sources: the nudge controller says the
    // session's trackpad can move, the person turned trackpad follows on.
    void showPage() {
        nudge_ = PointerHomeNudgeController::make({});
        // The facts are filed under the id of the same session that the sources are given below.
        nudge_->setFollowFacts(
            TrackpadFollowFacts{TrackpadFollowState::notPaired, true, PointerHomeNudge::Device::trackpad},
            session_->wiring.id);
        nudge_->requestBluetoothAccess = [this] { ++accessRequests_; };
        auto defaults = UserDefaults::ephemeral();
        defaults->set("app.tarnwick.preferences.trackpadFollows", true);

        SetupWalkTrackpadParts parts;
        parts.nudge = nudge_;
        parts.defaults = defaults;
        // The adapter is read from the mock's bus, and the rfkill folder is an empty temporary
        // one, so neither the machine's own Bluetooth nor its switches affect the result.
        parts.bluetooth = [this] {
            BluezTrackpadOptions options;
            options.busAddress = systemBus_.address();
            options.rfkillRoot = rfkill_.path();
            return makeBluezTrackpadBluetooth(main_, options);
        };
        parts.scan = DispatchQueue::make("setup-bluetooth-test.scan");
        parts.main = main_;
        parts.settingsLinks = std::make_shared<HomeSettingsLinks>(sessionBus_.address());
        // The lambda holds its own shared pointer to the session, so the sources do not reach it
        // through the fixture.
        auto session = session_;
        auto sources = setupWalkTrackpadSources([session] { return session; }, std::move(parts));

        // Each pass of the watch: when its read began, and whether the page
        // showed Bluetooth off once its answer was applied.
        auto read = sources.readPointer;
        ASSERT_TRUE(read) << "the app's sources read the pointer off the main queue";
        sources.readPointer = [this, read](std::function<void(bool, std::optional<std::string>)> answer) {
            // The time is taken before the read starts. A pass stamped after the adapter was
            // powered therefore cannot carry an answer read before it.
            const auto began = SteadyClock::now();
            read([this, began, answer](bool attached, std::optional<std::string> name) {
                // The answer has to reach the page before the pass is recorded, or the record
                // would show the state left by the previous pass.
                answer(attached, name);
                // page_ is null until the constructor below has returned and again after TearDown,
                // and an answer arriving then is not recorded.
                if (page_) passes_.push_back({began, page_->pairChoices().bluetoothOff.has_value()});
            });
        };

        SetupTrackpadLivePage::Ports ports;
        ports.text = [](const std::string& key, const LocalizationArguments& args) {
            return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
        };
        ports.sources = std::move(sources);
        // The page's timers and its clock both come from main_, so its watch moves on only while
        // the test pumps.
        ports.after = [this](double seconds, std::function<void()> block) { main_->asyncAfter(seconds, std::move(block)); };
        ports.now = [this] { return main_->now(); };
        ports.mode = [] { return TWKitMotionMode::still; };
        ports.entersFromDone = false;
        page_ = std::make_unique<SetupTrackpadLivePage>(std::move(ports));
        page_->resize(520, 540);
        // Qt treats the page as shown without putting a window on the screen.
        page_->setAttribute(Qt::WA_DontShowOnScreen);
        page_->show();
    }

    // Runs for the whole span, turning the queue and Qt's events by turns because work can pass
    // from one to the other. The short sleep leaves time for the scan queue and the mocks to
    // answer.
    void pump(std::chrono::milliseconds span) {
        for (const auto until = SteadyClock::now() + span; SteadyClock::now() < until;) {
            main_->runUntilIdle();
            processQtEvents();
            std::this_thread::sleep_for(5ms);
        }
    }
    template <class Done>
    bool pumpUntil(Done done, std::chrono::milliseconds limit) {
        // Stops as soon as the condition holds. It is asked once more after the loop, so a
        // condition met in the last round before the limit still counts, and it must bear being
        // called repeatedly.
        for (const auto until = SteadyClock::now() + limit; !done() && SteadyClock::now() < until;) {
            main_->runUntilIdle();
            processQtEvents();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    // Asks for both the state and the drawn page: the choice must be the mac case, where an absent
    // value compares unequal, and the pair page must be visible within its parent.
    bool showsBluetoothOff() const {
        return page_ && page_->pairChoices().bluetoothOff == SetupTrackpadPairState::BluetoothOff::mac &&
               page_->pairPage() && page_->pairPage()->isVisibleTo(page_.get());
    }

    // Null stands for no page, no pair page, no child of that name or a child that is not a
    // button, so callers check it before use.
    QAbstractButton* button(const char* name) const {
        return page_ && page_->pairPage() ? dynamic_cast<QAbstractButton*>(page_->pairPage()->findChild<QWidget*>(name))
                                          : nullptr;
    }

    struct Pass {
        SteadyClock::time_point began;
        bool bluetoothOff;
    };

    // Members are destroyed in reverse order, so the page goes first and the buses last, after the
    // mocks that use their addresses. vpn_ likewise stands before host_, which is built from its
    // raw pointer.
    PrivateDBus systemBus_, sessionBus_;
    TempDir rfkill_;  // no switch blocks Bluetooth here
    std::unique_ptr<SystemBusMock> bluez_;
    std::unique_ptr<FakeSettingsApp> settingsApp_;
    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<PumpedQueue> main_ = std::make_shared<PumpedQueue>("setup-bluetooth-test.main", false);
    std::shared_ptr<PointerHomeNudgeController> nudge_;
    int accessRequests_ = 0;
    std::vector<Pass> passes_;
    std::unique_ptr<SetupTrackpadLivePage> page_;
};

TEST_F(SetupTrackpadBluetooth, APoweredOffAdapterShowsBluetoothOffHereUntilThePassAfterItIsPowered) {
    showPage();
    // A fatal assertion inside showPage returns only from showPage, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return showsBluetoothOff(); }, 10s)) << "passes: " << passes_.size();
    EXPECT_GE(accessRequests_, 1) << "the pair page asks for Bluetooth access when it shows";
    auto* open = button("setup.next");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text().toStdString(),
              LocalizationStore::shared().text("sender.trackpad_follow.bluetooth_mac_open", DisplaySenderLanguage::english,
                                               {}));
    const std::filesystem::path shots = testArtifacts("setup");
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(renderWidget(page_.get(), 520, 540, Qt::white)
                    .save(QString::fromStdString((shots / "trackpad-pair-bluetooth-off.png").string())));

    // Stays off while the adapter stays off.
    pump(1500ms);
    // The 1.5 seconds pumped are longer than the one-second watch, which leaves room for another
    // pass to confirm the state.
    EXPECT_TRUE(showsBluetoothOff());

    ASSERT_TRUE(bluez_->setBool(kAdapter, "org.bluez.Adapter1", "Powered", true));
    // Stamped once the call has returned, so a pass that began while the change was under way is
    // not counted as coming after it.
    const auto powered = SteadyClock::now();
    ASSERT_TRUE(pumpUntil([&] { return !page_->pairChoices().bluetoothOff.has_value(); }, 6s))
        << "Bluetooth off here did not clear";
    const auto cleared = SteadyClock::now();
    // With passes beginning 300 ms before and 700 ms after the stamp, the second is picked and the
    // wait below is 700 ms.
    const auto first = std::find_if(passes_.begin(), passes_.end(), [&](const Pass& p) { return p.began >= powered; });
    ASSERT_NE(first, passes_.end());
    // Looks at that one pass, so a page that cleared only on a later pass would fail even though
    // the wait above succeeded.
    EXPECT_FALSE(first->bluetoothOff) << "the first pass of the watch after the change clears it";
    // The watch runs once a second: that pass begins within about a second of
    // the change (a loaded machine gets some slack).
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(first->began - powered);
    EXPECT_LT(wait.count(), 2500) << "the watch's next pass began " << wait.count() << " ms after the change";
    // This limit also takes in the time the read needed and the page's change, so it is wider than
    // the one for the pass's beginning.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(cleared - powered).count(), 4000);
    EXPECT_FALSE(showsBluetoothOff());
}

TEST_F(SetupTrackpadBluetooth, TheBluetoothSettingsButtonLaunchesTheBluetoothPanel) {
    showPage();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return showsBluetoothOff(); }, 10s));
    auto* open = button("setup.next");
    ASSERT_NE(open, nullptr);
    open->click();
    ASSERT_TRUE(pumpUntil([&] { return !settingsApp_->heard().empty(); }, 5s)) << "no call reached GNOME Settings";
    // Comparing the whole list checks the panel's name and also that no second call had been heard
    // by then.
    EXPECT_EQ(settingsApp_->heard(), std::vector<std::string>{"launch-panel bluetooth"});
}

}  // namespace
