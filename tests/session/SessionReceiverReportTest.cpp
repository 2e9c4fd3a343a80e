// What the receiver reports and how it is named: identity pins, the answer
// to a request for its app log, and its display report.
#include <gtest/gtest.h>

#include <map>

#include "discovery/NudgeKeyStore.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/input/EncryptedLaneFixture.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// ---- identity pins

TEST_F(SessionInbound, IdentityPinKeptForANewKeyIsWrittenOnce) {
    // Discovery names the receiver by a key that the record does not contain yet, so the identity
    // has to come from another of its keys.
    host_.neighbours.discovery.matchingReceiver = [] {
        return std::optional<SessionDiscoveredReceiver>(SessionDiscoveredReceiver{"uuid:XYZ", "Studio", std::nullopt});
    };
    auto session = makeSession();
    // The test profile's computer name is Studio, so this entry is the one that ties the receiver
    // to an identity it already has.
    storeIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey, {{"computer:Studio", "uuid:ABC"}});
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    LogRecorder log;
    EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), "uuid:ABC");
    EXPECT_EQ(log.count("Tarnwick: the iMac's display identity \"uuid:ABC\" kept for uuid:XYZ"), 1u);
    auto record = loadIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey);
    ASSERT_TRUE(record);
    // uuid:XYZ has no pin, computer:Studio has uuid:ABC, so uuid:ABC wins and is also written
    // under uuid:XYZ. From then on either key alone leads to the same identity.
    EXPECT_EQ(*record, (std::map<std::string, std::string>{{"computer:Studio", "uuid:ABC"}, {"uuid:XYZ", "uuid:ABC"}}));
    // The raw bytes are kept so that the second run can be compared with exactly what the first
    // one stored.
    const auto stored = host_.defaults->dataForKey(kReceiverIdentityPinsKey);
    log.clear();
    EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), "uuid:ABC");
    EXPECT_TRUE(log.lines().empty()) << "a second run logs nothing";
    EXPECT_EQ(host_.defaults->dataForKey(kReceiverIdentityPinsKey), stored);
    EXPECT_TRUE(session->hasIdentityPin(profile));
}

TEST_F(SessionInbound, IdentityCandidatesWithoutADiscoveredReceiver) {
    struct Row {
        const char* name;
        std::string selection, computer, address, receiverName;
        std::vector<std::string> keys;
        std::string identity;
    };
    const std::vector<Row> rows{
        {"selection", "Studio.local.|10.0.0.2", "", "", "Studio iMac", {"service:Studio"}, "service:Studio"},
        {"address only, named receiver", "", "", " 10.0.0.2 ", "Studio iMac", {"address:10.0.0.2"}, "receiver:Studio iMac"},
        {"address only, no name", "", "", " 10.0.0.2 ", "", {"address:10.0.0.2"}, "address:10.0.0.2"},
        {"nothing at all", "", "", "", "", {}, "address:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto defaults = UserDefaults::ephemeral();
        host_.defaults = defaults;
        auto session = makeSession();
        session->link.selectedReceiverID.set(row.selection);
        session->link.receiverIP.set(row.address);
        MonitorDisplayProfile profile;
        profile.receiverName = row.receiverName;
        profile.computerName = row.computer;
        EXPECT_EQ(session->identityCandidateKeys(profile), row.keys);
        // With no selection, name or address this still returns a text, the bare prefix
        // "address:", but no pin is recorded for it.
        EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), row.identity);
        auto record = loadIdentityDictionary(*defaults, kReceiverIdentityPinsKey);
        EXPECT_EQ(record.has_value(), !row.keys.empty()) << "an empty candidate list stores nothing";
    }
}

