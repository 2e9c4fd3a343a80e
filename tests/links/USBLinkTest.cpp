/*
 * Checks how USB network links are recognised and how the user's choices about them are stored.
 * The interface reader resolves a name in class/net of a fake sysfs tree, and the detector climbs
 * from the device folder behind it until something settles the USB speed. The availability summary
 * builds on that list of interfaces, while the link manager gets its detection as a function, so
 * its test needs no tree. Choices live in an ephemeral defaults store shared by the test and the
 * objects it creates, so each sees what the other writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "links/ConnectionPaths.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/TarnTransport.hpp"
#include "links/USBLinkDetector.hpp"
#include "links/USBLinkManager.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using USBLinkDetector::DeviceSpeed;

// A small sysfs: a SuperSpeed USB network adapter, a high-speed one, a USB
// gadget at SuperSpeed (this machine as the device side), a PCI Ethernet, a
// Wi-Fi radio and loopback.
class FakeSysfs {
public:
    FakeSysfs() {
        pci = "devices/pci0000:00/0000:00:14.0";
        // The root hub reports 5000 as well, so a walk that climbed past its proper end would find
        // SuperSpeed for enx003, where the answer must be nothing.
        file(pci + "/usb2/devnum", "1");
        file(pci + "/usb2/busnum", "2");
        file(pci + "/usb2/speed", "5000");
        usbDevice(pci + "/usb2/2-1", "5000");
        usbDevice(pci + "/usb2/2-2", "480");
        usbDevice(pci + "/usb2/2-3", "7");
        netInterface("enx001", pci + "/usb2/2-1/2-1:1.0", "1");
        netInterface("enx002", pci + "/usb2/2-2/2-2:1.0", "1");
        file(pci + "/usb2/2-2/2-2:1.0/net/enx002/speed", "10000");  // its Ethernet rate, not a USB speed
        netInterface("enx003", pci + "/usb2/2-3/2-3:1.0", "1");
        // Straight under the root hub: the controller comes before any speed.
        netInterface("enx004", pci + "/usb2", "1");
        // On the gadget side the speed is a word, not a number, and it lies below the controller
        // folder, which is an ancestor of the interface.
        file("devices/platform/udc0/udc/udc0/current_speed", "super-speed");
        netInterface("usb0", "devices/platform/udc0/gadget.0", "1");
        netInterface("eth0", "devices/pci0000:00/0000:00:1f.6", "1");
        netInterface("wlan0", "devices/pci0000:00/0000:00:14.3", "1");
        fs::create_directories(dir.path() / "class/net/wlan0/wireless");
        netInterface("lo", "devices/virtual", "772");
        // Eighteen folders, with net and the interface still to come, put the device out of reach
        // of a walk that climbs at most 16, so its 5000 must not be found.
        std::string deep = "devices/deep";
        for (int i = 0; i < 18; ++i) deep += "/d" + std::to_string(i);
        usbDevice("devices/deep", "5000");
        netInterface("enx005", deep, "1");
        fs::create_directories(dir.path() / "bus/usb/devices");
        for (const char* d : {"usb2", "usb2/2-1", "usb2/2-2"}) {
            // Three levels up from bus/usb/devices is the root of the tree, so the relative link
            // holds wherever the temporary folder lies.
            std::string target = "../../../" + pci + "/" + d;
            fs::create_directory_symlink(target, dir.path() / "bus/usb/devices" / fs::path(d).filename());
        }
    }

    void usbDevice(const std::string& at, const std::string& speed) {
        file(at + "/devnum", "3");
        file(at + "/busnum", "2");
        file(at + "/speed", speed);
    }
    // Lays the interface out as sysfs does: the real folder sits under its device and class/net
    // holds a relative link to it. Following that link is what gives the reader a place in the
    // device tree to climb from.
    void netInterface(const std::string& name, const std::string& parent, const std::string& type) {
        std::string own = parent + "/net/" + name;
        file(own + "/type", type);
        fs::create_directories(dir.path() / "class/net");
        fs::create_directory_symlink("../../" + own, dir.path() / "class/net" / name);
    }
    // The parent folders are made first because opening a stream creates none. Writing to the same
    // path again replaces the text, which lets a test change a speed later.
    void file(const std::string& relative, const std::string& text) {
        fs::create_directories((dir.path() / relative).parent_path());
        std::ofstream(dir.path() / relative) << text << "\n";
    }
    std::string root() const { return dir.path().string(); }

    testing::TempDir dir;
    std::string pci;
};

TEST(USBLinkTest, InterfaceKindsFromSysfs) {
    FakeSysfs sysfs;
    InterfaceKindReader reader(sysfs.root());
    EXPECT_EQ(reader.kind("wlan0"), InterfaceHardwareKind::wifi);
    EXPECT_EQ(reader.kind("eth0"), InterfaceHardwareKind::ethernet);
    EXPECT_EQ(reader.kind("lo"), InterfaceHardwareKind::other);
    EXPECT_EQ(reader.kind("nope0"), std::nullopt);
    // Joined to class/net this name leads to the root of the tree, which exists, so the answer
    // cannot rest on a missing folder.
    EXPECT_EQ(reader.kind("../.."), std::nullopt);
    auto kinds = ConnectionDiagnostics::interfaceKindsByName(sysfs.root());
    // Loopback is left out of the map, not listed under some other kind.
    EXPECT_EQ(kinds.count("lo"), 0u);
    EXPECT_EQ(kinds.at("wlan0"), ConnectionPathKind::wifi);
    EXPECT_EQ(kinds.at("enx001"), ConnectionPathKind::ethernet);
    EXPECT_TRUE(reader.isUSBNetworkInterface("enx001"));
    // The interface counts as USB even though this machine is the device side.
    EXPECT_TRUE(reader.isUSBNetworkInterface("usb0"));
    EXPECT_FALSE(reader.isUSBNetworkInterface("eth0"));
    EXPECT_FALSE(reader.isUSBNetworkInterface("missing0"));
}

TEST(USBLinkTest, SpeedWalk) {
    FakeSysfs sysfs;
    InterfaceKindReader reader(sysfs.root());
    // enx001 climbs from its interface folder to device 2-1 and reads 5000. enx002 has to pass
    // over its own speed file with 10000 and take the 480 of device 2-2.
    struct Case {
        const char* name;
        std::optional<DeviceSpeed> speed;
    } cases[] = {
        {"enx001", DeviceSpeed::superSpeed},
        {"enx002", DeviceSpeed::highSpeed},
        {"usb0", DeviceSpeed::superSpeed},
        {"enx003", std::nullopt},  // a device with an unknown speed ends the walk
        {"enx004", std::nullopt},  // the host controller comes first
        {"enx005", std::nullopt},  // more than 16 folders up
        {"eth0", std::nullopt},
        {"", std::nullopt},
        {"missing0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = USBLinkDetector::deviceSpeedForInterface(c.name, reader);
        EXPECT_EQ(found ? std::optional(found->deviceSpeed) : std::nullopt, c.speed) << c.name;
    }
}

TEST(USBLinkTest, SuperSpeedLinkNeedsTheDeviceSide) {
    FakeSysfs sysfs;
    InterfaceKindReader reader(sysfs.root());
    // The result keeps the order of the names, lists enx001 once and drops the high-speed, the PCI
    // and the empty one.
    auto list = USBLinkDetector::superSpeedInterfaces(reader, {"enx002", "enx001", "enx001", "usb0", "eth0", ""});
    EXPECT_EQ(list, (std::vector<USBLinkDetector::Interface>{{"enx001", DeviceSpeed::superSpeed}, {"usb0", DeviceSpeed::superSpeed}}));
    // A SuperSpeed adapter attached here is not a link to another machine; a
    // high-speed gadget would not count either.
    EXPECT_FALSE(USBLinkDetector::isSuperSpeedLinkPresent(reader, {"enx001", "enx002", "eth0"}));
    EXPECT_TRUE(USBLinkDetector::isSuperSpeedLinkPresent(reader, {"enx002", "usb0"}));
    // The reader stays the same object, so this works only because the speed is read from the file
    // again.
    sysfs.file("devices/platform/udc0/udc/udc0/current_speed", "high-speed");
    EXPECT_FALSE(USBLinkDetector::isSuperSpeedLinkPresent(reader, {"usb0"}));

    auto both = summarizeLinkAvailability({{"bridge0", "169.254.1.1", TransportKind::thunderboltBridge}}, list);
    EXPECT_EQ(both, (LinkAvailability{true, true}));
    // With both links present, the Thunderbolt bridge wins; a high-speed interface alone, below,
    // gives no mode at all.
    EXPECT_EQ(both.transportMode(), USBLinkTransportMode::thunderboltBridge);
    EXPECT_EQ(summarizeLinkAvailability({}, {{"enx002", DeviceSpeed::highSpeed}}).transportMode(), std::nullopt);
    EXPECT_EQ(summarizeLinkAvailability({}, list).transportMode(), USBLinkTransportMode::usbSuperSpeed);
}

TEST(USBLinkTest, DeviceSpeedClass) {
    FakeSysfs sysfs;
    // The fastest linked device decides: 5000 gives class 1, and the one at 480 does not pull it
    // down.
    EXPECT_EQ(TarnTransport::usbDeviceSpeedClass("IOUSBHostDevice", sysfs.root()), 1);
    sysfs.usbDevice(sysfs.pci + "/usb2/2-4", "10000");
    std::filesystem::create_directory_symlink("../../../" + sysfs.pci + "/usb2/2-4", sysfs.dir.path() / "bus/usb/devices/2-4");
    // The new device at 10000 lifts the class to 2 while those at 5000 are still there. The other
    // class name is accepted too.
    EXPECT_EQ(TarnTransport::usbDeviceSpeedClass("IOUSBDevice", sysfs.root()), 2);
    EXPECT_EQ(TarnTransport::usbDeviceSpeedClass("IOUSBHostDevice", sysfs.root() + "/nowhere"), 0);
    EXPECT_EQ(USBLinkDetector::deviceSpeedFromRawValue(6), std::nullopt);
    EXPECT_EQ(USBLinkDetector::deviceSpeedFromRawValue(5), DeviceSpeed::superSpeedPlusX);
}

TEST(USBLinkTest, DynamicBandwidthChoiceAndOverride) {
    auto defaults = UserDefaults::ephemeral();
    bool link = true;
    // The function reads link when refreshDetection calls it. Building the manager does not count
    // as a detection, so following the link means off until then.
    USBLinkManager manager(defaults, [&] { return link; }, {});
    EXPECT_EQ(manager.choice.get(), USBLinkBandwidthChoice::followLink);
    EXPECT_FALSE(manager.dynamicBandwidthEnabled());  // no detection yet
    EXPECT_TRUE(manager.refreshDetection());
    EXPECT_TRUE(manager.dynamicBandwidthEnabled());
    // The return value tells whether the detected state has changed, so a repeated answer gives
    // false.
    EXPECT_FALSE(manager.refreshDetection());  // unchanged: nothing published

    manager.setDynamicBandwidthEnabled(true);
    EXPECT_EQ(defaults->value(kUSBLinkDynamicBandwidthKey), DefaultsValue(true));
    EXPECT_EQ(manager.choice.get(), USBLinkBandwidthChoice::on);
    // With the key removed behind the manager's back, a needless write would show, because it
    // would bring the key back.
    defaults->removeObject(kUSBLinkDynamicBandwidthKey);
    manager.setDynamicBandwidthEnabled(true);  // same choice: the store is not written
    EXPECT_FALSE(defaults->contains(kUSBLinkDynamicBandwidthKey));
    manager.setDynamicBandwidthEnabled(false);
    EXPECT_EQ(defaults->value(kUSBLinkDynamicBandwidthKey), DefaultsValue(false));
    // Following the link is stored as the absence of the key, which is also how an untouched store
    // reads.
    manager.persistChoice(USBLinkBandwidthChoice::followLink);
    EXPECT_FALSE(defaults->contains(kUSBLinkDynamicBandwidthKey));

    defaults->set(kUSBLinkDynamicBandwidthKey, DefaultsValue(true));
    struct Case {
        std::optional<std::string> variable;
        bool expected;
    } cases[] = {{"0", false}, {"1", true}, {"yes", true}, {std::nullopt, true}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.variable) env["TK_USB_ADAPTIVE_BANDWIDTH"] = *c.variable;
        // Detection says no and the store says on, so the result without the variable comes from
        // the store, and 0 is seen to override it. A value of yes gives the same result as no
        // variable.
        USBLinkManager withEnv(defaults, [] { return false; }, env);
        EXPECT_EQ(withEnv.dynamicBandwidthEnabled(), c.expected) << c.variable.value_or("(absent)");
    }
    defaults->set(kUSBLinkDynamicBandwidthKey, "YES");  // not a Boolean: follow the link
    // The stored choice can be read without a detection function or an environment.
    EXPECT_EQ(USBLinkManager(defaults, {}, {}).choice.get(), USBLinkBandwidthChoice::followLink);
}

TEST(USBLinkTest, StoredLinkMode) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_EQ(USBLinkPreferences(defaults).storedMode(), TarnUSBLinkMode::thunderboltPreferred);
    defaults->set(kUSBLinkModeKey, "usbSuperSpeed");
    EXPECT_EQ(USBLinkPreferences(defaults).storedMode(), TarnUSBLinkMode::usbSuperSpeed);
    defaults->set(kUSBLinkModeKey, "usbSuper");
    EXPECT_EQ(USBLinkPreferences(defaults).storedMode(), TarnUSBLinkMode::thunderboltPreferred);
    // An unknown text reads as the default mode, but reading does not correct the store: the text
    // stays as it was.
    EXPECT_EQ(defaults->stringForKey(kUSBLinkModeKey), "usbSuper");
}

}  // namespace
}  // namespace tarnwick
