// The enumeration against a real interface table: a private network
// namespace with bridge0, bridge100, en7, en9 and an interface the sysfs
// classifier reports as Wi-Fi (veth pairs), and one that is down.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/UserDefaults.hpp"
#include "service/LocalLinkInterfaces.hpp"
#include "tests/links/LinkTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

TEST(LocalLinkInterfacesIntegration, ANamespaceWithBridgesCablesAndWiFi) {
    std::string why;
    auto ns = tarnwick::testing::NetworkNamespaces::make("bridge0", why);
    if (!ns) GTEST_SKIP() << why;
    bool ok = ns->ipInLocal("addr flush dev bridge0") && ns->ipInLocal("addr add 169.254.10.2/16 dev bridge0");
    // veth pairs (the dummy driver is not everywhere); the far ends stay down without addresses.
    for (std::string name : {"bridge100", "en7", "en9", "en0", "en5"})
        ok = ok && ns->ipInLocal("link add " + name + " type veth peer name far-" + name);
    ok = ok && ns->ipInLocal("addr add 192.168.2.1/24 dev bridge100") &&
         ns->ipInLocal("addr add 169.254.1.1/16 dev bridge100") && ns->ipInLocal("addr add 169.254.3.4/16 dev en7") &&
         ns->ipInLocal("addr add 192.168.1.2/24 dev en9") && ns->ipInLocal("addr add 192.168.3.3/24 dev en0") &&
         ns->ipInLocal("addr add 10.0.0.5/8 dev en5");  // en5 stays down
    for (const char* name : {"bridge100", "en7", "en9", "en0"}) ok = ok && ns->ipInLocal(std::string("link set ") + name + " up");
    ASSERT_TRUE(ok);

    // The classifier reads this tree: en0 carries a radio.
    tarnwick::testing::TempDir sysfs;
    std::filesystem::create_directories(sysfs.path() / "class/net/en0/wireless");
    auto defaults = UserDefaults::ephemeral();
    auto system = LinkInterfaceSystem::onLinux(sysfs.path().string());
    system.labPreferUSB = false;
    // The namespace is entered by a thread of its own; the test thread stays where it was.
    bool entered = false;
    auto list = std::async(std::launch::async, [&]() -> std::vector<LocalLinkInterface> {
                    entered = ns->enterLocal();
                    return entered ? enumerateLocalLinkInterfaces(*defaults, system) : std::vector<LocalLinkInterface>{};
                }).get();
    ASSERT_TRUE(entered);
    std::vector<std::string> identities;
    for (const auto& e : list) identities.push_back(identityText(e));
    EXPECT_EQ(identities, (std::vector<std::string>{"networkLink|bridge100|192.168.2.1", "networkLink|en9|192.168.1.2",
                                                    "thunderboltBridge|bridge0|169.254.10.2"}));
}