// What a display's saved place is kept under: the paired receiver's key,
// else its own UUID, else its address; two receivers of one name that report
// no computer name share a display identity, never a place.
TEST_F(SessionInbound, APlaceIsKeptUnderTheReceiversKeyOrAddressNeverItsName) {
    struct Row {
        const char* name;
        bool paired;
        std::optional<std::string> discovered;  // the discovered receiver's stable key
        std::string address;
        std::string place;
    };
    // The place key is the paired key in hex, 64 digits of "ab" repeated. The bytes must equal
    // those given to the pairing pin in the loop.
    const std::string key = "key:" + toHex(Bytes(32, 0xab));
    const std::vector<Row> rows{
        {"paired", true, std::nullopt, "127.0.0.1", key},
        {"paired, discovered too", true, "uuid:XYZ", "127.0.0.1", key},
        {"discovered with its UUID", false, "uuid:XYZ", "127.0.0.1", "uuid:XYZ"},
        {"discovered by its service name only", false, "service:Den", "127.0.0.1", "address:127.0.0.1"},
        {"one of two of one name", false, std::nullopt, "127.0.0.1", "address:127.0.0.1"},
        {"the other of them", false, std::nullopt, " 127.0.0.2 ", "address:127.0.0.2"},
        {"no address either", false, std::nullopt, "", "receiver:Loopback peer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host_.defaults = UserDefaults::ephemeral();
        // The lambda stays in host_ after this iteration ends, so it captures its own copy and not
        // a reference to the row.
        const auto discovered = row.discovered;
        host_.neighbours.discovery.matchingReceiver = [discovered]() -> std::optional<SessionDiscoveredReceiver> {
            if (!discovered) return std::nullopt;
            return SessionDiscoveredReceiver{*discovered, "Den", std::nullopt};
        };
        auto session = makeSession();
        session->link.receiverIP.set(row.address);
        if (row.paired) session->pairing.pairingPin = PairedReceiver{"A1B2", Bytes(32, 0xab), "Den", 0};
        MonitorDisplayProfile profile;
        // The computer name is left empty, which is the case where two receivers of one name
        // cannot be told apart by their profiles.
        profile.receiverName = "Loopback peer";
        EXPECT_EQ(session->receiverPlaceIdentity(profile), row.place);
    }
}

TEST_F(SessionInbound, IdentityRecordEntryThatIsNotATextCountsAsAbsent) {
    auto session = makeSession();
    // Written as raw JSON because the dictionary helper stores texts only, and the entry for
    // Studio has to be the number 7.
    host_.defaults->set(kReceiverIdentityPinsKey,
                        DefaultsValue(bytesOf(R"({"computer:Studio":7,"computer:Other":"uuid:OTHER"})")));
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    // With the address cleared, the computer name is the only key left to identify the receiver,
    // so the result must be "computer:Studio".
    session->link.receiverIP.set("");
    EXPECT_EQ(session->pinReceiverDisplayIdentity(profile), "computer:Studio");
    auto record = loadIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey);
    ASSERT_TRUE(record);
    // The 7 is replaced by a proper text and does not make the whole record unreadable; otherwise
    // the entry for Other would be lost with the write.
    EXPECT_EQ(*record, (std::map<std::string, std::string>{{"computer:Other", "uuid:OTHER"},
                                                          {"computer:Studio", "computer:Studio"}}))
        << "the other receiver's entry stays";
}

