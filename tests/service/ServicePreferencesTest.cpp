// The service's preferences: reading at start, the language broadcast and
// re-localised sessions, the link-type setters and the login item.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingPolicy.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {
// Gives the full stored name: key("language") is "app.tarnwick.preferences.language". Settings
// stored without this prefix, such as "preferUSB", are passed to the store as they stand.
std::string key(const std::string& name) { return "app.tarnwick.preferences." + name; }
}  // namespace

// Three receivers are discovered but only two addresses are expected: Desk by its Thunderbolt
// address, Studio by its network address because its Thunderbolt one is empty. Attic's Thunderbolt
// address is emptied too, and it adds nothing to the list. The language goes out as one packet
// with a list of addresses, so the packet count stays 1 however many receivers are reached.
TEST(ServicePreferences, GermanIsSentToEveryIMacOnceAndRelocalisesEverySession) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::thunderboltBridge);
    f.pump();
    auto sessions = service->sessions.get();
    ASSERT_EQ(sessions.size(), 2u);
    // The second session gets a status with an address in it, so re-localising has to fill the
    // "ip" placeholder again in the new language and not just swap one fixed text for another.
    sessions[1]->setStatus(DisplaySenderStatusState::connecting("169.254.3.4"));
    auto second = receiverNamed("Studio", "11111111-2222-4333-8444-555555555555", " ");
    second.thunderboltIP = "";
    second.networkIP = "192.168.1.20";
    auto third = receiverNamed("Attic", "21111111-2222-4333-8444-555555555555", "");
    third.thunderboltIP = "";
    service->receiversDidChange({receiverNamed("Desk", "01111111-2222-4333-8444-555555555555", "169.254.3.4"), second, third});

    service->setLanguage(DisplaySenderLanguage::german);
    ASSERT_EQ(f.sent->packets.size(), 1u);
    EXPECT_EQ(f.sent->addresses[0], (std::vector<std::string>{"169.254.3.4", "192.168.1.20"}));
    // Works on a copy because nextMonitorPacket takes the packet's bytes out of the buffer it is
    // given. The buffer being empty afterwards shows that the broadcast held exactly one packet
    // and no trailing bytes.
    Bytes buffer = f.sent->packets[0];
    auto packet = nextMonitorPacket(buffer, true);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, MonitorPacketType::uiLanguage);
    EXPECT_EQ(std::string(packet->payload.begin(), packet->payload.end()), R"({"uiLanguage":"de"})");
    EXPECT_TRUE(buffer.empty());
    auto& store = LocalizationStore::shared();
    EXPECT_EQ(sessions[0]->link.statusText.get(), store.text("sender.status.ready", DisplaySenderLanguage::german));
    EXPECT_EQ(sessions[1]->link.statusText.get(),
              store.text("sender.status.connecting", DisplaySenderLanguage::german, {{"ip", "169.254.3.4"}}));
    // Without this line, a German lookup that gave the English text would go unnoticed: both sides
    // of the comparisons above would hold the same English words.
    EXPECT_NE(sessions[0]->link.statusText.get(), store.text("sender.status.ready", DisplaySenderLanguage::english));
    EXPECT_EQ(f.defaults->stringForKey(key("language")), std::optional<std::string>("german"));

    // The count is still the 1 from the first call, so the setter compares with the current
    // language before it broadcasts.
    service->setLanguage(DisplaySenderLanguage::german);
    EXPECT_EQ(f.sent->packets.size(), 1u) << "the same language again sends nothing";
}

TEST(ServicePreferences, AFirstStartReadsTheDefaults) {
    ServiceFixture f;
    auto service = f.start(false);
    const auto& p = service->preferences;
    // Read with nothing stored beforehand, so these values come from the service's own defaults
    // and not from the store.
    for (bool on : {p.sleepWithMac.get(), p.autoRestartOnWake.get(), p.autoConnectOnCable.get(), p.momentumPacing.get(),
                    p.gpuStagingPath.get(), p.audioEnabled.get()})
        EXPECT_TRUE(on);
    for (bool off : {p.largeCursor.get(), p.preventDisplaySleep.get(), p.reverseTrackpadScrolling.get(),
                     p.halvaneWarmth.get(), p.builtinRefresh60WhileStreaming.get(), p.verboseDisplayLogging.get()})
        EXPECT_FALSE(off);
    EXPECT_EQ(p.manualNightShiftStrength, 0.5);
    EXPECT_EQ(p.preferredLinkType.get(), PreferredLinkType::automatic);
    EXPECT_EQ(p.usbLinkMode.get(), TarnUSBLinkMode::automatic);
    // A first start also writes. Comparing storedBool with an optional false tells a stored false
    // from a key that was never written, which a plain bool could not.
    EXPECT_TRUE(f.defaults->boolForKey(key("displaySleepFollows")));
    EXPECT_EQ(f.defaults->storedBool(key("preventDisplaySleep")), std::optional<bool>(false));
}

