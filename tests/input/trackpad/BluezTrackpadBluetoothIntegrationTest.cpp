// The BlueZ layer against python3-dbusmock's bluez5 template on a private
// bus standing in for the system bus.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "input/trackpad/linux/BluezTrackpadBluetooth.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// kPadPath is this address with its colons turned into underscores, below hci0, which is where the
// bluez5 template exports the device. Change one and the other has to follow, or the calls on the
// path miss the device that SetUp adds.
constexpr const char* kPad = "A1:B2:C3:D4:E5:F6";
constexpr const char* kPadPath = "/org/bluez/hci0/dev_A1_B2_C3_D4_E5_F6";
// Python source that the mock runs as the body of Pair, with self being the mocked device. Besides
// marking the device paired, it swaps in a HID service and a tablet icon, because a device that
// pairs without looking like a pointer is removed again.
constexpr const char* kHidSuccess =
    "self.paired = True\n"
    "self.props['org.bluez.Device1']['Paired'] = dbus.Boolean(True, variant_level=1)\n"
    "self.props['org.bluez.Device1']['UUIDs'] = dbus.Array(['00001124-0000-1000-8000-00805f9b34fb'], "
    "signature='s', variant_level=1)\n"
    "self.props['org.bluez.Device1']['Icon'] = dbus.String('input-tablet', variant_level=1)\n";

// Two connections meet on the private bus: bluetooth_ is the code under test, while client_ is a
// bare sd-bus connection with which the tests set up the mock and look at what it was asked.
// Answers to bluetooth_ calls arrive through q_, so a test has to pump that queue, which wait()
// does.
class BluezTrackpadBluetoothTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp and keeps the test body from running, but TearDown still runs.
        // That is why it has to cope with a null client_ and an empty bluetooth_.
        if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (!bus_.ok()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        mock_ = std::make_unique<testing::SystemBusMock>(bus_.address(), "bluez5", "org.bluez");
        if (!mock_->ready()) GTEST_SKIP() << "the bluez5 mock did not start";
        ASSERT_GE(sd_bus_new(&client_), 0);
        sd_bus_set_address(client_, bus_.address().c_str());
        // Has to be set before sd_bus_start: it makes the connection greet the daemon and get a
        // unique name, without which the daemon routes none of its calls.
        sd_bus_set_bus_client(client_, 1);
        ASSERT_GE(sd_bus_start(client_), 0);
        ASSERT_TRUE(call("/", "org.bluez.Mock", "AddAdapter", "ss", "hci0", "tarnwick-test"));
        ASSERT_TRUE(call("/", "org.bluez.Mock", "AddDevice", "sss", "hci0", kPad, "Pad"));
        // The template's discovery needs a filter set first: plain forms stand in.
        for (const char* method : {"StartDiscovery", "StopDiscovery"})
            ASSERT_TRUE(call("/org/bluez/hci0", "org.freedesktop.DBus.Mock", "AddMethod", "sssss", "org.bluez.Adapter1",
                             method, "", "", ""));
        BluezTrackpadOptions options;
        options.busAddress = bus_.address();
        options.rfkillRoot = rfkill_.path();
        // The test for unknown addresses measures this time and expects a failed pairing to take
        // at least 1.9 s, so a shorter search here breaks it.
        options.searchSeconds = 2.0;
        bluetooth_ = makeBluezTrackpadBluetooth(q_, options);
    }
    void TearDown() override {
        // Dropped while the mock and the bus still run, since those members are destroyed only
        // after TearDown.
        bluetooth_.reset();
        if (client_) sd_bus_flush_close_unref(client_);
    }

    // The arguments go through C varargs and must match the signature in types one by one: "s"
    // needs a const char*, never a std::string, and "u" a 32-bit unsigned value. True means that a
    // reply came and not an error.
    template <class... A>
    bool call(const char* path, const char* iface, const char* method, const char* types, A... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(client_, "org.bluez", path, iface, method, &error, nullptr, types, args...);
        // The name belongs to the error, so it is copied before the error is freed. A call that
        // succeeds leaves lastError_ empty.
        lastError_ = error.name ? error.name : "";
        sd_bus_error_free(&error);
        return r >= 0;
    }
    // The two empty strings are the input and output signatures, so code runs without arguments
    // and returns nothing. The new body takes the place of the template's method of that name, for
    // this device only.
    bool replaceDeviceMethod(const char* name, const char* code) {
        return call(kPadPath, "org.freedesktop.DBus.Mock", "AddMethod", "sssss", "org.bluez.Device1", name, "", "",
                    code);
    }
    // Counts entries in the mock's own call log for the object at path. A failed query also gives
    // 0, so 0 can mean that the object is gone rather than that the method was never called.
    int callsOf(const char* path, const char* method) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int count = 0;
        if (sd_bus_call_method(client_, "org.bluez", path, "org.freedesktop.DBus.Mock", "GetMethodCalls", &error,
                               &reply, "s", method) >= 0) {
            // The reply is an array with one (timestamp, arguments) struct per call. Skipping
            // returns a positive number for each struct and 0 at the end of the array, so the
            // number of skips is the number of calls.
            sd_bus_message_enter_container(reply, 'a', "(tav)");
            while (sd_bus_message_skip(reply, "(tav)") > 0) ++count;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return count;
    }
    // Reading a property works only while the mock exports the object, so a failed Get is taken as
    // a removed device.
    bool deviceExists() {
        return call(kPadPath, "org.freedesktop.DBus.Properties", "Get", "ss", "org.bluez.Device1", "Address");
    }
    // Pumps the main queue until the answer came (the bus answers within seconds).
    template <class T>
    T wait(const std::shared_ptr<std::optional<T>>& answer) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*answer && std::chrono::steady_clock::now() < deadline) {
            q_->runUntilIdle();
            if (!*answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A timeout has to be recorded here: the T{} returned below is false for a bool, which
        // EXPECT_FALSE(run(...)) would otherwise accept as a proper refusal.
        EXPECT_TRUE(answer->has_value());
        return answer->value_or(T{});
    }
    bool run(void (TrackpadBluetooth::*op)(const std::string&, TrackpadBluetooth::Done), const char* address) {
        // Shared with the callback, so that an answer arriving after wait() gave up still writes
        // to live memory.
        auto answer = std::make_shared<std::optional<bool>>();
        ((*bluetooth_).*op)(address, [answer](bool ok) { *answer = ok; });
        return wait(answer);
    }
    std::map<std::string, bool> paired() {
        auto answer = std::make_shared<std::optional<std::map<std::string, bool>>>();
        bluetooth_->pairedDevices([answer](std::map<std::string, bool> m) { *answer = std::move(m); });
        return wait(answer);
    }

    // Members are destroyed in reverse order, so the mock goes before the bus it is connected to.
    testing::PrivateDBus bus_;
    testing::TempDir rfkill_;
    std::unique_ptr<testing::SystemBusMock> mock_;
    sd_bus* client_ = nullptr;
    std::string lastError_;
    std::shared_ptr<PumpedQueue> q_ = std::make_shared<PumpedQueue>("bluez-test", false);
    std::shared_ptr<TrackpadBluetooth> bluetooth_;
};