// What auto-connect looks for: the identity pinned to the first of the
// selection's, the computer name's and the address's keys that has one, else
// the selection's own key.
TEST_F(SessionInbound, IdentityPinKeyIsThePinnedIdentityOfTheFirstKeyThatHasOne) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> pins;
        std::string selection, computer, address;
        std::optional<std::string> key;
    };
    // The selection comes before the computer name and the address, so "uuid:S" beats "uuid:ADDR"
    // in the second row. Names and addresses are trimmed before the lookup. A selection without a
    // pin still gives its own key, "service:Studio", whereas a computer name or address without a
    // pin gives nothing, as the last row shows.
    const std::vector<Row> rows{
        {"the selection's pin", {{"service:Studio", "uuid:ABC"}}, "Studio.local.|10.0.0.2", "Den", "10.0.0.2", "uuid:ABC"},
        {"the selection's pin before the address's",
         {{"address:10.0.0.2", "uuid:ADDR"}, {"service:Studio", "uuid:S"}}, "Studio|10.0.0.2", "", "10.0.0.2", "uuid:S"},
        {"the computer name's pin", {{"computer:Den", "uuid:DEN"}}, "", " Den ", "10.0.0.2", "uuid:DEN"},
        {"the address's pin, trimmed", {{"address:10.0.0.2", "uuid:ADDR"}}, "", "", " 10.0.0.2 ", "uuid:ADDR"},
        {"no pin: the selection's key", {{"computer:Other", "uuid:OTHER"}}, "Studio|10.0.0.2", "Den", "10.0.0.2",
         "service:Studio"},
        {"no pin and no selection", {}, "", "Den", "10.0.0.2", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host_.defaults = UserDefaults::ephemeral();
        // An empty map is not stored, so the last row runs with no record at all and not with an
        // empty one.
        if (!row.pins.empty()) storeIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey, row.pins);
        auto session = makeSession();
        session->link.selectedReceiverID.set(row.selection);
        session->link.receiverIP.set(row.address);
        MonitorDisplayProfile profile;
        profile.computerName = row.computer;
        // identityPinKey takes no profile; the computer name reaches it through the active
        // profile, which is set directly here.
        session->receiver.activeProfile = profile;
        EXPECT_EQ(session->identityPinKey(), row.key);
    }
}

// ---- waiting for discovery to find the receiver

