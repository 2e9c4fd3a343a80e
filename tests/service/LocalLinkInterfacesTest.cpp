// Classifying this machine's link interfaces from a scripted address table
// and a small sysfs, and the queries the session list asks of the list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "discovery/DiscoveredReceiver.hpp"
#include "platform/UserDefaults.hpp"
#include "service/LocalLinkInterfaces.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// en7 is a USB gadget (this machine as the device side); enx1 a USB Ethernet
// adapter plugged in here; usb0 a gadget whose own name looks like a root hub.
class GadgetSysfs {
public:
    // The directory above each interface decides the answer, not its name. en7 and usb0 sit below
    // a device controller's gadget, enx1 below a USB device on a PCI host, and eth0 straight below
    // a PCI function.
    GadgetSysfs() {
        netInterface("en7", "devices/platform/udc0/gadget.0");
        netInterface("usb0", "devices/platform/udc1/gadget.0");
        // devnum and busnum belong to the USB device 2-1, one level above its interface 2-1:1.0,
        // which is how the kernel lays them out.
        file("devices/pci0000:00/usb2/2-1/devnum", "3");
        file("devices/pci0000:00/usb2/2-1/busnum", "2");
        netInterface("enx1", "devices/pci0000:00/usb2/2-1/2-1:1.0");
        netInterface("eth0", "devices/pci0000:00/0000:00:1f.6");
    }
    // The file comes first because writing it creates the directory the link points to. The target
    // is relative: from class/net, "../../" climbs back to the root of the tree, so class/net/en7
    // leads to devices/platform/udc0/gadget.0/net/en7.
    void netInterface(const std::string& name, const std::string& parent) {
        file(parent + "/net/" + name + "/type", "1");
        fs::create_directories(dir.path() / "class/net");
        fs::create_directory_symlink("../../" + parent + "/net/" + name, dir.path() / "class/net" / name);
    }
    void file(const std::string& relative, const std::string& text) {
        fs::create_directories((dir.path() / relative).parent_path());
        std::ofstream(dir.path() / relative) << text << "\n";
    }
    std::string root() const { return dir.path().string(); }
    tarnwick::testing::TempDir dir;
};

// The lambdas hold copies, so the result may outlive the arguments. The USB question still goes to
// the real classifier, which reads the tree at that path, so the GadgetSysfs behind it has to stay
// alive during the enumeration.
LinkInterfaceSystem scripted(std::vector<InterfaceAddressEntry> table, std::set<std::string> wifi,
                             const std::string& sysfs) {
    LinkInterfaceSystem system;
    system.addressTable = [table] { return table; };
    system.wifiNames = [wifi] { return wifi; };
    system.isUSBNetworkInterface = [sysfs](const std::string& name) { return isUSBDeviceSideInterface(name, sysfs); };
    return system;
}

InterfaceAddressEntry up(const std::string& name, const std::string& ip) { return {name, true, false, ip}; }

// Keeps the order of the list, so one comparison checks the sorting as well as the kinds.
std::vector<std::string> identities(const std::vector<LocalLinkInterface>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(identityText(e));
    return out;
}

}  // namespace

TEST(LocalLinkInterfaces, ClassifiesAndSortsTheAddressTable) {
    GadgetSysfs sysfs;
    const std::vector<InterfaceAddressEntry> table = {
        up("lo", "127.0.0.1"),          {"lo", true, true, "127.0.0.2"},  up("en7", "169.254.3.4"),
        up("en7", "192.168.5.2"),       up("bridge0", "169.254.10.2"),    up("bridge100", "192.168.2.1"),
        up("bridge100", "169.254.1.1"), up("en9", "192.168.1.2"),         up("en0", "192.168.3.3"),
        up("utun3", "10.8.0.2"),        up("awdl0", "10.9.0.2"),          up("wg0", "10.0.0.9"),
        {"en3", false, false, "10.1.1.1"}, {"en4", true, false, std::nullopt}, up("enx1", "169.254.8.8"),
        up("eth1", "172.15.0.1"),
    };
    auto defaults = UserDefaults::ephemeral();
    auto off = enumerateLocalLinkInterfaces(*defaults, scripted(table, {"en0"}, sysfs.root()));
    EXPECT_EQ(identities(off), (std::vector<std::string>{"networkLink|bridge100|192.168.2.1", "networkLink|en7|192.168.5.2",
                                                        "networkLink|en9|192.168.1.2",
                                                        "thunderboltBridge|bridge0|169.254.10.2"}));
    // Once the preference is on, both en7 addresses turn into usbCable entries, the link-local one
    // included, and the network link entry for en7 disappears.
    defaults->set("app.tarnwick.preferences.usbLink", true);
    auto on = enumerateLocalLinkInterfaces(*defaults, scripted(table, {"en0"}, sysfs.root()));
    EXPECT_EQ(identities(on), (std::vector<std::string>{"networkLink|bridge100|192.168.2.1", "networkLink|en9|192.168.1.2",
                                                       "thunderboltBridge|bridge0|169.254.10.2",
                                                       "usbCable|en7|169.254.3.4", "usbCable|en7|192.168.5.2"}));
    // The list is built from the address table: the gadgets in the sysfs add nothing of their own.
    EXPECT_TRUE(enumerateLocalLinkInterfaces(*defaults, scripted({}, {}, sysfs.root())).empty());
}

