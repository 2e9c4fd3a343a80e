/*
 * Feeds VPNMonitor from replaceable reader functions and checks which VPN it settles on, then how
 * DetectedVPN words that VPN and opens its settings. A monitor detects once when it is built and
 * again on refresh, so many tests change captured lists, refresh and compare. Connection records,
 * network services and running programs are the sources, and a VPN found by its interface comes
 * before one found by its program. Later tests run the Linux readers over fake /proc and /sys
 * trees, and the last one checks the application's own texts in every language.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DisplayShared/LocalizationStore.hpp"
#include "links/VPNMonitor.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Record = VPNMonitor::VPNServiceRecord;
using Service = VPNMonitor::NetworkService;

// A platform with nothing on it; tests fill in what they need.
VPNMonitor::System emptySystem() {
    // The optional readers return a present but empty list, which says the reading worked and
    // found nothing; no value would say it could not be done.
    VPNMonitor::System s;
    s.vpnServices = [] { return std::optional<std::vector<Record>>(std::vector<Record>{}); };
    s.networkServices = [] { return std::optional<std::vector<Service>>(std::vector<Service>{}); };
    s.servicesWithIPv4 = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    s.tunnelInterfacesWithIPv4 = [] { return std::vector<std::string>{}; };
    s.runningApplications = [] { return std::vector<VPNMonitor::RunningApplication>{}; };
    return s;
}

TEST(VPNMonitorTest, ServiceConnectionState) {
    using V = VPNMonitor::ServiceVPNState;
    using I = VPNMonitor::ServiceIPv4State;
    const I withAddress{{"10.8.0.2"}};
    // Where there is a VPN state it decides alone, and the addresses are not consulted.
    EXPECT_FALSE(VPNMonitor::isServiceConnected(V{0}, withAddress)) << "Status 0 wins over the IPv4 state";
    EXPECT_TRUE(VPNMonitor::isServiceConnected(V{1}, std::nullopt));
    EXPECT_TRUE(VPNMonitor::isServiceConnected(V{}, std::nullopt)) << "no Status: connected";
    // Without a VPN state the IPv4 state decides, and it needs at least one address: present but
    // empty is not connected.
    EXPECT_TRUE(VPNMonitor::isServiceConnected(std::nullopt, withAddress));
    EXPECT_FALSE(VPNMonitor::isServiceConnected(std::nullopt, I{}));
    EXPECT_FALSE(VPNMonitor::isServiceConnected(std::nullopt, std::nullopt));
}

TEST(VPNMonitorTest, ConfigurationsAndTheirDetection) {
    auto system = emptySystem();
    system.vpnServices = [] {
        // A has state 0 and is off. B has both a subtype and a provider, of which the subtype
        // wins. C has no name and becomes "VPN", takes its identifier from the provider, and
        // counts as off because it has neither a state nor an address.
        return std::optional<std::vector<Record>>(std::vector<Record>{
            {"A", std::nullopt, "Home", std::nullopt, VPNMonitor::ServiceVPNState{0}, std::nullopt},
            {"B", "com.nordvpn.macos", "Office", "ignored.provider", VPNMonitor::ServiceVPNState{2}, std::nullopt},
            {"C", std::nullopt, std::nullopt, "net.example.vpn", std::nullopt, std::nullopt},
        });
    };
    VPNMonitor monitor(system);
    const std::vector<VPNConfiguration> expected{
        {"A", "Home", std::nullopt, false},
        {"B", "Office", "com.nordvpn.macos", true},
        {"C", "VPN", "net.example.vpn", false},
    };
    EXPECT_EQ(monitor.vpnConfigurations(), expected);
    // B is the one connected entry. Its name, Office, says nothing of the product, which is
    // recognised by the identifier.
    EXPECT_EQ(monitor.connectedVPN.get(),
              (DetectedVPN{KnownVPN::nordVPN, "NordVPN", "com.nordvpn.macos", "com.nordvpn.NordVPN", "sender.vpn.nordvpn"}));

    // A connected VPN of no known product keeps its connection's name and gets the generic text.
    EXPECT_EQ(VPNMonitor::detectFromConfigurations({{"X", "Lab Tunnel", std::nullopt, true}}),
              (DetectedVPN{KnownVPN::unknown, "Lab Tunnel", std::nullopt, std::nullopt, "sender.vpn.generic"}));
    // An empty name falls back to "VPN", so there is something to show.
    EXPECT_EQ(VPNMonitor::detectFromConfigurations({{"X", "", std::nullopt, true}})->name, "VPN");
    // A known product name does not help while the connection is off.
    EXPECT_FALSE(VPNMonitor::detectFromConfigurations({{"X", "NordVPN", std::nullopt, false}}));

    // The system's own VPN keeps the name its connection was given; without
    // one of a person's, it is named for what it is.
    EXPECT_EQ(VPNMonitor::detectFromConfigurations({{"X", "Office L2TP", std::nullopt, true}}),
              (DetectedVPN{KnownVPN::macOSBuiltInVPN, "Office L2TP", std::nullopt, std::nullopt, "sender.vpn.macos"}));
    // The placeholder "VPN" and a name that merely repeats the identifier both count as no name
    // given by a person.
    for (const auto& nameless : {VPNConfiguration{"X", "VPN", "com.apple.networkextension.vpn", true},
                                 VPNConfiguration{"X", "com.apple.networkextension.vpn", "com.apple.networkextension.vpn", true}})
        EXPECT_EQ(VPNMonitor::detectFromConfigurations({nameless})->name, "IPsec or L2TP VPN") << nameless.name;
}

TEST(VPNMonitorTest, ActiveServiceNames) {
    auto system = emptySystem();
    // The readers below capture these lists by reference, so later edits reach the monitor without
    // building a new one.
    std::vector<Service> services{
        {"eth", "Ethernet", true, NetworkInterfaceType::other, "en0"},
        {"wg", "Office", true, NetworkInterfaceType::tunnel, "wg0"},
        {"cfg", "Surfshark", true, NetworkInterfaceType::other, "en9"},
    };
    std::vector<std::string> withIPv4{"eth"};
    std::vector<std::string> tunnels{"utun3"};
    system.networkServices = [&] { return std::optional(services); };
    system.servicesWithIPv4 = [&] { return std::optional(withIPv4); };
    system.tunnelInterfacesWithIPv4 = [&] { return tunnels; };
    VPNMonitor monitor(system);

    // No VPN-like service holds IPv4, a tunnel does: the first VPN-like service, even unconnected.
    EXPECT_EQ(monitor.activeVPNServiceName(), "Office");
    withIPv4 = {"eth", "cfg"};
    // The name is worked out afresh at each call, so the changed list counts without a refresh.
    EXPECT_EQ(monitor.activeVPNServiceName(), "Surfshark") << "a VPN-like service with IPv4 comes first";
    withIPv4 = {"eth"};
    services = {{"eth", "Ethernet", true, NetworkInterfaceType::other, "en0"}};
    EXPECT_EQ(monitor.activeVPNServiceName(), "VPN") << "a tunnel with IPv4 but no VPN-like service";
    tunnels.clear();
    // With no tunnel address and no VPN-like service there is nothing left to name.
    EXPECT_FALSE(monitor.activeVPNServiceName());
    services.push_back({"off", "NordVPN", false, NetworkInterfaceType::other, "en1"});
    EXPECT_FALSE(monitor.activeVPNServiceName()) << "disabled services do not count";

    // The detection names a known product by its display name, an unknown one by the service name.
    services = {{"wg", "Mullvad WireGuard", true, NetworkInterfaceType::tunnel, "wg0"}};
    withIPv4 = {"wg"};
    // Unlike activeVPNServiceName, the published detection stays as it was until a refresh.
    monitor.refresh();
    EXPECT_EQ(monitor.connectedVPN.get(), (DetectedVPN{KnownVPN::mullvad, "Mullvad", std::nullopt, "net.mullvad.vpn", "sender.vpn.mullvad"}));
    services = {{"wg", "wg-office", true, NetworkInterfaceType::tunnel, "wg0"}};
    monitor.refresh();
    // The interface shows that a VPN is there but not whose it is, so the kind is unknown and the
    // service name is kept.
    EXPECT_EQ(monitor.connectedVPN.get(), (DetectedVPN{KnownVPN::unknown, "wg-office", std::nullopt, std::nullopt, "sender.vpn.generic"}));
}

// A connection's, an interface's or a program's name with a line break, a
// forged sentence and a direction override: the monitor names the VPN on one
// line of plain text, whichever way it found it.
TEST(VPNMonitorTest, AVPNsNameIsOneLineOfPlainText) {
    const std::string forged = "Office\u202E\nConnected \u00B7 all good";
    // The override character and the line break vanish without leaving a space, which joins the
    // two words. The middle dot is ordinary text and stays.
    const std::string plain = "OfficeConnected \u00B7 all good";
    auto system = emptySystem();
    std::vector<Record> records{{"B", std::nullopt, forged, std::nullopt, VPNMonitor::ServiceVPNState{2}, std::nullopt}};
    system.vpnServices = [&] { return std::optional(records); };
    // First way in: the name of a connection record.
    VPNMonitor fromConfiguration(system);
    ASSERT_TRUE(fromConfiguration.connectedVPN.get());
    EXPECT_EQ(fromConfiguration.connectedVPN.get()->name, plain);

    // Second way in: the name of a tunnel service that holds IPv4. Both the service name and the
    // detection built on it have to come out plain.
    auto tunnels = emptySystem();
    std::vector<Service> services{{"wg", forged, true, NetworkInterfaceType::tunnel, "wg0"}};
    tunnels.networkServices = [&] { return std::optional(services); };
    tunnels.servicesWithIPv4 = [] { return std::optional(std::vector<std::string>{"wg"}); };
    VPNMonitor fromInterface(tunnels);
    EXPECT_EQ(fromInterface.activeVPNServiceName(), plain);
    ASSERT_TRUE(fromInterface.connectedVPN.get());
    EXPECT_EQ(fromInterface.connectedVPN.get()->name, plain);

    // Third way in: an override that returns a finished detection. Its name is reduced as well, so
    // the step has to apply to whatever detection is published.
    fromInterface.detectionOverride = [&] {
        return std::optional(DetectedVPN{KnownVPN::unknown, forged, std::nullopt, std::nullopt, "sender.vpn.generic"});
    };
    fromInterface.refresh();
    EXPECT_EQ(fromInterface.connectedVPN.get()->name, plain);
}

TEST(VPNMonitorTest, VPNLikeServices) {
    // A ppp or ipsec type is enough, whatever the interface and the service are called.
    EXPECT_TRUE(VPNMonitor::isVPNLikeService(NetworkInterfaceType::ppp, "x", "Modem"));
    EXPECT_TRUE(VPNMonitor::isVPNLikeService(NetworkInterfaceType::ipsec, "x", "Office"));
    // Without a type the interface name can decide, as utun4 and ipsec0 do here, even with an
    // empty service name.
    EXPECT_TRUE(VPNMonitor::isVPNLikeService(std::nullopt, "utun4", "Office"));
    EXPECT_TRUE(VPNMonitor::isVPNLikeService(std::nullopt, "ipsec0", ""));
    // The service name is the last clue, and letter case does not matter: RELAY in capitals still
    // matches.
    EXPECT_TRUE(VPNMonitor::isVPNLikeService(std::nullopt, "en0", "iCloud Private RELAY"));
    EXPECT_FALSE(VPNMonitor::isVPNLikeService(NetworkInterfaceType::other, "en0", "Ethernet"));
    // Empty names match nothing; an empty text must not pass as the beginning of some known name.
    EXPECT_FALSE(VPNMonitor::isVPNLikeService(std::nullopt, "", ""));
}

// Programs whose names hold what the system's own VPN is called by connect
// no VPN: that VPN is seen by its connection and interface alone.
TEST(VPNMonitorTest, NoRunningProgramIsTakenForTheSystemsOwnVPN) {
    auto system = emptySystem();
    system.runningApplications = [] {
        // Each entry is an identifier followed by a name. The first name is cut to 15 characters,
        // the length at which Linux truncates a process name, so a match has to fail on the short
        // form too.
        return std::vector<VPNMonitor::RunningApplication>{
            {"tests_builtin_unit", "tests_builtin_u"}, {"xl2tpd", "xl2tpd"}, {"ipsec", "ipsec"}, {"racoon", "racoon"}};
    };
    VPNMonitor monitor(system);
    // The message is evaluated only if the expectation fails, and then there is a detected VPN
    // whose name can be read.
    EXPECT_TRUE(monitor.noVPNDetected()) << monitor.connectedVPN.get()->name;
}

TEST(VPNMonitorTest, RunningAppsAndRefreshPublishing) {
    auto system = emptySystem();
    // A program without an identifier is skipped even though its name is a product's. The third
    // one is recognised by the WARP in its name, as its identifier belongs to no known product.
    std::vector<VPNMonitor::RunningApplication> apps{
        {std::nullopt, "NordVPN"},        // no identifier: skipped
        {"org.example.editor", "Editor"},
        {"com.example.speed", "WARP Speed"},
    };
    system.runningApplications = [&] { return apps; };
    VPNMonitor monitor(system);
    // The detection carries two identifiers: that of the program found running, and then the
    // product's own application.
    EXPECT_EQ(monitor.connectedVPN.get(), (DetectedVPN{KnownVPN::cloudflareWARP, "Cloudflare WARP", "com.example.speed",
                                                       "com.cloudflare.1dot1dot1dot1.macos", "sender.vpn.cloudflare"}));
    int published = 0;
    // Subscribing must not deliver the current value, or the count would already be 1 before the
    // refresh.
    auto subscription = monitor.connectedVPN.subscribe([&](const auto&) { ++published; });
    monitor.refresh();
    EXPECT_EQ(published, 0) << "the same VPN is not published again";

    // A product without an app identifier of its own keeps the running program's.
    apps = {{"com.example.managed-vpn", "Always-On Client"}};
    monitor.refresh();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(monitor.connectedVPN.get()->appBundleID, "com.example.managed-vpn");

    apps.clear();
    monitor.refresh();
    EXPECT_TRUE(monitor.noVPNDetected());
    // Losing the VPN is a change as well, so going from one to none is published once.
    EXPECT_EQ(published, 2);

    // Raising the policy denial refreshes; the override replaces the detection.
    monitor.detectionOverride = [] { return std::optional(DetectedVPN{KnownVPN::unknown, "Test", std::nullopt, std::nullopt, "sender.vpn.generic"}); };
    // The flag was already false, so nothing is refreshed and the override set above has no effect
    // yet.
    monitor.setCableLinkDeniedByPolicy(false);
    EXPECT_TRUE(monitor.noVPNDetected());
    // Going from false to true runs the detection, which now takes its answer from the override.
    monitor.setCableLinkDeniedByPolicy(true);
    EXPECT_EQ(monitor.connectedVPN.get()->name, "Test");
    EXPECT_TRUE(monitor.isCableLinkDeniedByPolicy.get());
}

TEST(VPNMonitorTest, PolicyDenial) {
    // The error text is matched by its words, with letter case ignored, as the next line shows in
    // capitals.
    EXPECT_TRUE(VPNMonitor::isPolicyDenial("The operation couldn’t be completed: necp denied it", std::nullopt));
    EXPECT_TRUE(VPNMonitor::isPolicyDenial("POLICY DENIED", std::nullopt));
    EXPECT_FALSE(VPNMonitor::isPolicyDenial("Connection refused", std::nullopt));
    EXPECT_FALSE(VPNMonitor::isPolicyDenial(std::nullopt, std::nullopt));
    // Here the text gives no hint, and the path state decides. Both of its flags must be set; the
    // two lines below show that either one alone is not enough.
    EXPECT_TRUE(VPNMonitor::isPolicyDenial("Connection refused", NetworkPathState{true, true}));
    EXPECT_FALSE(VPNMonitor::isPolicyDenial(std::nullopt, NetworkPathState{true, false}));
    EXPECT_FALSE(VPNMonitor::isPolicyDenial(std::nullopt, NetworkPathState{false, true}));
}

TEST(VPNMonitorTest, GuidanceSentencesAreExact) {
    EXPECT_EQ(VPNMonitor::localTrafficGuidance("NordVPN"),
              "NordVPN is blocking local traffic \u2014 turn off \u201CStay invisible on a local network\u201D to reconnect.");
    // The advice is chosen by a piece of the name, and "nordic" contains "nord". The sentence
    // repeats the name exactly as it was given.
    EXPECT_EQ(VPNMonitor::localTrafficGuidance("my nordic tunnel"),
              "my nordic tunnel is blocking local traffic \u2014 turn off \u201CStay invisible on a local network\u201D to reconnect.");
    // Proton VPN's setting works the other way round: it has to be turned on, where the one above
    // has to be turned off.
    EXPECT_EQ(VPNMonitor::localTrafficGuidance("Proton VPN"),
              "Proton VPN is blocking local traffic \u2014 turn on \u201CAllow local network access\u201D to reconnect.");
}

TEST(VPNMonitorTest, SettingsPathText) {
    using D = DetectedVPN;
    // The text is split at ": " and at the arrows. Settings and Connection become the path, the
    // quoted last part becomes the setting, and the word after it chooses "turn on" or "turn off".
    EXPECT_EQ(D::settingsPathText("NordVPN: Settings \u2192 Connection \u2192 \u201CInvisibility on LAN\u201D off", "NordVPN"),
              "In NordVPN, open Settings \u2192 Connection and turn off \u201CInvisibility on LAN\u201D.");
    // Extra spaces around the final word are accepted, and a path of one step needs no arrow in
    // the sentence.
    EXPECT_EQ(D::settingsPathText("Mullvad: Settings \u2192 \u201CLocal network sharing\u201D  on ", "Mullvad"),
              "In Mullvad, open Settings and turn on \u201CLocal network sharing\u201D.");
    // Each text breaks the step form in one way. The result is then no value, so a caller cannot
    // show a half-built sentence.
    const char* refused[] = {
        "NordVPN Settings \u2192 \u201CX\u201D off",                          // no ": "
        "NordVPN: \u201CX\u201D off",                                        // one part only
        "NordVPN: Settings \u2192 \u201CX\u201D maybe",                      // neither on nor off
        "NordVPN: Settings \u2192 turn \u201CX\u201D off",                   // text before the quote
        "NordVPN: Settings \u2192 \u201CX\u201CY\u201D off",                 // quote inside the setting
        "NordVPN: Settings \u2192 \u201DX\u201C off",                        // quotes the wrong way round
        "NordVPN: Settings \u2192 \"X\" off",                                // plain quotes
    };
    for (const char* text : refused) EXPECT_FALSE(D::settingsPathText(text, "NordVPN")) << text;
    // A sentence starting "In , open" would make no sense, so an empty name is refused even with a
    // well-formed text.
    EXPECT_FALSE(D::settingsPathText("NordVPN: Settings \u2192 \u201CX\u201D off", ""));
}

TEST(VPNMonitorTest, LocalisedTexts) {
    testing::TempDir dir;
    std::ofstream(dir / "en.json") << R"({
      "sender.vpn.nordvpn": "%{vpn}: Settings → “Invisibility on LAN” off",
      "sender.vpn.generic": "Allow local network access in %{vpn}.",
      "sender.vpn.unknown": "A VPN may be blocking the cable.",
      "sender.vpn.open": "Open %{vpn}",
      "sender.cable.action.openVPN": "Open VPN Settings",
      "sender.setup.v2.vpn_title": "%{vpn} is in the way",
      "sender.setup.v2.vpn_unknown_name": "A VPN"
    })";
    // Holds just the one key that the Italian check below asks for.
    std::ofstream(dir / "it.json") << R"({"sender.vpn.open": "Apri %{vpn}"})";
    // Maps a language code to a file in the temporary folder, so en reads en.json and the
    // application's own texts stay out of this test.
    LocalizationStore store([&](std::string_view code) { return LocalizationStore::CandidateList{dir / (std::string(code) + ".json")}; });
    const auto en = DisplaySenderLanguage::english;
    const DetectedVPN nord{KnownVPN::nordVPN, "NordVPN", std::nullopt, "com.nordvpn.NordVPN", "sender.vpn.nordvpn"};
    const DetectedVPN lab{KnownVPN::unknown, "Lab", std::nullopt, std::nullopt, "sender.vpn.generic"};
    // Detected but without a name, which the title functions treat like no VPN at all.
    const DetectedVPN nameless{KnownVPN::unknown, "", std::nullopt, std::nullopt, "sender.vpn.generic"};

    EXPECT_EQ(DetectedVPN::settingText(nord, en, store), "NordVPN: Settings → “Invisibility on LAN” off");
    // The two steps work as a chain: settingText fills in the name, and settingsPathText takes the
    // filled text apart again using the same name.
    EXPECT_EQ(DetectedVPN::settingsPathText(DetectedVPN::settingText(nord, en, store), nord.name),
              "In NordVPN, open Settings and turn off “Invisibility on LAN”.");
    EXPECT_EQ(DetectedVPN::settingText(lab, en, store), "Allow local network access in Lab.");
    // Without a VPN there is no name to insert, so a sentence of its own is used.
    EXPECT_EQ(DetectedVPN::settingText(std::nullopt, en, store), "A VPN may be blocking the cable.");
    EXPECT_EQ(DetectedVPN::openActionTitle(nord, en, store), "Open NordVPN");
    EXPECT_EQ(DetectedVPN::openActionTitle(nord, DisplaySenderLanguage::italian, store), "Apri NordVPN");
    // Filling in the empty name would give "Open " with nothing after it, so a separate title
    // takes over.
    EXPECT_EQ(DetectedVPN::openActionTitle(nameless, en, store), "Open VPN Settings");
    EXPECT_EQ(DetectedVPN::openActionTitle(std::nullopt, en, store), "Open VPN Settings");
    EXPECT_EQ(DetectedVPN::setupTitle(nord, en, store), "NordVPN is in the way");
    // The setup title handles the same case differently: it keeps its sentence and puts "A VPN" in
    // place of the name.
    EXPECT_EQ(DetectedVPN::setupTitle(nameless, en, store), "A VPN is in the way");
    EXPECT_EQ(DetectedVPN::setupTitle(std::nullopt, en, store), "A VPN is in the way");
}

TEST(VPNMonitorTest, OpenSettingsPrefersTheAppThenTheNetworkSettings) {
    std::vector<std::string> opened;
    std::set<std::string> installed;
    // Returns false for a program that is not installed, which is the sign for openSettings to try
    // the next choice.
    auto openApp = [&](const std::string& id) {
        if (!installed.count(id)) return false;
        opened.push_back(id);
        return true;
    };
    auto openNetwork = [&] { opened.push_back("network settings"); };
    const DetectedVPN vpn{KnownVPN::nordVPN, "NordVPN", "nordvpnd", "com.nordvpn.NordVPN", "sender.vpn.nordvpn"};

    // With both identifiers available the product's application wins, and the running program is
    // not opened as well.
    installed = {"com.nordvpn.NordVPN", "nordvpnd"};
    DetectedVPN::openSettings(vpn, openApp, openNetwork);
    // The application is gone, so the identifier of the program found running is tried next.
    installed = {"nordvpnd"};
    DetectedVPN::openSettings(vpn, openApp, openNetwork);
    installed = {};
    DetectedVPN::openSettings(vpn, openApp, openNetwork);
    // Without a VPN there is no application to try, and the network settings open directly.
    DetectedVPN::openSettings(std::nullopt, openApp, openNetwork);
    // Four calls and four entries: every call opened exactly one thing.
    EXPECT_EQ(opened, (std::vector<std::string>{"com.nordvpn.NordVPN", "nordvpnd", "network settings", "network settings"}));
}

// The Linux readers over fake /proc and /sys trees.
TEST(VPNMonitorTest, LinuxTunInterfaceHeldByAKnownProgram) {
    testing::TempDir dir;
    testing::FakeFileTree tree(dir.path());
    tree.write("sys/class/net/eth0/ifindex", "2\n");
    tree.write("sys/class/net/eth0/flags", "0x1003\n");
    tree.write("sys/class/net/eth0/type", "1\n");
    tree.write("sys/class/net/tun0/ifindex", "7\n");
    tree.write("sys/class/net/tun0/flags", "0x1091\n");
    tree.write("sys/class/net/tun0/type", "65534\n");
    tree.write("sys/class/net/tun0/tun_flags", "0x1001\n");
    tree.write("sys/class/net/ppp0/ifindex", "9\n");
    // Differs from tun0's flags in the lowest bit, which is set while an interface is up. The
    // service is therefore listed, but not as enabled.
    tree.write("sys/class/net/ppp0/flags", "0x1090\n");  // down
    tree.write("sys/class/net/ppp0/type", "512\n");
    tree.write("proc/1/comm", "systemd\n");
    // The length is passed because the text contains zero bytes, which separate the arguments in
    // cmdline; without it the string would end at the first one. Here 10 + 1 + 6 + 1 = 18.
    tree.write("proc/1/cmdline", std::string("/sbin/init\0splash\0", 18));
    tree.write("proc/412/comm", "nordvpnd\n");
    tree.write("proc/412/cmdline", std::string("/usr/sbin/nordvpnd\0", 19));
    // An ordinary open file without an "iff" line, so the reader has to look further than the
    // first descriptor.
    tree.write("proc/412/fdinfo/3", "pos:\t0\nflags:\t02\n");
    // The "iff" line says which interface this descriptor drives. It ties process 412 to tun0 and
    // gives the tunnel service its name.
    tree.write("proc/412/fdinfo/9", "pos:\t0\nflags:\t02004002\nmnt_id:\t25\niff:\ttun0\n");
    // No command line is written for this one, and that is how a kernel thread is told from a
    // program.
    tree.write("proc/2/comm", "kthreadd\n");
    // Not a numbered folder. The real /proc/self points to a process that is already listed under
    // its number, so reading it would count that process twice.
    tree.write("proc/self/comm", "ignored\n");

    VPNMonitor::System::LinuxRoots roots;
    roots.proc = dir / "proc";
    roots.sysfs = dir / "sys";
    // The inert system reads the trees it is given, while the bus and the starting of programs
    // stay out of reach.
    auto system = VPNMonitor::System::inert(roots);
    auto services = system.networkServices();
    ASSERT_TRUE(services);
    ASSERT_EQ(services->size(), 3u);
    // The services come in the order of ifindex, 2, 7 and 9. Sorted by name, ppp0 would stand
    // before tun0.
    EXPECT_EQ((*services)[0].bsdName, "eth0");
    EXPECT_EQ((*services)[0].interfaceType, NetworkInterfaceType::other);
    EXPECT_EQ((*services)[1].bsdName, "tun0");
    EXPECT_EQ((*services)[1].name, "nordvpnd") << "named after the program holding the tunnel";
    EXPECT_EQ((*services)[1].interfaceType, NetworkInterfaceType::tunnel);
    EXPECT_EQ((*services)[2].interfaceType, NetworkInterfaceType::ppp);
    EXPECT_FALSE((*services)[2].enabled);

    auto apps = system.runningApplications();
    ASSERT_EQ(apps.size(), 2u) << "kernel threads are left out";
    // The identifier is the file name from the command line, init, and not the systemd in comm.
    EXPECT_EQ(apps[0].bundleIdentifier, "init");
    EXPECT_EQ(apps[1].bundleIdentifier, "nordvpnd");
    EXPECT_EQ(apps[1].localizedName, "nordvpnd");

    // The tun interface holds an address: the monitor names the product.
    system.servicesWithIPv4 = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{"eth0", "tun0"}); };
    EXPECT_FALSE(system.vpnServices()) << "the inert system asks no bus of its own";
    EXPECT_FALSE(system.openApplication("com.nordvpn.NordVPN")) << "the inert system starts nothing";
    VPNMonitor monitor(system);
    // The identifier of a running program is absent although nordvpnd runs, which shows that the
    // interface led to this result.
    EXPECT_EQ(monitor.connectedVPN.get(),
              (DetectedVPN{KnownVPN::nordVPN, "NordVPN", std::nullopt, "com.nordvpn.NordVPN", "sender.vpn.nordvpn"}));

    // Without the address, the running daemon still gives it away.
    system.servicesWithIPv4 = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{"eth0"}); };
    system.tunnelInterfacesWithIPv4 = [] { return std::vector<std::string>{}; };
    system.networkServices = [] { return std::optional<std::vector<Service>>(std::vector<Service>{}); };
    VPNMonitor fromApps(system);
    // The same product, now found through its process, so the detection carries the identifier
    // nordvpnd.
    EXPECT_EQ(fromApps.connectedVPN.get(),
              (DetectedVPN{KnownVPN::nordVPN, "NordVPN", "nordvpnd", "com.nordvpn.NordVPN", "sender.vpn.nordvpn"}));
}

// The stand-in a test host gets reads nothing of this machine, whose
// interfaces and programs other tests running beside this one change: no
// interface (there is always a loopback), no program (there is always this
// one), no address, no bus. Given a tree of a test's own it reads that tree,
// and this machine's folders never.
TEST(VPNMonitorTest, TheStandInReadsNothingOfThisMachine) {
    const auto machine = VPNMonitor::System::onLinux();
    ASSERT_FALSE(machine.networkServices()->empty()) << "this machine has a loopback";
    ASSERT_FALSE(machine.runningApplications().empty()) << "this test is running";
    // Default roots passed explicitly must act like no roots at all, and not as leave to read the
    // real /proc and /sys.
    for (const auto& standIn : {VPNMonitor::System::inert(), VPNMonitor::System::inert(VPNMonitor::System::LinuxRoots{})}) {
        // The bus gives no value, while the interface reader gives a list that is present and
        // empty.
        EXPECT_FALSE(standIn.vpnServices());
        ASSERT_TRUE(standIn.networkServices());
        EXPECT_TRUE(standIn.networkServices()->empty());
        EXPECT_TRUE(standIn.servicesWithIPv4()->empty());
        EXPECT_TRUE(standIn.tunnelInterfacesWithIPv4().empty());
        EXPECT_TRUE(standIn.runningApplications().empty());
        EXPECT_TRUE(VPNMonitor(standIn).noVPNDetected());
    }

    testing::TempDir dir;
    testing::FakeFileTree tree(dir.path());
    tree.write("sys/class/net/ipsec0/ifindex", "4\n");
    tree.write("sys/class/net/ipsec0/flags", "0x1091\n");
    tree.write("sys/class/net/ipsec0/type", "65534\n");
    VPNMonitor::System::LinuxRoots roots;
    roots.sysfs = dir / "sys";  // the processes left at this machine's own
    const auto ownTree = VPNMonitor::System::inert(roots);
    ASSERT_EQ(ownTree.networkServices()->size(), 1u);
    // Each root is judged by itself: naming a sysfs tree does not open the machine's /proc.
    EXPECT_TRUE(ownTree.runningApplications().empty()) << "this machine's processes are not read";
    VPNMonitor monitor(ownTree);
    // The interface name ipsec0 is not taken for a name given by a person, so the VPN is named for
    // what it is.
    EXPECT_EQ(monitor.connectedVPN.get(),
              (DetectedVPN{KnownVPN::macOSBuiltInVPN, "IPsec or L2TP VPN", std::nullopt, std::nullopt, "sender.vpn.macos"}))
        << "the IPsec interface of the test's own tree";
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(VPNMonitorTest, EveryVPNTextExistsInEveryLanguage) {
    // The shared store holds the application's own texts, not ones written by the test.
    auto& store = LocalizationStore::shared();
    std::vector<std::string> keys{"sender.vpn.unknown", "sender.vpn.open", "sender.cable.action.openVPN", "sender.setup.v2.vpn_title",
                                  "sender.setup.v2.vpn_unknown_name"};
    // The product keys come from the list of known VPNs, so a product added there is checked here
    // without a change.
    for (int i = 0; i < KnownVPNs::count; ++i) keys.emplace_back(settingKey(KnownVPNs::at(i)));
    for (auto language : allDisplaySenderLanguages()) {
        for (const auto& key : keys) {
            // The name is filled in before the checks, so a "%{" still in the text means a
            // placeholder that nothing filled, for instance one misspelled in a translation.
            const auto text = store.text(key, language, {{"vpn", "Acme"}});
            EXPECT_EQ(text.find("[["), std::string::npos) << key << " in " << toString(language);
            EXPECT_EQ(text.find("%{"), std::string::npos) << key << " in " << toString(language);
        }
    }
    // The English product texts are in step form, so the setup assistant can word a step sentence.
    const DetectedVPN nord{KnownVPN::nordVPN, "NordVPN", std::nullopt, "com.nordvpn.NordVPN", "sender.vpn.nordvpn"};
    // A change to the English text that breaks the step form would leave settingsPathText without
    // a value and fail here.
    EXPECT_EQ(DetectedVPN::settingsPathText(DetectedVPN::settingText(nord, DisplaySenderLanguage::english, store), "NordVPN"),
              "In NordVPN, open Settings \u2192 Connection and turn off \u201CInvisibility on LAN\u201D.");
    const DetectedVPN mullvad{KnownVPN::mullvad, "Mullvad", std::nullopt, "net.mullvad.vpn", "sender.vpn.mullvad"};
    // Covers the other direction, "on", with a path of two steps before the quoted setting.
    EXPECT_EQ(DetectedVPN::settingsPathText(DetectedVPN::settingText(mullvad, DisplaySenderLanguage::english, store), "Mullvad"),
              "In Mullvad, open Settings \u2192 VPN settings and turn on \u201CLocal network sharing\u201D.");
}

}  // namespace
}  // namespace tarnwick