TEST_F(SessionInbound, WaitingForDiscoveryEndsWhenTheReceiverMatchesOrAtTheLimit) {
    struct Case {
        const char* name;
        double appearsAfter;  // a negative time: never
        double limit;
        double waitedAtLeast, waitedBelow;
    };
    // Checks come every 0.1 s from the start. A receiver that appears after 0.35 s is missed at
    // 0.3 and found at 0.4, hence the range 0.39 to 0.41. At the limit of 2.5 s the wait may run
    // over by up to one interval, hence 2.61.
    const Case cases[] = {
        {"already discovered: at once", 0, 2.5, 0, 1e-9},
        {"found after 0.35 s: at the next check", 0.35, 2.5, 0.39, 0.41},
        {"never found: the limit", -1, 2.5, 2.5, 2.61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = MainQueue::pumped();
        // Times are taken relative to this point, because the queue's clock need not stand at zero
        // when a row begins.
        const double start = queue->now();
        std::vector<double> checks;
        host_.neighbours.discovery.matchingReceiver = [&]() -> std::optional<SessionDiscoveredReceiver> {
            checks.push_back(queue->now() - start);
            if (c.appearsAfter < 0 || queue->now() - start < c.appearsAfter) return std::nullopt;
            return SessionDiscoveredReceiver{"uuid:XYZ", "Studio", std::nullopt};
        };
        auto session = makeSession();
        std::optional<double> waited;
        session->waitForDiscoveredReceiver(c.limit, [&](double seconds) { waited = seconds; });
        // Three seconds of queue time pass the longest limit of 2.5 s plus one interval, so the
        // callback must have run in each row.
        queue->advance(3.0);
        ASSERT_TRUE(waited);
        EXPECT_GE(*waited, c.waitedAtLeast);
        EXPECT_LT(*waited, c.waitedBelow);
        // Checks the spacing between neighbouring lookups, with a small tolerance for
        // floating-point sums. A row with a single lookup has no gap to compare.
        for (size_t i = 1; i < checks.size(); ++i) EXPECT_NEAR(checks[i] - checks[i - 1], 0.1, 1e-6) << i;
        // The hook above refers to the queue, the list of checks and the case by reference, and
        // these end with the iteration. It is replaced while they still exist, before the session
        // is destroyed.
        host_.neighbours.discovery.matchingReceiver = [] { return std::optional<SessionDiscoveredReceiver>(); };
    }
}

TEST_F(SessionInbound, AWaitForDiscoveryEndsSilentlyWithItsSession) {
    auto session = makeSession();
    bool called = false;
    session->waitForDiscoveredReceiver(2.5, [&](double) { called = true; });
    // The session goes before any queue time passes. Advancing by 3 s then runs past the 2.5 s
    // limit, so a timer that had outlived the session would call back here.
    session.reset();
    MainQueue::pumped()->advance(3.0);
    EXPECT_FALSE(called);
}

// A receiver with nothing to name it by yet keeps its nudge key once discovery
// finds it, within 10 s of the link-up.
TEST_F(SessionInbound, ANudgeKeyWaitsForDiscoveryToNameTheReceiver) {
    // The nudge keys get a store of their own, separate from the session's defaults, with the
    // secrets held in memory.
    auto nudges = std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
    host_.neighbours.nudgeKeys = nudges;
    bool discovered = false;
    // The flag is captured by reference, so setting it later makes the receiver appear to a
    // session that is already waiting.
    host_.neighbours.discovery.matchingReceiver = [&]() -> std::optional<SessionDiscoveredReceiver> {
        if (!discovered) return std::nullopt;
        return SessionDiscoveredReceiver{"service:Studio", "Studio", std::nullopt};
    };
    auto session = makeSession();
    // An empty selection takes away the other source of a "service:" key, so the key stored at the
    // end can come only from discovery.
    session->link.selectedReceiverID.set("");
    session->pairing.secureSession = SecureSession::make(true);
    inputtest::EncryptedLane lane(session->pairing.secureSession->transportPointer());
    session->pairing.pairingPin = PairedReceiver{session->wiring.pairingRecordID, Bytes(32, 1), "Studio", 1.0e9};
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    profile.nudgeKey = std::string(32, 'a');
    profile.nudgePort = 54322;
    // The profile goes in as JSON, so the nudge key and port are parsed on the way. Its computer
    // name does not count as a name to keep the key under, which is why the store stays empty.
    session->applyDisplayProfile(profile.toJson());
    EXPECT_TRUE(nudges->load().empty()) << "no key to keep it under yet";
    MainQueue::pumped()->advance(1.0);
    discovered = true;
    // Discovery succeeds 1 s after the profile arrived, well within the 10 s. The key must be
    // stored no more than 0.25 s later, without a second profile being sent.
    MainQueue::pumped()->advance(0.25);
    ASSERT_EQ(nudges->load().count("service:Studio"), 1u);
    EXPECT_EQ(nudges->load().at("service:Studio").port, 54322);
}

// ---- the receiver's log answer

TEST_F(SessionInbound, LogAnswers) {
    using A = BetaLogsAnswer::Case;
    struct Row {
        Bytes payload;
        BetaLogsAnswer answer;
    };
    // The first byte decides: 0 means a log follows, 1 means there is none and the rest is
    // ignored, and an empty payload counts as no answer. A lone 0 is a log with no text. The byte
    // 0xFF is not valid UTF-8 and becomes the replacement character, EF BF BD, while the text
    // around it is kept.
    const std::vector<Row> rows{
        {Bytes{}, {A::noAnswer, ""}},
        {Bytes{0}, {A::log, ""}},
        {Bytes{1, 'x', 'y'}, {A::noLog, ""}},
        {Bytes{0, 'o', 'k', 0xFF, 'z'}, {A::log, "ok\xEF\xBF\xBDz"}},
    };
    for (const auto& row : rows) {
        auto session = makeSession();
        std::vector<BetaLogsAnswer> answers;
        session->inbound.betaLogsWaiter = [&](const BetaLogsAnswer& a) { answers.push_back(a); };
        session->handleDiagnosticsLog(row.payload);
        // A second, valid answer comes after the first and must not reach the waiter again.
        session->handleDiagnosticsLog(Bytes{0, 'l', 'a', 't', 'e'});
        EXPECT_EQ(answers, std::vector<BetaLogsAnswer>{row.answer}) << "answered once";
    }
    auto session = makeSession();
    std::vector<BetaLogsAnswer> answers;
    session->inbound.betaLogsWaiter = [&](const BetaLogsAnswer& a) { answers.push_back(a); };
    // No error means only that the request went out, so the waiter goes on waiting for the
    // receiver's answer.
    session->noteDiagnosticsLogSendResult(std::nullopt);
    EXPECT_TRUE(answers.empty());
    // A failed send means no answer can come, so the waiter is told noAnswer. The queue is run
    // before the check, because the result may be delivered through it.
    session->noteDiagnosticsLogSendResult(ConnectionError::posix(EPIPE));
    MainQueue::pumped()->runUntilIdle();
    EXPECT_EQ(answers, (std::vector<BetaLogsAnswer>{{A::noAnswer, ""}}));
}

// ---- the display report

TEST_F(SessionInbound, DisplayReportAdoptsOnlyVersionTwoLightControl) {
    struct Row {
        std::optional<int64_t> version;
        double level;
        double brightness;
    };
    // Versions 1, 3 and none leave brightness at 1.0 although the report says 0.4; only version 2
    // adopts it. Version 2 with a level of 1.2 leaves brightness at 1.0 too, but its
    // auto-brightness is still taken, so the two values are judged separately.
    for (const Row& row : {Row{1, 0.4, 1.0}, Row{std::nullopt, 0.4, 1.0}, Row{3, 0.4, 1.0}, Row{2, 1.2, 1.0},
                           Row{2, 0.4, 0.4}}) {
        auto session = makeSession();
        session->tone.brightness.set(1.0);
        connection_->sent.clear();  // the level's own did-set sent it
        MonitorDisplayTweaks report;
        report.nightShift = true;
        report.lightControlVersion = row.version;
        report.brightnessLevel = row.level;
        report.autoBrightness = true;
        session->applyDisplayTweaksReport(report);
        EXPECT_EQ(session->tone.brightness.get(), row.brightness);
        EXPECT_EQ(session->tone.receiverAutoBrightness.get(), row.version == 2);
        EXPECT_EQ(session->receiver.reportedNightShiftEnabled.get(), true) << "reported states always follow";
        EXPECT_TRUE(session->tone.nightShiftEnabled.get());
        // Adopting 0.4 changes the same property whose did-set sent a message above. Here it must
        // stay quiet, or the receiver would get its own report back as a command.
        EXPECT_TRUE(connection_->sent.empty()) << "nothing is sent back";
    }
}

TEST_F(SessionInbound, ToneLineOncePerChangeAndPinkProfileRefreshesOnChange) {
    LogRecorder log;
    auto session = makeSession();
    auto pipeline = std::make_shared<VideoPipelineStandIn>();
    session->capture.pipeline = pipeline;
    MonitorDisplayTweaks report;
    report.pinkProfile = "A";
    session->applyDisplayTweaksReport(report);
    session->applyDisplayTweaksReport(report);
    EXPECT_TRUE(pipeline->refreshes.empty()) << "a first profile only is stored";
    // The reports run A, A, B. The first A has no earlier profile to differ from, the second A
    // changes nothing, and B is the one change that asks for a refresh.
    report.pinkProfile = "B";
    session->applyDisplayTweaksReport(report);
    EXPECT_EQ(pipeline->refreshes.size(), 1u);
    // Three reports produce one line. The line does not show the profile's name, so going from A
    // to B leaves its text the same and it is not logged again.
    EXPECT_EQ(log.count("[tone] receiver reports nightShift=0 trueTone=0 pink=0"), 1u);
}

}  // namespace
