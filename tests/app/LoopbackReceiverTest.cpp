// A receiver on this machine: only the explicit setting allows it; with it a
// session follows its receiver address (optional pairing for a loopback
// receiver, mandatory for every other), and the loopback interface joins the
// table the sessions dial from.

#include <gtest/gtest.h>

#include "app/LoopbackReceiver.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

// Four readings of one key: absent, a text, false, true. The text "true" is there so that a
// lenient conversion to a boolean would be noticed.
TEST(LoopbackReceiver, OnlyAStoredTrueAllowsIt) {
    auto defaults = UserDefaults::ephemeral();
    EXPECT_FALSE(loopbackReceiverAllowed(*defaults)) << "off when absent";
    defaults->set(kLoopbackReceiverDefaultsKey, "true");
    EXPECT_FALSE(loopbackReceiverAllowed(*defaults)) << "a text is not the setting";
    defaults->set(kLoopbackReceiverDefaultsKey, false);
    EXPECT_FALSE(loopbackReceiverAllowed(*defaults));
    defaults->set(kLoopbackReceiverDefaultsKey, true);
    EXPECT_TRUE(loopbackReceiverAllowed(*defaults));
}

TEST(LoopbackReceiver, OnlyLoopbackAddressesWithPairingOffLoosenThePairingPolicy) {
    struct Case {
        const char* address;
        PairingPolicy policy;  // with pairing off; with pairing on it is always mandatory
    };
    const Case cases[] = {
        {"127.0.0.1", PairingPolicy::optional},      {"127.1.2.3", PairingPolicy::optional},
        {"::1", PairingPolicy::optional},            {"[::1]", PairingPolicy::optional},
        {"::1%lo", PairingPolicy::optional},         {"128.0.0.1", PairingPolicy::mandatory},
        {"169.254.1.2", PairingPolicy::mandatory},   {"192.168.2.10", PairingPolicy::mandatory},
        {"fe80::1%eth0", PairingPolicy::mandatory},  {"::ffff:127.0.0.1", PairingPolicy::mandatory},
        {"localhost", PairingPolicy::mandatory},     {"127.0.0.1:54321", PairingPolicy::mandatory},
        {"", PairingPolicy::mandatory},              {"0.0.0.0", PairingPolicy::mandatory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(loopbackAwarePairingPolicy(c.address, false), c.policy);
        EXPECT_EQ(loopbackAwarePairingPolicy(c.address, true), PairingPolicy::mandatory);
    }
}

// allowLoopbackDial replaces the host's function by one that adds an entry to what the former
// returns. The second call must again give two entries; adding to a list kept between calls would
// give three.
TEST(LoopbackReceiver, TheLoopbackInterfaceJoinsTheSystemTable) {
    DisplaySenderSessionHost host;
    host.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{{"eth0", "192.168.2.4"}}; };
    allowLoopbackDial(host);
    const std::vector<ConnectionDiagnostics::LocalInterface> want = {{"eth0", "192.168.2.4"}, {"lo", "127.0.0.1"}};
    EXPECT_EQ(host.interfaces(), want);
    EXPECT_EQ(host.interfaces(), want) << "asked again, the loopback entry is not added twice";
}

TEST(LoopbackReceiver, SessionsFollowTheirReceiverAddressOldAndNew) {
    // Cleared so that a value from the environment the tests run in cannot reach the policies
    // checked below.
    Environment::unset("TK_PAIRING");
    testing::ServiceFixture f;
    f.start();
    auto settings = UserDefaults::ephemeral();
    // Pairing has to be off here: with it on, a loopback address would be mandatory too and the
    // changes below would not show.
    settings->set(kPairingDefaultsKey, false);
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto first = f.service->sessions.get().front();
    first->link.receiverIP.set("127.0.0.1");
    EXPECT_EQ(first->pairing.pairingPolicy, PairingPolicy::mandatory) << "nothing changes before the watch";

    // Building the policy brings sessions already in the service into line. No pump stands between
    // an address change and its check, so the pairing policy has to follow within the set call
    // itself.
    auto policy = std::make_unique<LoopbackReceiverPolicy>(f.service, settings);
    EXPECT_EQ(first->pairing.pairingPolicy, PairingPolicy::optional) << "a session there already";
    first->link.receiverIP.set("192.168.2.10");
    EXPECT_EQ(first->pairing.pairingPolicy, PairingPolicy::mandatory) << "moved to a receiver elsewhere";

    // This session joins after the watch began. It starts mandatory, having no loopback receiver
    // yet, and turns optional only when its address becomes ::1.
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto second = f.service->sessions.get().back();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->pairing.pairingPolicy, PairingPolicy::mandatory);
    second->link.receiverIP.set("::1");
    EXPECT_EQ(second->pairing.pairingPolicy, PairingPolicy::optional) << "a session added later";

    settings->set(kPairingDefaultsKey, true);
    first->link.receiverIP.set("127.0.0.1");
    EXPECT_EQ(first->pairing.pairingPolicy, PairingPolicy::mandatory) << "pairing on: the loopback receiver is paired";

    policy.reset();
    second->link.receiverIP.set("10.0.0.7");
    EXPECT_EQ(second->pairing.pairingPolicy, PairingPolicy::optional) << "the watch ended with its owner";
}

// A saved session of a receiver on this machine dials from loopback, also
// after the interface table's reconciling cleared or replaced its address.
TEST(LoopbackReceiver, ASessionWithALoopbackReceiverKeepsDiallingFromLoopback) {
    testing::ServiceFixture f;
    f.start();
    auto settings = UserDefaults::ephemeral();
    f.service->addSession(TransportKind::networkLink);
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto here = f.service->sessions.get().front();
    auto elsewhere = f.service->sessions.get().back();
    here->link.receiverIP.set("127.0.0.20");
    here->link.localInterfaceIP.set("");
    elsewhere->link.receiverIP.set("192.168.2.10");
    elsewhere->link.localInterfaceIP.set("192.168.2.1");

    // Declared last, so it is destroyed before the settings and the fixture it was given.
    LoopbackReceiverPolicy policy(f.service, settings);
    // The local address is checked only after a pump, unlike the pairing policy in the test above.
    f.pump();
    EXPECT_EQ(here->link.localInterfaceIP.get(), "127.0.0.1") << "a session there already";
    EXPECT_EQ(elsewhere->link.localInterfaceIP.get(), "192.168.2.1");
    // The empty text stands for a cleared address, the other for one replaced by that of a real
    // interface. Both must be put back to loopback.
    for (const char* chosen : {"", "192.168.2.1"}) {
        here->link.localInterfaceIP.set(chosen);
        f.pump();
        EXPECT_EQ(here->link.localInterfaceIP.get(), "127.0.0.1") << "after \"" << chosen << "\"";
    }
    elsewhere->link.receiverIP.set("127.0.0.30");
    f.pump();
    EXPECT_EQ(elsewhere->link.localInterfaceIP.get(), "127.0.0.1") << "moved to a receiver here";
    // The receiver moves first, so the new local address arrives when the session no longer points
    // at this machine. The pump then gives a leftover correction its chance to overwrite it.
    here->link.receiverIP.set("10.0.0.7");
    here->link.localInterfaceIP.set("10.0.0.1");
    f.pump();
    EXPECT_EQ(here->link.localInterfaceIP.get(), "10.0.0.1") << "moved elsewhere: its address is its own";
}

}  // namespace
}  // namespace tarnwick
