/*
 * Runs the discovery classes against a real avahi-daemon and follows services as they are
 * published, changed and withdrawn. The fixture starts one world for the whole suite and gives
 * each test its own client connection; where the world cannot start, the tests are skipped with
 * the reason. Results arrive through the main queue, so a test publishes something and then pumps
 * until the expected state is reached. Since the world is shared, a test that changes its
 * interfaces puts them back.
 */
#include <gtest/gtest.h>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>

#include "discovery/AvahiDnsSd.hpp"
#include "discovery/CableReceiverDiscovery.hpp"
#include "discovery/DnsSdNudgeNetwork.hpp"
#include "discovery/IMacSighting.hpp"
#include "discovery/ReceiverDiscovery.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "tests/discovery/AvahiWorld.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// One world per process: the D-Bus library reads the system bus address once.
class AvahiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new AvahiWorld();
        // The reason is kept rather than asserted on, so a machine without root or the needed
        // programs reports skipped tests and not failed ones.
        skipReason = shared->start();
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the body can rely
        // on dns being set.
        if (skipReason) GTEST_SKIP() << *skipReason;
        dns = AvahiDnsSd::make(MainQueue::get());
        ASSERT_TRUE(dns);
    }
    static inline AvahiWorld* shared = nullptr;
    static inline std::optional<std::string> skipReason;
    // Bound when a test's fixture object is constructed, which happens after SetUpTestSuite, so
    // shared already points to the world.
    AvahiWorld& world = *shared;
    std::shared_ptr<AvahiDnsSd> dns;
};

// The three link addresses differ from those of d0 and d1, so the checks can tell what came from
// the TXT record from what was resolved.
const std::vector<std::string> kReceiverTxt = {
    "displayUUID=0F8FAD5B-D9CB-469F-A165-70867728950E", "name=Tarnwick Den", "tbIP=169.254.1.2", "usbIP=10.9.0.2",
    "netIP=192.168.1.20", "panel=iMac 27", "panelWidth=5120", "panelHeight=2880", "supportsHEVCDecode=1",
    "computer=Den iMac", "model=iMac19,1", "os=13.6", "version=2.1"};

TEST_F(AvahiTest, PublishedReceiverAppearsOnceWithItsLinksAndGoes) {
    // Two spellings of the one type: the service counts once.
    auto discovery = ReceiverDiscovery::make(dns, {"_tarnwick._tcp", "_tarnwick._tcp."});
    std::vector<std::string> args = {"Den", "_tarnwick._tcp", "7000"};
    args.insert(args.end(), kReceiverTxt.begin(), kReceiverTxt.end());
    pid_t publisher = world.publish(args);
    // Waiting for the receiver alone would not do: it can be listed with one address before the
    // other interface has answered.
    ASSERT_TRUE(pumpUntil([&] {
        auto list = discovery->receivers.get();
        return list.size() == 1 && list[0].resolvedIPv4Addresses.size() == 2;
    })) << describeReceivers(discovery->receivers.get());
    auto r = discovery->receivers.get()[0];
    std::string dump = describeReceivers({r});
    EXPECT_NE(dump.find("Den name=Den display=Den iMac uuid=0F8FAD5B-D9CB-469F-A165-70867728950E"), std::string::npos) << dump;
    EXPECT_NE(dump.find("thunderboltBridge=169.254.1.2 usbCable=10.9.0.2 networkLink=192.168.1.20"), std::string::npos) << dump;
    EXPECT_NE(dump.find("panel=iMac 27 (5120x2880) version=2.1 hevc=1 model=iMac19,1 os=13.6"), std::string::npos) << dump;
    auto addresses = r.resolvedIPv4Addresses;
    // Which interface answers first is not fixed, so the addresses are sorted before they are
    // compared.
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.77.0.1", "10.78.0.1"}));
    // rfind with position 0 matches only at the start, so a trailing dot is accepted, and a
    // missing host name fails the check.
    EXPECT_EQ(r.hostName.value_or("").rfind("twtest.local", 0), 0u);

    world.stop(publisher);
    EXPECT_TRUE(pumpUntil([&] { return discovery->receivers.get().empty(); }));
}