TEST(ServicePreferences, StoredValuesAreClampedAndOtherTypesReadAsAbsent) {
    // Each row stores one key but lists the expected value of all three numbers, so it also checks
    // that the two untouched ones keep their defaults of 0.5, 0 and 0.
    struct Case {
        std::string key;
        DefaultsValue stored;
        double nightShift, earlyMs, gridMs;
    };
    // Night shift is held to 0 to 1, so 1.7 reads as 1.0 and -0.2 as 0.0. The text "0.3" is not
    // parsed and leaves the default 0.5. The early time stops at 8. The grid offset has a gap near
    // zero: 0.2 rises to 0.5 and 30 drops to 12, but -1 gives 0 and not 0.5.
    const std::vector<Case> cases = {
        {"nightShiftStrength", DefaultsValue(1.7), 1.0, 0, 0},
        {"nightShiftStrength", DefaultsValue(-0.2), 0.0, 0, 0},
        {"nightShiftStrength", DefaultsValue(std::string("0.3")), 0.5, 0, 0},
        {"momentumEarlyMs", DefaultsValue(12.0), 0.5, 8, 0},
        {"momentumGridOffsetMs", DefaultsValue(0.2), 0.5, 0, 0.5},
        {"momentumGridOffsetMs", DefaultsValue(30.0), 0.5, 0, 12},
        {"momentumGridOffsetMs", DefaultsValue(-1.0), 0.5, 0, 0},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps one row's stored value out of the next. The value has
        // to be in the store before the start, because that is when the preferences are read.
        ServiceFixture f;
        f.defaults->set(key(c.key), c.stored);
        auto service = f.start(false);
        EXPECT_EQ(service->preferences.manualNightShiftStrength, c.nightShift) << c.key;
        EXPECT_EQ(service->preferences.momentumEarlyMs, c.earlyMs) << c.key;
        EXPECT_EQ(service->preferences.momentumGridOffsetMs, c.gridMs) << c.key;
    }
}

// The lookup order is the service's own store, then the standard store, then true. A value of the
// wrong type in the own store does not end the search: in the third row the text "NO" is passed
// over and the standard store's false decides. In the last row the own true wins over the standard
// false.
TEST(ServicePreferences, SleepWithMacFallsBackToTheStandardStoreThenOn) {
    struct Case {
        std::optional<DefaultsValue> own, standard;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, DefaultsValue(false), false},
        {DefaultsValue(std::string("NO")), DefaultsValue(false), false},  // a text reads as absent
        {DefaultsValue(true), DefaultsValue(false), true},
    };
    for (const auto& c : cases) {
        ServiceFixture f;
        // The standard store is given a separate ephemeral one, so the two can hold different
        // values for the same key. With one shared store the last row could not be told from the
        // others.
        f.setup.standardDefaults = UserDefaults::ephemeral();
        if (c.own) f.defaults->set(key("sleepWithMac"), *c.own);
        if (c.standard) f.setup.standardDefaults->set(key("sleepWithMac"), *c.standard);
        EXPECT_EQ(f.start(false)->preferences.sleepWithMac.get(), c.expected);
    }
}

// The start removes both old keys, and the setter then writes the same names afresh. The false
// read back for "preferUSB" therefore cannot be a leftover of the true stored at the top.
TEST(ServicePreferences, ThunderboltLinkTypeStoresItsKeysAndRetiredKeysGoAtStart) {
    ServiceFixture f;
    f.defaults->set(key("preferredLinkType"), "usbSuperSpeed");
    f.defaults->set("preferUSB", true);
    auto service = f.start(false);
    EXPECT_FALSE(f.defaults->contains(key("preferredLinkType")));
    EXPECT_FALSE(f.defaults->contains("preferUSB"));
    // One call updates four keys, two with the preferences prefix and two without, and also hands
    // the mode to the link manager. Changing only some of them would leave the stored settings at
    // odds with each other.
    service->setPreferredLinkType(PreferredLinkType::thunderbolt);
    EXPECT_EQ(f.defaults->stringForKey(key("preferredLinkType")), std::optional<std::string>("thunderbolt"));
    EXPECT_EQ(f.defaults->storedBool("preferUSB"), std::optional<bool>(false));
    EXPECT_EQ(f.defaults->storedBool("PreferUSBSuperSpeed"), std::optional<bool>(false));
    EXPECT_EQ(f.defaults->stringForKey(key("usbLinkMode")), std::optional<std::string>("thunderboltOnly"));
    EXPECT_EQ(service->linkManager().requestedMode, TarnUSBLinkMode::thunderboltOnly);
    // The boolean setter works back on the link type, so the two ways of choosing a link do not
    // drift apart: the preference was thunderbolt and becomes usbSuperSpeed.
    service->setPreferUSBSuperSpeed(true);
    EXPECT_EQ(service->preferences.preferredLinkType.get(), PreferredLinkType::usbSuperSpeed);
    EXPECT_TRUE(service->linkManager().preferUSBSuperSpeedEnabled);
}