TEST_F(BluezTrackpadBluetoothTest, AccessNeedsAPoweredUnblockedAdapter) {
    EXPECT_EQ(bluetooth_->access(), BluetoothAccess::allowed);
    std::filesystem::create_directories(rfkill_ / "rfkill0");
    // Each temporary stream closes at the end of its statement, so the file is complete before
    // access() reads it.
    std::ofstream(rfkill_ / "rfkill0" / "type") << "bluetooth\n";
    std::ofstream(rfkill_ / "rfkill0" / "soft") << "1\n";
    std::ofstream(rfkill_ / "rfkill0" / "hard") << "0\n";
    EXPECT_EQ(bluetooth_->access(), BluetoothAccess::denied);
    // Lifting the soft block first leaves Powered as the only reason for the refusal below.
    std::ofstream(rfkill_ / "rfkill0" / "soft") << "0\n";
    EXPECT_EQ(bluetooth_->access(), BluetoothAccess::allowed);
    ASSERT_TRUE(mock_->setBool("/org/bluez/hci0", "org.bluez.Adapter1", "Powered", false));
    EXPECT_EQ(bluetooth_->access(), BluetoothAccess::denied);
}

// No adapter listed is Bluetooth off; no BlueZ to ask is not known.
TEST_F(BluezTrackpadBluetoothTest, AccessIsRefusedWithoutAnAdapterAndUndeterminedWithoutBlueZ) {
    ASSERT_TRUE(call("/", "org.bluez.Mock", "RemoveAdapterWithDevices", "s", "hci0"));
    EXPECT_EQ(bluetooth_->access(), BluetoothAccess::denied);

    // A running bus on which nobody owns org.bluez. The second address further down has no socket
    // behind it, so there even connecting fails; both count as not determined rather than denied.
    testing::PrivateDBus empty;
    ASSERT_TRUE(empty.ok());
    BluezTrackpadOptions options;
    options.busAddress = empty.address();
    options.rfkillRoot = rfkill_.path();
    EXPECT_EQ(makeBluezTrackpadBluetooth(q_, options)->access(), BluetoothAccess::notDetermined);
    options.busAddress = "unix:path=" + (rfkill_.path() / "no-bus").string();
    EXPECT_EQ(makeBluezTrackpadBluetooth(q_, options)->access(), BluetoothAccess::notDetermined);
}

