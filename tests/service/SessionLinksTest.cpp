// Moving sessions between the Thunderbolt bridge and the USB cable as links
// come and go (with the switch hysteresis on the manual clock), the USB-link
// switch, and the input role of a first restore.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "service/PersistedSession.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The interface list is held through a shared pointer so that a test can replace the entries after
// the start and have the next refresh see them.
struct Table {
    std::vector<InterfaceAddressEntry> entries;
};

// Must run before the service starts, since it fills in the setup that the service is made from.
// Only "en7" counts as a USB network interface.
void useTable(ServiceFixture& f, const std::shared_ptr<Table>& table) {
    // The lambda takes its own copy of the shared pointer, so the table lives as long as the
    // callback does.
    f.setup.links.addressTable = [table] { return table->entries; };
    f.setup.links.isUSBNetworkInterface = [](const std::string& name) { return name == "en7"; };
    f.setup.links.usbSpeed = [](const std::string& name) {
        return std::optional<USBLinkDetector::Interface>({name, USBLinkDetector::DeviceSpeed::superSpeed});
    };
}

// The two interfaces have different addresses, so a session's localInterfaceIP shows which of them
// it was moved to.
const InterfaceAddressEntry kBridge{"bridge0", true, false, "169.254.1.1"};
const InterfaceAddressEntry kCable{"en7", true, false, "169.254.3.4"};

}  // namespace

TEST(SessionLinks, ALostBridgeMovesToTheUSBCableOnlyOnceTheProposalHeldAndBack) {
    ServiceFixture f;
    auto table = std::make_shared<Table>(Table{{kBridge, kCable}});
    useTable(f, table);
    f.defaults->set("app.tarnwick.preferences.usbLink", true);
    auto service = f.start();
    auto s = service->sessions.get()[0];
    s->link.transportKind.set(TransportKind::thunderboltBridge);
    s->link.localInterfaceIP.set("169.254.1.1");
    auto queue = MainQueue::pumped();
    service->refreshLinks();
    EXPECT_EQ(s->link.transportKind.get(), TransportKind::thunderboltBridge);

    // The proposal is first made at 0 s and has to hold. At 0.5 s the session still stays on the
    // bridge, and at 1.1 s (0.5 + 0.6) it moves. The clock alone moves nothing here: each step is
    // followed by a refresh that compares the times.
    table->entries = {kCable};
    service->refreshLinks();
    EXPECT_EQ(s->link.transportKind.get(), TransportKind::thunderboltBridge) << "not at the first proposal";
    queue->advance(0.5);
    service->refreshLinks();
    EXPECT_EQ(s->link.transportKind.get(), TransportKind::thunderboltBridge);
    queue->advance(0.6);
    service->refreshLinks();
    EXPECT_EQ(s->link.transportKind.get(), TransportKind::usbCable);
    EXPECT_EQ(s->link.localInterfaceIP.get(), "169.254.3.4");

    // The way back has a longer wait. After 1.5 s, more than was enough for the first move, the
    // cable is still kept. After 5.5 s in all the bridge takes over again.
    table->entries = {kBridge, kCable};
    service->refreshLinks();
    queue->advance(1.5);
    service->refreshLinks();
    EXPECT_EQ(s->link.transportKind.get(), TransportKind::usbCable) << "the cable stays for its dwell time";
    queue->advance(4.0);
    service->refreshLinks();
    EXPECT_EQ(s->link.transportKind.get(), TransportKind::thunderboltBridge);
    EXPECT_EQ(s->link.localInterfaceIP.get(), "169.254.1.1");
}

TEST(SessionLinks, WithTheUSBSwitchOffCableSessionsGoBackToTheBridge) {
    ServiceFixture f;
    auto table = std::make_shared<Table>(Table{{kBridge, kCable}});
    useTable(f, table);
    // The record has no "inputControlRole", so the roles checked below come from the restore and
    // not from the stored list. The usbLink preference is left unset here, unlike in the test
    // above.
    nlohmann::json record = {{"transportKind", "usbCable"}, {"localInterfaceIP", "169.254.3.4"},
                             {"receiverIP", "169.254.3.5"}, {"selectedReceiverID", ""},
                             {"capturePreset", "standard1440p"}, {"captureSource", "desktopMirror"},
                             {"audioEnabled", true},       {"brightness", 1.0},
                             {"inputGestureMode", "native"}, {"pairingRecordID", "A0000000-0000-4000-8000-000000000001"}};
    f.defaults->set(kSessionsDefaultsKey, DefaultsValue(bytesOf(nlohmann::json::array({record, record}).dump())));
    auto service = f.start();
    auto list = service->sessions.get();
    ASSERT_EQ(list.size(), 2u);
    // No refresh is called by the test, so both sessions are already off the cable when the start
    // returns.
    for (const auto& s : list) EXPECT_EQ(s->link.transportKind.get(), TransportKind::thunderboltBridge);
    EXPECT_EQ(list[0]->link.localInterfaceIP.get(), "169.254.1.1");
    // The role marker was not set: every restored session got the iMac's
    // role, the first one keeps it, and the list was written at once.
    EXPECT_EQ(list[0]->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    EXPECT_EQ(list[1]->pointer.inputControlRole.get(), InputControlRole::off);
    EXPECT_TRUE(f.defaults->boolForKey(kRoleDefaultedKey));
    // There is no pump before this read. An ordinary save waits for the end of the turn, but this
    // one has already happened.
    auto saved = nlohmann::json::parse(stringOf(*f.defaults->dataForKey(kSessionsDefaultsKey)));
    EXPECT_EQ(saved[1]["inputControlRole"], "off");
}