TEST(LocalLinkInterfaces, USBDeviceSideIsAGadgetAboveTheInterface) {
    GadgetSysfs sysfs;
    EXPECT_TRUE(isUSBDeviceSideInterface("en7", sysfs.root()));
    EXPECT_TRUE(isUSBDeviceSideInterface("usb0", sysfs.root()));
    EXPECT_FALSE(isUSBDeviceSideInterface("enx1", sysfs.root())) << "an adapter plugged in here";
    EXPECT_FALSE(isUSBDeviceSideInterface("eth0", sysfs.root()));
    // An empty name would lead to class/net itself and "../.." to a directory above it; neither is
    // an interface, so both answer false.
    EXPECT_FALSE(isUSBDeviceSideInterface("", sysfs.root()));
    EXPECT_FALSE(isUSBDeviceSideInterface("../..", sysfs.root()));
}

TEST(LocalLinkInterfaces, NamesAndPrivateRanges) {
    for (const auto* yes : {"bridge0", "bridge99"}) EXPECT_TRUE(isThunderboltBridgeInterface(yes)) << yes;
    // What follows "bridge" has to be a number from 0 to 99. bridge100 is the first one refused,
    // and the long run of digits must not wrap round into the range.
    for (const auto* no : {"bridge", "bridge100", "bridge1a", "bridge-1", "en0", "bridge99999999999999"})
        EXPECT_FALSE(isThunderboltBridgeInterface(no)) << no;
    for (const auto* yes : {"10.0.0.1", "172.16.0.1", "172.31.255.1", "192.168.0.1"})
        EXPECT_TRUE(isPrivateIPv4Address(yes)) << yes;
    // The rows sit just outside the ranges, such as 172.15 and 172.32 around 172.16 to 172.31.
    // "10.0.1" has three parts, a short form some address parsers accept, and is refused here.
    for (const auto* no : {"172.15.0.1", "172.32.0.1", "192.169.0.1", "11.0.0.1", "169.254.1.1", "10.0.1"})
        EXPECT_FALSE(isPrivateIPv4Address(no)) << no;
}

TEST(LocalLinkInterfaces, OwningKindAndCablePath) {
    const std::vector<LocalLinkInterface> list = {{"en9", "192.168.1.2", TransportKind::networkLink},
                                                  {"bridge0", "169.254.1.1", TransportKind::thunderboltBridge},
                                                  {"en7", "169.254.9.9", TransportKind::usbCable}};
    // The second argument is the kind already assumed: an answer comes back only when the address
    // belongs to an interface of another kind, so the same address gives usbCable here and nothing
    // on the next line.
    EXPECT_EQ(transportKindOwningAddress("169.254.9.9", TransportKind::thunderboltBridge, list), TransportKind::usbCable);
    EXPECT_EQ(transportKindOwningAddress("169.254.9.9", TransportKind::usbCable, list), std::nullopt);
    EXPECT_EQ(transportKindOwningAddress("", TransportKind::usbCable, list), std::nullopt);
    DiscoveredReceiver usbOnly;
    usbOnly.usbIP = "169.254.9.1";
    usbOnly.serviceName = "desk";
    EXPECT_EQ(receiverCablePath(usbOnly, list, true, false), std::nullopt);
    EXPECT_EQ(receiverCablePath(usbOnly, list, true, true),
              (CablePath{"169.254.9.1", "169.254.9.9", TransportKind::usbCable, "desk"}));
    DiscoveredReceiver both = usbOnly;
    both.thunderboltIP = "169.254.1.2";
    // When the receiver has both addresses, the first flag decides: false takes the Thunderbolt
    // bridge, true the USB cable.
    EXPECT_EQ(receiverCablePath(both, list, false, true)->transport, TransportKind::thunderboltBridge);
    EXPECT_EQ(receiverCablePath(both, list, true, true)->transport, TransportKind::usbCable);
}

TEST(LocalLinkInterfaces, RetiredLinkKeysGoAndCurrentOnesStay) {
    auto d = UserDefaults::ephemeral();
    for (const auto* k : {"preferUSB", "PreferUSBSuperSpeed", "app.tarnwick.preferences.preferUSBSuperSpeed",
                          "app.tarnwick.preferences.preferUSBLink"})
        d->set(k, true);
    d->set("app.tarnwick.preferences.preferredLinkType", "thunderbolt");
    d->set("app.tarnwick.preferences.usbLinkMode", "usbSuperSpeed");
    removeRetiredLinkPreferences(*d);
    // Comparing the whole key list shows both halves at once: usbLinkMode is gone along with the
    // four flags, and preferredLinkType is still there.
    EXPECT_EQ(d->keys(), std::vector<std::string>{"app.tarnwick.preferences.preferredLinkType"});
}
