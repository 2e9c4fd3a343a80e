/*
 * Checks the pointer nudge from the raw evidence up to the notice, and the reading of the local
 * device list on Linux. Input events are first folded into evidence of a device and a connection
 * method, by static calls that take the time as a number. The controller tests then feed events,
 * role changes and follow facts into a real controller whose ports lead to a manual clock and to
 * counters in the fixture. Scans answer through the same queue, so nothing that depends on a scan
 * shows until the queue is run or advanced. The last test writes device lists to a temporary file
 * and parses them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "input/trackpad/linux/ProcInputDevices.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {
using Device = PointerHomeNudge::Device;
using Method = PointerHomeNudge::ConnectionMethod;
constexpr auto kReceiver = InputControlRole::receiverMaster;

// Fields left out stay nullopt, which is not the same as false or 0: the event then says nothing
// about them.
MonitorInputEvent event(const char* kind, std::optional<bool> continuous = std::nullopt,
                        std::optional<int64_t> mouse = std::nullopt, std::optional<int64_t> pad = std::nullopt) {
    MonitorInputEvent e;
    e.kind = kind;
    e.isContinuous = continuous;
    e.appleMouseProductID = mouse;
    e.appleTrackpadProductID = pad;
    return e;
}

TEST(PointerHomeEvidence, EventsTellTheDeviceAndHowItWouldJoin) {
    struct Case {
        MonitorInputEvent event;
        InputControlRole role;
        bool counts;
        Device device;
        Method method;
    };
    // Method follows the product of the device that was recognised: mouse product 781 gives
    // bluetooth, 783 gives cable. In the last row the scroll makes it a trackpad, so the mouse's
    // 781 is ignored and, with no trackpad product, cable remains.
    const Case cases[] = {
        {event("scroll", true), kReceiver, true, Device::trackpad, Method::cable},
        {event("scroll", false), kReceiver, true, Device::mouse, Method::cable},
        {event("scroll"), kReceiver, true, Device::mouse, Method::cable},
        {event("missionControl"), kReceiver, true, Device::trackpad, Method::cable},
        {event("keyDown"), kReceiver, false, Device::mouse, Method::cable},
        {event("move"), InputControlRole::senderMaster, false, Device::mouse, Method::cable},
        {event("move", std::nullopt, 781), kReceiver, true, Device::mouse, Method::bluetooth},
        {event("move", std::nullopt, 783), kReceiver, true, Device::mouse, Method::cable},
        {event("scroll", true, 781, 782), kReceiver, true, Device::trackpad, Method::bluetooth},
        {event("scroll", true, 781, std::nullopt), kReceiver, true, Device::trackpad, Method::cable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.kind);
        PointerHomeEvidence entry;
        EXPECT_EQ(PointerHomeNudgeController::noteEvent(c.event, c.role, 100, entry), c.counts);
        // For events that do not count, the device and method in the table are mere fillers and
        // are not compared.
        if (!c.counts) continue;
        EXPECT_EQ(entry.device, c.device);
        EXPECT_EQ(entry.connectionMethod, c.method);
    }
    // A trackpad stays one while events come less than 30 s apart; a later move starts again as a mouse.
    PointerHomeEvidence entry;
    // From 0 to 29.9 the gap is below 30, so the move leaves the trackpad in place. From 29.9 to
    // 59.9 it is exactly 30, which is already too long, and the move is judged on its own.
    PointerHomeNudgeController::noteEvent(event("scroll", true), kReceiver, 0, entry);
    PointerHomeNudgeController::noteEvent(event("move"), kReceiver, 29.9, entry);
    EXPECT_EQ(entry.device, Device::trackpad);
    PointerHomeNudgeController::noteEvent(event("move"), kReceiver, 59.9, entry);
    EXPECT_EQ(entry.device, Device::mouse);
}

class PointerHomeNudgeTest : public ::testing::Test {
protected:
    PointerHomeNudgeTest() {
        PointerHomeNudgeController::Ports ports;
        // Copies the shared pointer, which the member initialiser has set before this body runs,
        // so the ports keep the queue alive by themselves.
        ports.now = [q = q] { return q->now(); };
        ports.schedule = [q = q](double s, std::function<void()> b) { q->asyncAfter(s, std::move(b)); };
        ports.readBluetoothPointer = [this](std::function<void(bool)> done) {
            ++scans;
            // The answer is queued, and localPointer is read when it runs, not when the scan is
            // asked for. A test can therefore still change the flag in between.
            q->async([this, done] { done(localPointer); });
        };
        ports.notify = [this](Device d, bool pairs) { notices.push_back({d, pairs}); };
        ports.clearNotification = [this] { ++withdrawals; };
        nudge = PointerHomeNudgeController::make(std::move(ports));
    }
    std::shared_ptr<PumpedQueue> q = std::make_shared<PumpedQueue>("nudge-test", true);
    bool localPointer = false;
    int scans = 0, withdrawals = 0;
    std::vector<std::pair<Device, bool>> notices;
    // Declared last so that the fixture lets go of the controller before the counters and notices
    // its ports write to.
    std::shared_ptr<PointerHomeNudgeController> nudge;
};

TEST_F(PointerHomeNudgeTest, ContinuousScrollingWithoutALocalPointerNudgesOnceForTheTrackpad) {
    nudge->observe(event("scroll", true), "s1", kReceiver);
    EXPECT_TRUE(nudge->devices.get().empty()) << "the scan has not answered yet";
    q->runUntilIdle();
    EXPECT_EQ(nudge->devices.get(), (std::map<std::string, Device>{{"s1", Device::trackpad}}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(Device::trackpad, false));
    nudge->observe(event("scroll", true), "s2", kReceiver);
    q->advance(1.0);
    EXPECT_EQ(notices.size(), 1u) << "a kind is announced once per run";
    // Leaving receiverMaster takes the session off at once; the last one withdraws the notice.
    nudge->roleChanged(InputControlRole::senderMaster, "s1");
    // The notice is withdrawn once for both sessions, when no session is left, and not for each
    // one that leaves.
    nudge->roleChanged(InputControlRole::off, "s2");
    EXPECT_TRUE(nudge->devices.get().empty());
    EXPECT_EQ(withdrawals, 1);
}

TEST_F(PointerHomeNudgeTest, ALocalBluetoothPointerOrMovableFollowKeepsTheNudgeAway) {
    localPointer = true;
    nudge->observe(event("move"), "s1", kReceiver);
    q->runUntilIdle();
    EXPECT_TRUE(nudge->devices.get().empty());
    localPointer = false;
    // With no local pointer any more, only these follow facts still hold the nudge back.
    nudge->setFollowFacts(TrackpadFollowFacts{TrackpadFollowState::onThisMac, true, Device::trackpad}, "s1");
    q->advance(1.0);  // the poll reads again
    EXPECT_TRUE(nudge->devices.get().empty());
    // Takes effect without running the queue. The session's own evidence was a plain move, which
    // means a mouse, yet the trackpad from the follow facts is what gets listed.
    nudge->setFollowFacts(TrackpadFollowFacts{TrackpadFollowState::notPaired, true, Device::trackpad}, "s1");
    EXPECT_EQ(nudge->devices.get(), (std::map<std::string, Device>{{"s1", Device::trackpad}}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(Device::trackpad, true));  // the pairing form
}

TEST_F(PointerHomeNudgeTest, EvidenceExpiresAndThePollStops) {
    nudge->observe(event("move"), "s1", kReceiver);
    // The event came at 0, so at 29 s it still counts and at 31 s, after the next advance, it has
    // passed its 30 s.
    q->advance(29.0);
    EXPECT_FALSE(nudge->devices.get().empty());
    EXPECT_TRUE(nudge->isIMacPointerActive("s1"));
    // Taken before the expiry, because one more scan may still fall between 29 s and 31 s. The
    // five seconds after that must add none.
    const int before = scans;
    q->advance(2.0);
    EXPECT_TRUE(nudge->devices.get().empty());
    EXPECT_FALSE(nudge->isIMacPointerActive("s1"));
    q->advance(5.0);
    EXPECT_LE(scans, before + 1) << "no scans once the evidence is gone";
    EXPECT_FALSE(q->nextDeadline());
}

TEST_F(PointerHomeNudgeTest, HelpOpensWithTheMethodSeen) {
    nudge->observe(event("move", std::nullopt, 781), "s1", kReceiver);
    q->runUntilIdle();
    // No device is named, so the help falls back on the evidence seen, here a mouse with product
    // 781 and thus bluetooth.
    nudge->openHelp(std::nullopt);
    EXPECT_TRUE(nudge->showingHelp.get());
    EXPECT_EQ(nudge->helpMethod.get(), Method::bluetooth);
    EXPECT_FALSE(nudge->helpPairs.get());
    // Only the bluetooth keys carry the method in their name; cable uses the plain step key.
    EXPECT_EQ(PointerHomeNudgeController::stepKey(2, Method::bluetooth), "sender.pointer_home.bluetooth_step_2");
    EXPECT_EQ(PointerHomeNudgeController::stepKey(1, Method::cable), "sender.pointer_home.step_1");
}

TEST(ProcInputDevices, FindsBluetoothMiceAndTrackpadsOnly) {
    testing::TempDir dir;
    // Opening the stream truncates the file, so each call starts from a fresh list, and the
    // temporary is closed before the parser opens it.
    const auto write = [&](const std::string& text) {
        std::ofstream(dir / "devices") << text;
        return findLocalBluetoothPointer(dir / "devices");
    };
    // Bus 0003 is USB and 0005 is Bluetooth in the kernel's input ids, so this mouse is ruled out
    // by its bus alone.
    const std::string usbMouse =
        "I: Bus=0003 Vendor=046d Product=c077 Version=0111\nN: Name=\"Logitech USB Mouse\"\nH: Handlers=mouse0 event3\n\n";
    const std::string btKeyboard =
        "I: Bus=0005 Vendor=05ac Product=0267 Version=0001\nN: Name=\"Magic Keyboard\"\nH: Handlers=sysrq kbd event5\n\n";
    // Has no mouseN handler, so a search for that alone would miss it. It also ends without a
    // blank line, so the last record must count at the end of the file too.
    const std::string btTrackpad =
        "I: Bus=0005 Vendor=05ac Product=0265 Version=0001\nN: Name=\"Magic Trackpad 2\"\nH: Handlers=event6\n";
    const std::string btMouse =
        "I: Bus=0005 Vendor=05ac Product=030d Version=0001\nN: Name=\"BT Mouse\"\nH: Handlers=mouse1 event7\n";
    EXPECT_FALSE(write(usbMouse + btKeyboard).found);
    auto pad = write(usbMouse + btTrackpad);
    EXPECT_TRUE(pad.found);
    EXPECT_EQ(pad.name, "Magic Trackpad 2");
    EXPECT_TRUE(write(btKeyboard + btMouse).found);
    // A list that cannot be opened reads as no pointer found, not as an error.
    EXPECT_FALSE(findLocalBluetoothPointer(dir / "missing").found);
}

}  // namespace
}  // namespace tarnwick