TEST_F(AvahiTest, CableDiscoveryReportsOnePeerPerInterfaceAndFollowsChanges) {
    auto cable = CableReceiverDiscovery::make(dns);
    std::vector<AutoConnectLookup::Peer> peers;
    cable->onChange = [&](const auto& list) { peers = list; };
    // These are the namespace's own indexes, the ones the daemon reports; a lookup in the test
    // process would see the host's interfaces instead.
    uint32_t d0 = world.interfaceIndex("d0"), d1 = world.interfaceIndex("d1");
    ASSERT_GT(d0, 0u);
    ASSERT_GT(d1, 0u);
    cable->start({std::min(d0, d1), std::max(d0, d1)});
    pid_t publisher = world.publish({"Den", "_tarnwick._tcp", "7000", "computer=Den iMac"});
    pid_t other = world.publish({"Attic", "_tarnwick._tcp", "7001"});
    // Two services on two interfaces make four peers.
    ASSERT_TRUE(pumpUntil([&] { return peers.size() == 4; })) << peers.size();
    using Peer = AutoConnectLookup::Peer;
    // The comparison includes the order, by service and then by interface. Attic publishes no
    // computer entry and so has no computer name, and each address must be paired with the
    // interface that carries it.
    std::vector<Peer> expected = {{"Attic", std::nullopt, "10.77.0.1", d0}, {"Attic", std::nullopt, "10.78.0.1", d1},
                                  {"Den", std::string("Den iMac"), "10.77.0.1", d0}, {"Den", std::string("Den iMac"), "10.78.0.1", d1}};
    EXPECT_EQ(peers, expected);

    // An address that goes takes its peers with it; so does a service.
    ASSERT_TRUE(world.ip("addr del 10.78.0.1/24 dev d1"));
    // Losing the address on d1 removes one peer from each service, 4 to 2; stopping Attic then
    // leaves Den on d0 alone.
    EXPECT_TRUE(pumpUntil([&] { return peers.size() == 2; })) << peers.size();
    world.stop(other);
    EXPECT_TRUE(pumpUntil([&] { return peers.size() == 1; })) << peers.size();
    EXPECT_EQ(peers, (std::vector<Peer>{{"Den", std::string("Den iMac"), "10.77.0.1", d0}}));
    world.stop(publisher);
    EXPECT_TRUE(pumpUntil([&] { return peers.empty(); }));
    // Later tests use the same world and expect both addresses.
    world.ip("addr add 10.78.0.1/24 dev d1");
}

TEST_F(AvahiTest, SightingsAndNudgeServicesOfPublishedIMacs) {
    auto source = BonjourSightingSource::make(dns);
    auto browser = IMacSightingBrowser::make(source);
    browser->start(IMacSightingBrowser::Looker::walk);
    // The computer entry carries the product prefix and a direction mark; the sighting is expected
    // as plain "Den iMac".
    pid_t den = world.publish({"Den", "_tarnwick-nudge._udp", "7010", "txtvers=1", "computer=Tarnwick Den\xE2\x80\xAE iMac", "model=iMac19,1",
                   "version=2.1", "update=1"});
    pid_t attic = world.publish({"Attic", "_tarnwick-nudge._udp", "7011", "txtvers=1"});
    // With txtvers=0 this service must not become a sighting, yet the nudge browse below still
    // counts it, giving 2 sightings but 3 results.
    pid_t bad = world.publish({"Bad", "_tarnwick-nudge._udp", "7012", "txtvers=0"});
    ASSERT_TRUE(pumpUntil([&] { return browser->sightings().size() == 2; }));
    EXPECT_EQ(browser->sightings(), (std::vector<IMacSighting>{{"Attic", "", ""}, {"Den iMac", "iMac19,1", "2.1"}}));

    DnsSdNudgeNetwork network(dns, MainQueue::get());
    std::vector<NudgeBrowseResult> results;
    auto browse = network.browse([&](std::vector<NudgeBrowseResult> r) { results = std::move(r); });
    // The count alone is not enough, as a service's TXT entries may arrive after its name; the
    // wait also demands the update entry.
    ASSERT_TRUE(pumpUntil([&] {
        return results.size() == 3 && std::any_of(results.begin(), results.end(), [](const auto& r) { return r.txt.count("update"); });
    }));
    browser->stop();
    // Checked without pumping in between, so stop() itself has to clear the list.
    EXPECT_TRUE(browser->sightings().empty());
    for (pid_t p : {den, attic, bad}) world.stop(p);
}