TEST_F(BluezTrackpadBluetoothTest, PairingAHidPointerKeepsItAndOpensIt) {
    EXPECT_TRUE(paired().empty());
    ASSERT_TRUE(replaceDeviceMethod("Pair", kHidSuccess));
    // Addresses are accepted in several spellings: lower case with hyphens here finds the device
    // added as kPad, and paired() lists it as bare lower-case hex digits.
    EXPECT_TRUE(run(&TrackpadBluetooth::pair, "a1-b2-c3-d4-e5-f6"));
    EXPECT_EQ(paired(), (std::map<std::string, bool>{{"a1b2c3d4e5f6", false}}));
    EXPECT_TRUE(run(&TrackpadBluetooth::open, "a1-b2-c3-d4-e5-f6"));
    EXPECT_EQ(callsOf(kPadPath, "Connect"), 1);
    EXPECT_TRUE(deviceExists());
    EXPECT_TRUE(run(&TrackpadBluetooth::remove, kPad));
    EXPECT_FALSE(deviceExists());
}

// The mock's Pair succeeds here, yet pair() answers false: what the device is gets judged after
// the pairing, and one that fails the check does not stay behind.
TEST_F(BluezTrackpadBluetoothTest, APairedDeviceThatIsNoPointerIsRemovedAgain) {
    // The template's own pairing makes the device a phone.
    EXPECT_FALSE(run(&TrackpadBluetooth::pair, kPad));
    EXPECT_EQ(callsOf(kPadPath, "Pair"), 0) << "the call log went with the removed device";
    EXPECT_FALSE(deviceExists());
}

TEST_F(BluezTrackpadBluetoothTest, APairingThatAsksForACodeIsRefused) {
    ASSERT_TRUE(replaceDeviceMethod(
        "Pair", "raise dbus.exceptions.DBusException('refused', name='org.bluez.Error.AuthenticationRejected')"));
    EXPECT_FALSE(run(&TrackpadBluetooth::pair, kPad));
    EXPECT_TRUE(paired().empty());
    // Our agent, registered for the pairing, refuses every request for a code.
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ASSERT_GE(sd_bus_call_method(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "ListNames", &error, &reply, ""),
              0);
    // sd-bus allocates both the array and its strings for the caller, so every path through the
    // loop frees its name and the array goes last. The loop condition also covers a list that
    // stayed null.
    char** names = nullptr;
    sd_bus_message_read_strv(reply, &names);
    sd_bus_message_unref(reply);
    int refusals = 0;
    for (char** n = names; n && *n; ++n) {
        // The agent's connection is known only by a unique name, which starts with a colon.
        // Skipping the well-known names also keeps a connection from being asked twice.
        if ((*n)[0] != ':') {
            free(*n);
            continue;
        }
        sd_bus_error e = SD_BUS_ERROR_NULL;
        // Every connection is tried, including client_ and the mock. Those without the agent fail
        // with some other error, so only the Rejected name identifies it.
        if (sd_bus_call_method(client_, *n, "/app/tarnwick/trackpad_agent", "org.bluez.Agent1", "RequestConfirmation",
                               &e, nullptr, "ou", kPadPath, 123456u) < 0 &&
            sd_bus_error_has_name(&e, "org.bluez.Error.Rejected")) {
            ++refusals;
            // sd-bus expects an unset error for each call, hence a new one instead of reusing e,
            // which is already filled.
            sd_bus_error e2 = SD_BUS_ERROR_NULL;
            EXPECT_LT(sd_bus_call_method(client_, *n, "/app/tarnwick/trackpad_agent", "org.bluez.Agent1",
                                         "RequestPasskey", &e2, nullptr, "o", kPadPath),
                      0);
            EXPECT_TRUE(sd_bus_error_has_name(&e2, "org.bluez.Error.Rejected"));
            sd_bus_error_free(&e2);
            sd_bus_error e3 = SD_BUS_ERROR_NULL;
            EXPECT_LT(sd_bus_call_method(client_, *n, "/app/tarnwick/trackpad_agent", "org.bluez.Agent1",
                                         "RequestPinCode", &e3, nullptr, "o", kPadPath),
                      0);
            EXPECT_TRUE(sd_bus_error_has_name(&e3, "org.bluez.Error.Rejected"));
            sd_bus_error_free(&e3);
        }
        sd_bus_error_free(&e);
        free(*n);
    }
    free(names);
    EXPECT_EQ(refusals, 1);
}