TEST(ServicePreferences, ARefusedLoginItemSpringsBackAndIsLogged) {
    ServiceFixture f;
    // The port reports failure by returning a text and success by returning no value. It is
    // replaced before the start, because the service is built from the fixture's setup.
    f.setup.ports.loginItem.setEnabled = [](bool) { return std::optional<std::string>("read-only folder"); };
    auto service = f.start(false);
    LogRecorder logs("service");
    service->setOpenAtLogin(true);
    // The preference reads false straight after the call, with no pump in between, so it does not
    // go on showing a login item that was refused.
    EXPECT_FALSE(service->preferences.openAtLogin.get());
    EXPECT_EQ(logs.count("open at login failed: read-only folder"), 1u);
}

TEST(ServicePreferences, StoreAndPushSettersReachEverySessionEvenWhenUnchanged) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    int heard = 0;
    // False is already the value at a first start, so the one notification comes from the push
    // itself and not from a change. A setter that returned early on an equal value would leave the
    // count at 0 and might never write the key.
    auto s = service->sessions.get()[1]->pointer.largeCursor.subscribe([&](const bool&) { ++heard; });
    service->setLargeCursor(false);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(f.defaults->storedBool(key("largeCursor")), std::optional<bool>(false));
}

// The person's encryption setting: a change reconnects the connected sessions
// (and only those) so that they dial with it; a write that changes nothing, or
// one hidden by the environment's override, reconnects nothing.
TEST(ServicePreferences, ChangingTheEncryptionSettingReconnectsConnectedSessions) {
    // An empty "stored" means that no setting was written, which counts as on: switching to false
    // then reconnects once, while switching to true changes nothing.
    struct Case {
        const char* name;
        std::optional<bool> stored;       // the setting before
        std::optional<const char*> env;   // TK_PAIRING
        bool value;
        size_t reconnects;
    };
    const Case cases[] = {
        {"off from the default", std::nullopt, std::nullopt, false, 1},
        {"back on", false, std::nullopt, true, 1},
        {"on again changes nothing", std::nullopt, std::nullopt, true, 0},
        {"off again changes nothing", false, std::nullopt, false, 0},
        {"the environment holds it on", std::nullopt, "1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture f;
        auto service = f.start();
        service->addSession(TransportKind::networkLink);
        ASSERT_GE(service->sessions.get().size(), 2u);
        // One session out of at least two is marked connected, so the expected count is 1 at most.
        // A count of 2 would mean that an unconnected session had been torn down as well.
        service->sessions.get()[1]->link.isConnected.set(true);
        // The stored setting and the variable are put in place after the start, just before the
        // setter runs. The "back on" row passes only if the setter reads the setting at that
        // moment, since a value kept from the start would still be the default.
        if (c.stored) f.defaults->set(kPairingDefaultsKey, *c.stored);
        if (c.env) Environment::set("TK_PAIRING", *c.env);
        LogRecorder log;
        service->setEncryption(c.value);
        // Moves the manual clock on by a second so that queued and delayed work has run before the
        // log lines are counted.
        MainQueue::pumped()->advance(1.0);
        // Environment variables belong to the whole process, so this one must go before the next
        // row or test. No ASSERT stands between setting and unsetting it, so a failed check cannot
        // skip this line.
        Environment::unset("TK_PAIRING");
        // The choice is stored even when the environment hides it: in the last row the store holds
        // false although no session reconnects.
        EXPECT_EQ(f.defaults->storedBool(kPairingDefaultsKey), std::optional<bool>(c.value));
        EXPECT_EQ(log.count("Tarnwick: applying changed settings: reconnecting"), c.reconnects);
        EXPECT_EQ(log.count("connect: teardown reason=sender_apply_settings"), c.reconnects);
    }
}