// Publishes one service through the client library so that its TXT record can
// change in place (avahi-publish cannot).
class TxtPublisher {
public:
    // On failure the members made so far are left for the destructor to free. With no flags set,
    // avahi_client_new fails at once when no daemon is running.
    bool start(const std::string& name, const std::string& type, uint16_t port, const std::vector<std::string>& txt) {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return false;
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), nullptr, nullptr, &error);
        if (!client_ || avahi_threaded_poll_start(poll_) < 0) return false;
        name_ = name;
        type_ = type;
        port_ = port;
        // From here on the poll thread is running and uses the client as well, so calls on the
        // client or its group need this lock.
        avahi_threaded_poll_lock(poll_);
        group_ = avahi_entry_group_new(client_, nullptr, nullptr);
        bool ok = group_ && add(txt) && avahi_entry_group_commit(group_) >= 0;
        avahi_threaded_poll_unlock(poll_);
        return ok;
    }
    // Replaces the TXT record of the committed service without withdrawing it, so a browser sees a
    // change and not a removal followed by a new service. Name and type must equal those given to
    // add(), which is why start() keeps them.
    bool update(const std::vector<std::string>& txt) {
        avahi_threaded_poll_lock(poll_);
        AvahiStringList* list = strings(txt);
        int rc = avahi_entry_group_update_service_txt_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                              name_.c_str(), type_.c_str(), nullptr, list);
        avahi_string_list_free(list);
        avahi_threaded_poll_unlock(poll_);
        return rc >= 0;
    }
    ~TxtPublisher() {
        // The thread is stopped first so that nothing runs while the rest is freed. Freeing the
        // client also frees its entry group, and the poll goes last because the client still
        // refers to it.
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

private:
    // The caller owns the list and must free it. Each entry is put at the head, so the order comes
    // out reversed, which does not matter for entries looked up by key.
    static AvahiStringList* strings(const std::vector<std::string>& txt) {
        AvahiStringList* list = nullptr;
        for (const auto& t : txt) list = avahi_string_list_add(list, t.c_str());
        return list;
    }
    // Call with the poll lock held and before the commit; the service is not announced until the
    // group is committed.
    bool add(const std::vector<std::string>& txt) {
        AvahiStringList* list = strings(txt);
        int rc = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                      name_.c_str(), type_.c_str(), nullptr, nullptr, port_, list);
        avahi_string_list_free(list);
        return rc >= 0;
    }
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::string name_, type_;
    uint16_t port_ = 0;
};

TEST_F(AvahiTest, TxtChangeRepublishesTheReceiver) {
    auto discovery = ReceiverDiscovery::make(dns, {"_tarnwick._tcp"});
    TxtPublisher publisher;
    ASSERT_TRUE(publisher.start("Loft", "_tarnwick._tcp", 7002, {"name=Loft"}));
    // The first record has to be seen before the update, otherwise the test could pass without any
    // change having been followed.
    ASSERT_TRUE(pumpUntil([&] {
        auto list = discovery->receivers.get();
        return list.size() == 1 && list[0].receiverName == "Loft";
    }));
    ASSERT_TRUE(publisher.update({"name=Studio", "version=3"}));
    EXPECT_TRUE(pumpUntil([&] {
        auto list = discovery->receivers.get();
        // The size must still be 1: the new record replaces the receiver's old values and does not
        // add a second receiver.
        return list.size() == 1 && list[0].receiverName == "Studio" && list[0].version == "3";
    })) << describeReceivers(discovery->receivers.get());
}

}  // namespace