TEST_F(BluezTrackpadBluetoothTest, UnknownAddressesFailAndAPairingLooksForThemOnlyAWhile) {
    EXPECT_FALSE(run(&TrackpadBluetooth::open, "00:11:22:33:44:55"));
    EXPECT_FALSE(run(&TrackpadBluetooth::close, "00:11:22:33:44:55"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(&TrackpadBluetooth::pair, "00:11:22:33:44:55"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900)) << "it looked first";
    // The log covers open, close and pair together, so a count of one also shows that open and
    // close did not start a search.
    EXPECT_EQ(callsOf("/org/bluez/hci0", "StartDiscovery"), 1);
    EXPECT_EQ(callsOf("/org/bluez/hci0", "StopDiscovery"), 1);
}

TEST_F(BluezTrackpadBluetoothTest, ADeviceNeverSeenIsFoundByDiscoveryAndPaired) {
    constexpr const char* kNew = "11:22:33:44:55:66";
    auto answer = std::make_shared<std::optional<bool>>();
    // Not started through run(), which would block until the answer, while the device has to be
    // added in the meantime.
    bluetooth_->pair(kNew, [answer](bool ok) { *answer = ok; });
    // The device shows up while the adapter discovers, as a pointer that pairs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The device must appear within the 2 s search, so the log is polled every 10 ms. This loop
    // does not pump q_; the answer is collected by wait() afterwards.
    while (callsOf("/org/bluez/hci0", "StartDiscovery") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(call("/", "org.bluez.Mock", "AddDevice", "sss", "hci0", kNew, "New Pad"));
    ASSERT_TRUE(call("/org/bluez/hci0/dev_11_22_33_44_55_66", "org.freedesktop.DBus.Mock", "AddMethod", "sssss",
                     "org.bluez.Device1", "Pair", "", "", kHidSuccess));
    EXPECT_TRUE(wait(answer));
    EXPECT_EQ(callsOf("/org/bluez/hci0", "StopDiscovery"), 1);
    EXPECT_EQ(paired().count("112233445566"), 1u);
}

TEST(BluezPointingDevice, NeedsAHidServiceAndAPointerKind) {
    const std::string hid = "00001124-0000-1000-8000-00805f9b34fb";
    // Written in upper case on purpose of the check: the service has to match whatever the case of
    // its letters.
    const std::string hogp = "00001812-0000-1000-8000-00805F9B34FB";
    struct Case {
        std::vector<std::string> uuids;
        const char* icon;
        uint32_t deviceClass;
        bool pointing;
    };
    // Service and kind are both required. With an empty icon the class decides: 0x580 carries the
    // 0x80 pointing bit and passes, 0x540 carries only the 0x40 keyboard bit and fails. The row
    // with service 110a fails although its icon and class both say pointer.
    const Case cases[] = {
        {{hid}, "input-mouse", 0, true},
        {{hogp}, "input-tablet", 0, true},
        {{hid}, "", 0x000580, true},   // peripheral, pointing
        {{hid}, "", 0x000540, false},  // peripheral, keyboard
        {{hid}, "input-keyboard", 0, false},
        {{"0000110a-0000-1000-8000-00805f9b34fb"}, "input-mouse", 0x000580, false},
        {{}, "phone", 5898764, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        EXPECT_EQ(isBluezPointingDevice(c.uuids, c.icon, c.deviceClass), c.pointing);
    }
}

}  // namespace
}  // namespace tarnwick
