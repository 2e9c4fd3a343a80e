// The session's inbound side without a network: packets cut from the stream,
// the stream's two ends, the secure phase's router, the dispatcher's table
// over every packet kind, the display profile and the goodbye's completion.
#include <gtest/gtest.h>

#include <map>

#include "links/ClockProbe.hpp"
#include "pairing/SecureChannel.hpp"
#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/PairProbeExchange.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

// ---- the stream

TEST_F(SessionInbound, SplitAndJoinedWritesAreHandledInOrder) {
    // A packet is a four-byte big-endian length, one kind byte and the payload. The length counts
    // the kind byte, so each condition packet here takes 7 bytes: length 3, the kind and two
    // payload bytes.
    auto session = makeSession();
    const Bytes one = packet(MonitorPacketType::receiverCondition, Bytes{1, 1});
    const Bytes two = packet(MonitorPacketType::receiverCondition, Bytes{1, 2});
    std::vector<uint8_t> seen;
    auto subscription = session->receiver.receiverCondition.subscribe([&](const uint8_t& v) { seen.push_back(v); });
    // The cut after three bytes falls inside the length field, so the reader cannot yet know how
    // long the packet is. The empty list also shows that subscribing does not replay the current
    // value.
    feed(*session, Bytes(one.begin(), one.begin() + 3));
    EXPECT_TRUE(seen.empty()) << "half a packet waits for the rest";
    Bytes rest(one.begin() + 3, one.end());
    // The second write holds the last 4 bytes of the first packet and all 7 of the second. One
    // read must therefore finish a waiting packet and go on to the next, or the 2 would be missing
    // from the list.
    rest.insert(rest.end(), two.begin(), two.end());
    feed(*session, rest);
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(session->link.connection, connection_);
}

TEST_F(SessionInbound, CorruptStreamsCloseTheConnection) {
    struct Row {
        const char* name;
        bool strict;
        Bytes bytes;
    };
    // Just five bytes are fed: a length one above 67,108,864 and a kind. No body follows, so the
    // stream has to be refused on the header alone, without waiting for the announced bytes.
    Bytes tooLong;
    appendBigEndianUInt32(tooLong, 67'108'864u + 1);
    tooLong.push_back(monitorPacketCode(MonitorPacketType::frame));
    // Length 1 covers the kind byte and nothing else, so this is a complete, well-formed packet
    // with no payload. Its kind is its one fault, and that counts as corruption under strict
    // reading.
    const Bytes unknownKind{0, 0, 0, 1, 0x7F};
    for (const Row& row : {Row{"length over the limit", false, tooLong}, Row{"unknown kind, strict", true, unknownKind}}) {
        SCOPED_TRACE(row.name);
        LogRecorder log;
        auto session = makeSession();
        // The reader is replaced before the first byte arrives, because it holds the strictness
        // and any half-read packet. The length row runs with a lenient reader, which shows that
        // leniency covers unknown kinds but not an excessive length.
        session->link.inboundPackets = MonitorPacketReader(row.strict);
        feed(*session, row.bytes);
        EXPECT_EQ(log.count("corrupt inbound stream ("), 1u);
        EXPECT_TRUE(log.contains("); closing connection"));
        EXPECT_EQ(session->link.statusState.kind, Case::connectionClosed);
        EXPECT_FALSE(session->link.connection);
        EXPECT_FALSE(session->pairing.pairingBlock.get()) << "the optional policy shows no pairing block";
    }
}

TEST_F(SessionInbound, LenientReadingSkipsAnUnknownKind) {
    auto session = makeSession();
    // The same five bytes that end a strict stream. A lenient reader must step over exactly the
    // announced length; one byte too few or too many would misalign the condition packet behind
    // it, and the value 3 would not come out.
    Bytes bytes{0, 0, 0, 1, 0x7F};
    const Bytes condition = packet(MonitorPacketType::receiverCondition, Bytes{1, 3});
    bytes.insert(bytes.end(), condition.begin(), condition.end());
    feed(*session, bytes);
    EXPECT_EQ(session->receiver.receiverCondition.get(), 3);
    EXPECT_EQ(session->link.connection, connection_);
}

TEST_F(SessionInbound, EndOfStreamStatusFollowsWhatWasRunning) {
    struct Row {
        DisplaySenderStatusState before;
        std::optional<ConnectionError> error;
        Case after;
    };
    // An end without an error is read against the status at that moment: a starting capture and a
    // running one have different outcomes, and a session still waiting for the profile keeps its
    // status. An error takes precedence, so the last row ends in connectionClosed although its
    // capture was active, as in the second row.
    const std::vector<Row> rows{
        {DisplaySenderStatusState::startingCapture("1440p", DisplayCaptureSource::desktopMirror), std::nullopt,
         Case::receiverClosedDuringCapture},
        {DisplaySenderStatusState::captureActive("1440p", "hvc1", DisplayCaptureSource::desktopMirror), std::nullopt,
         Case::receiverClosedConnection},
        {DisplaySenderStatusState::waitingDisplayProfile(), std::nullopt, Case::waitingDisplayProfile},
        {DisplaySenderStatusState::captureActive("1440p", "hvc1", DisplayCaptureSource::desktopMirror),
         ConnectionError::posix(ECONNRESET), Case::connectionClosed},
    };
    for (const auto& row : rows) {
        auto session = makeSession();
        // The status has to be in place before the end is reported, since the resulting status is
        // chosen from it. The connection is dropped in all four rows, including the one whose
        // status does not change.
        session->setStatus(row.before);
        session->inboundStreamEnded(row.error);
        EXPECT_EQ(session->link.statusState.kind, row.after);
        EXPECT_FALSE(session->link.connection);
    }
}

// ---- the secure phase's router

TEST_F(SessionInbound, MandatoryProtocolViolationsPassSilentlyTwiceThenBlock) {
    LogRecorder log;
    auto session = makeSession(true, PairingPolicy::mandatory);
    // Each fault costs the connection, so the second and third attempts need a new one on the same
    // session. The count of faults must outlive the connection: faults 1 and 2 just end their
    // attempt, the third finds the allowance of two used up and sets the pairing block.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt > 1) attach(*session, true);
        // A heartbeat is a valid packet, but not one the secure phase accepts before a link
        // exists. The reader passes it and the router turns it down, unlike the corrupt streams
        // above, which fail in the reader.
        feed(*session, packet(MonitorPacketType::heartbeat, bytesOf("{}")));
        EXPECT_FALSE(session->link.connection);
        EXPECT_EQ(session->link.statusState.kind, Case::connectionClosed);
    }
    EXPECT_EQ(log.count("stream fault 1 of 2 before a link: the attempt ends and is dialled again, the session is not held"), 1u);
    EXPECT_EQ(log.count("stream fault 2 of 2 before a link"), 1u);
    // An ASSERT, because the next line dereferences the optional block.
    ASSERT_TRUE(session->pairing.pairingBlock.get());
    EXPECT_EQ(session->pairing.pairingBlock.get()->kind, PairingBlock::Case::authenticationFailed);
}

TEST_F(SessionInbound, EightClearProfilesDuringTheHandshakeAreDroppedTheNinthEndsTheStream) {
    LogRecorder log;
    auto session = makeSession(true, PairingPolicy::mandatory);
    PairingLink::Config config;
    config.role = PairingLink::Role::initiator;
    config.identity = NoiseKeyPair::generate();
    config.localName = "Test Mac";
    config.transcript = Bytes(32, 7);
    // The handshake is started by hand, and no peer answers it in this test. The transport
    // therefore stays in the handshake phase while the profiles arrive, and that phase is what
    // makes a clear profile something to drop instead of something to negotiate over.
    auto channel = SecureChannel::make(config);
    channel->withLink([](PairingLink& l) { return l.startPairing(); });
    session->pairing.secureSession->transport().beginEnrolment(channel);
    // Eight is the whole allowance: clearProfilesDropped reaches 8 with the connection still up,
    // and the next profile is handled as a corrupt stream. The log line appears once for all
    // eight, so a repeating receiver does not fill the log.
    for (int i = 0; i < 8; ++i) feed(*session, packet(MonitorPacketType::displayProfile, testProfile()));
    EXPECT_EQ(session->link.clearProfilesDropped, 8);
    EXPECT_EQ(session->link.connection, connection_);
    EXPECT_EQ(log.count("a display profile arrived in the clear during the handshake: dropped unread"), 1u);
    EXPECT_FALSE(session->receiver.activeProfile) << "dropped unread";
    feed(*session, packet(MonitorPacketType::displayProfile, testProfile()));
    EXPECT_FALSE(session->link.connection);
    EXPECT_TRUE(log.contains("corrupt inbound stream ("));
}

TEST_F(SessionInbound, HelloProfileDecisionsUnderEachPolicy) {
    struct Row {
        const char* name;
        PairingPolicy policy;
        int level;
        bool pinned;
        std::optional<PairingNegotiationStep> step;
        bool connected;
        bool block;  // else a silent stream fault
    };
    PairedReceiver pin{"record", Bytes(32, 9), "Studio iMac", 0};
    // Under the mandatory policy level 0 is refused and blocks, with or without a pin; the pin
    // changes just the reason given. Level 1 chooses the enrol step but cannot carry it out, which
    // ends the attempt as a countable stream fault. Level 2 enrols and keeps the connection.
    const std::vector<Row> rows{
        {"mandatory, no pairing level", PairingPolicy::mandatory, 0, false, PairingNegotiationStep::refuse, false, true},
        {"mandatory, pinned receiver stopped pairing", PairingPolicy::mandatory, 0, true, PairingNegotiationStep::refuse,
         false, true},
        {"mandatory, level 1 cannot enrol", PairingPolicy::mandatory, 1, false, PairingNegotiationStep::enrol, false, false},
        {"mandatory, level 2 enrols", PairingPolicy::mandatory, 2, false, PairingNegotiationStep::enrol, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession(true, row.policy);
        // The pin must be set before the profile is fed, because the decision is taken while that
        // packet is handled.
        if (row.pinned) session->pairing.pairingPin = pin;
        feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(row.level)));
        EXPECT_EQ(session->pairing.lastNegotiationStep, row.step);
        EXPECT_EQ(static_cast<bool>(session->link.connection), row.connected);
        if (row.pinned && row.step == PairingNegotiationStep::refuse) {
            ASSERT_TRUE(session->pairing.lastNegotiationDecision);
            // The decision is a variant, and get_if gives null for any other alternative, hence
            // the ASSERT before the refusal is read. A receiver that is pinned but now reports
            // level 0 gets its own refusal kind, although the block shown is the same
            // authenticationFailed as for an unknown receiver.
            auto refuse = std::get_if<PairingDecision::Refuse>(&session->pairing.lastNegotiationDecision->value);
            ASSERT_TRUE(refuse);
            EXPECT_EQ(refuse->refusal.kind, PairingRefusal::Case::pairedReceiverStoppedPairing);
        }
        // Just the level 1 row expects 1: it is neither connected nor blocked. A refusal is a
        // decision and not a fault, so it leaves the count at 0 and does not use up the two silent
        // attempts.
        EXPECT_EQ(session->link.streamFaultsInARow, !row.connected && !row.block ? 1 : 0);
        if (row.block) {
            ASSERT_TRUE(session->pairing.pairingBlock.get());
            EXPECT_EQ(*session->pairing.pairingBlock.get(),
                      PairingBlock::named(PairingBlock::Case::authenticationFailed, session->receiverDisplayName()));
        } else if (row.connected) {
            EXPECT_EQ(session->pairing.secureSession->transport().phase(), SecureSessionPhase::handshake);
            // Enrolment sends the first handshake message and nothing else. A hello or an input
            // mode in this list would mean that the link came up before the handshake was
            // finished.
            EXPECT_EQ(sentKinds(), std::vector<MonitorPacketType>{MonitorPacketType::pairHandshake});
        }
    }
}

TEST_F(SessionInbound, OptionalPolicyWithoutPairingGoesPlainAndLinksUpAtOnce) {
    auto session = makeSession(true, PairingPolicy::optional);
    // With the policy optional and pairing switched off in the settings, negotiation ends in
    // plaintext. This has to be set before the profile arrives, since the profile triggers the
    // decision.
    session->pairing.pairingSettings.pairing = false;
    feed(*session, packet(MonitorPacketType::displayProfile, testProfile()));
    EXPECT_EQ(session->pairing.lastNegotiationStep, PairingNegotiationStep::plaintext);
    EXPECT_EQ(session->pairing.secureSession->transport().phase(), SecureSessionPhase::plain);
    // One packet does both jobs: the profile that settles the negotiation is also applied as the
    // link's profile. The receiver does not have to send it a second time for streaming to start.
    EXPECT_TRUE(session->receiver.activeProfile);
    EXPECT_EQ(recorder_.count("startStreaming"), 1u);
}

TEST_F(SessionInbound, RefusedVersionStopsTheProfileWithoutAPairingError) {
    host_.neighbours.versionGate.refusesReceiver = [](const Bytes&) { return true; };
    auto session = makeSession(true, PairingPolicy::mandatory);
    session->setStatus(DisplaySenderStatusState::waitingDisplayProfile());
    // Level 0 under the mandatory policy would normally be refused with a pairing block, as in the
    // table above. That neither a decision nor a block appears shows that the version gate is
    // asked before pairing is negotiated.
    feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(0)));
    EXPECT_FALSE(session->pairing.lastNegotiationDecision) << "no pairing decision";
    EXPECT_FALSE(session->pairing.pairingBlock.get()) << "no pairing error on top of the version status";
    EXPECT_FALSE(session->receiver.activeProfile) << "no link-up";
    EXPECT_EQ(recorder_.count("startStreaming"), 0u);
    // The refusal has a status of its own to show; connectionClosed would cover it up.
    EXPECT_NE(session->link.statusState.kind, Case::connectionClosed);
}

// ---- the dispatcher

// What each kind does with a payload that the kind's own rules accept ("{}"
// where a JSON record is read): the table of cases, over all 47 kinds. The
// session here has no encrypted link, so a follow status is dropped.
TEST_F(SessionInbound, EveryKindReachesItsCaseOrIsDropped) {
    // The kinds that are passed on to a neighbour, with the name the recorder notes for the call.
    // A kind that is absent here must leave the recorder empty, apart from the display profile,
    // whose two calls are set further down.
    const std::map<MonitorPacketType, std::string> handled{
        {MonitorPacketType::audioVolume, "audioVolume"},
        {MonitorPacketType::presentFeedback, "presentFeedback"},
        {MonitorPacketType::desktopVisitStatus, "desktopVisitStatus"},
        {MonitorPacketType::promptRelay, "promptRelay"},
        {MonitorPacketType::iMacDisks, "iMacDisks"},
        {MonitorPacketType::cameraFrame, "cameraFrame"},
    };
    auto payloadFor = [](MonitorPacketType kind) -> Bytes {
        switch (kind) {
            // Condition 3 differs from the starting value 0, so the check below can tell a handled
            // packet from a dropped one.
            case MonitorPacketType::receiverCondition: return Bytes{1, 3};
            case MonitorPacketType::displayProfile: return testProfile();
            case MonitorPacketType::desktopVisitStatus: return Bytes(12, 0);
            case MonitorPacketType::tileRefresh: return Bytes{1};
            case MonitorPacketType::cameraState: return bytesOf(R"({"v":1,"camera":"refused"})");
            case MonitorPacketType::displayTweaks: return bytesOf(R"({"nightShift":true,"trueTone":false})");
            case MonitorPacketType::presentFeedback: return bytesOf(R"({"frames":58,"missed":2,"p2g":9.5,"refresh":16.667})");
            case MonitorPacketType::inputEvent: return bytesOf(R"({"kind":"keyDown","keyCode":5})");
            case MonitorPacketType::clipboard: return bytesOf(R"({"text":"copied"})");
            case MonitorPacketType::diagnosticsLog: return Bytes{0, 'o', 'k'};
            default: return bytesOf("{}");
        }
    };
    for (MonitorPacketType kind : allMonitorPacketTypes()) {
        SCOPED_TRACE(std::string(toString(kind)));
        // The recorder belongs to the fixture and outlives each session, so the calls of the
        // previous kind must go first. Clearing before makeSession means that a call made while
        // the session is built would also fail the comparison.
        recorder_.calls.clear();
        // A new session for each kind, because some kinds leave lasting marks: a teardown drops
        // the connection, and a profile brings the link up and changes how a later profile is
        // treated.
        auto session = makeSession();
        auto pipeline = std::make_shared<VideoPipelineStandIn>();
        session->capture.pipeline = pipeline;
        std::optional<BetaLogsAnswer> answer;
        session->inbound.betaLogsWaiter = [&](const BetaLogsAnswer& a) { answer = a; };
        session->dispatchControlPacket(kind, payloadFor(kind));

        std::vector<std::string> expectedCalls;
        if (auto it = handled.find(kind); it != handled.end()) expectedCalls.push_back(it->second);
        // The profile's calls are ordered: the automatic configuration comes before the stream
        // starts. The vectors are compared whole, so a swapped, extra or repeated call fails too.
        if (kind == MonitorPacketType::displayProfile) expectedCalls = {"autoConfiguration", "startStreaming"};
        EXPECT_EQ(recorder_.calls, expectedCalls);
        // From this line on, each effect is compared with whether this kind should cause it. A
        // packet that reaches the wrong case thus fails twice: its own effect is missing and
        // another one appears.
        EXPECT_EQ(session->receiver.receiverCondition.get(), kind == MonitorPacketType::receiverCondition ? 3 : 0);
        EXPECT_EQ(session->receiver.activeProfile.has_value(), kind == MonitorPacketType::displayProfile);
        EXPECT_EQ(static_cast<bool>(session->link.connection), kind != MonitorPacketType::teardown);
        EXPECT_EQ(session->link.statusState.kind == Case::receiverTerminatedSession, kind == MonitorPacketType::teardown);
        EXPECT_EQ(pipeline->refreshes.size(), kind == MonitorPacketType::tileRefresh ? 1u : 0u);
        EXPECT_EQ(session->receiver.iMacCameraState.get().has_value(), kind == MonitorPacketType::cameraState);
        EXPECT_EQ(session->receiver.reportedNightShiftEnabled.get().has_value(),
                  kind == MonitorPacketType::displayTweaks);
        // The answer arrives through the waiter installed above; no other kind may call it.
        EXPECT_EQ(answer.has_value(), kind == MonitorPacketType::diagnosticsLog);
        // The session's own pair probe reads its messages (and drops them
        // while the receiver has advertised no pair probe).
        EXPECT_EQ(session->pairProbe().skipReason() == std::optional<std::string>("receiver has not advertised pairProbe v1"),
                  kind == MonitorPacketType::pairProbe);
        // Over a link that is not encrypted the receiver's input and clipboard are refused.
        const bool inputKind = kind == MonitorPacketType::inputEvent || kind == MonitorPacketType::clipboard;
        // The refusal is counted, not just silent: one for an input event, one for a clipboard
        // packet, none for the other kinds. The clipboard payload holds real text, so an empty
        // recorder shows that it was held back.
        EXPECT_EQ(session->inbound.unencryptedInputDropped, inputKind ? 1 : 0);
        EXPECT_TRUE(recorder_.clipboard->texts.empty());
    }
}

TEST_F(SessionInbound, PayloadRulesOfTheSmallCases) {
    struct Row {
        const char* name;
        MonitorPacketType kind;
        Bytes payload;
        uint8_t condition;
        size_t refreshes;
        std::optional<IMacCameraState> camera;
    };
    using K = MonitorPacketType;
    using R = VideoPipelinePort::RefreshReason;
    // A condition is taken when it has two bytes, the first 1 and the second at most 3; a rejected
    // one leaves the starting 0. A tile refresh may have no payload, but not two bytes. The
    // camera's v must be the number 1: JSON true is turned down, although a loose conversion would
    // make it 1.
    const std::vector<Row> rows{
        {"condition [1,3]", K::receiverCondition, Bytes{1, 3}, 3, 0, std::nullopt},
        {"condition [1,4]", K::receiverCondition, Bytes{1, 4}, 0, 0, std::nullopt},
        {"condition [2,0]", K::receiverCondition, Bytes{2, 0}, 0, 0, std::nullopt},
        {"condition of 3 bytes", K::receiverCondition, Bytes{1, 1, 0}, 0, 0, std::nullopt},
        {"tile refresh of 2 bytes", K::tileRefresh, Bytes{1, 1}, 0, 0, std::nullopt},
        {"tile refresh without payload", K::tileRefresh, Bytes{}, 0, 1, std::nullopt},
        {"camera refused", K::cameraState, bytesOf(R"({"v":1,"camera":"refused"})"), 0, 0, IMacCameraState::refused},
        {"camera v true", K::cameraState, bytesOf(R"({"v":true,"camera":"refused"})"), 0, 0, std::nullopt},
        {"camera unknown state", K::cameraState, bytesOf(R"({"v":1,"camera":"blue"})"), 0, 0, std::nullopt},
        {"camera of 257 bytes", K::cameraState,
         bytesOf(std::string(R"({"v":1,"camera":"refused","pad":")") + std::string(257 - 35, 'x') + "\"}"), 0, 0,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        auto pipeline = std::make_shared<VideoPipelineStandIn>();
        session->capture.pipeline = pipeline;
        // All three effects are compared for each row, so a payload that is rejected for its own
        // kind must not show up in another field either.
        session->dispatchControlPacket(row.kind, row.payload);
        EXPECT_EQ(session->receiver.receiverCondition.get(), row.condition);
        EXPECT_EQ(pipeline->refreshes.size(), row.refreshes);
        EXPECT_EQ(session->receiver.iMacCameraState.get(), row.camera);
    }
    // Checks the sum in the last row: the JSON around the padding is 35 characters long, so 222
    // fill characters give 257. If the text were edited without the 35, the row would no longer
    // test the length it names.
    EXPECT_EQ(bytesOf(std::string(R"({"v":1,"camera":"refused","pad":")") + std::string(257 - 35, 'x') + "\"}").size(), 257u);

    auto session = makeSession();
    auto pipeline = std::make_shared<VideoPipelineStandIn>();
    session->capture.pipeline = pipeline;
    session->dispatchControlPacket(K::tileRefresh, Bytes{1});
    // The table counts refreshes; this looks at the reason, which the single payload byte 1 sets
    // to batchRefused.
    EXPECT_EQ(pipeline->refreshes, std::vector<R>{R::batchRefused});
    int published = 0;
    auto subscription = session->receiver.iMacCameraState.subscribe([&](const auto&) { ++published; });
    session->dispatchControlPacket(K::cameraState, bytesOf(R"({"v":1,"camera":"refused"})"));
    // A new session has no camera state, so the first packet changes it from nothing to refused
    // and publishes. The second brings an equal value and must not wake the subscribers, hence one
    // notification for two packets.
    session->dispatchControlPacket(K::cameraState, bytesOf(R"({"v":1,"camera":"refused"})"));
    EXPECT_EQ(published, 1) << "an unchanged camera state is not published again";
    // The recorder's camera now throws on a frame. The session must catch that, reset the camera
    // and read on; an exception leaving the dispatcher would take the whole stream down for one
    // bad picture.
    recorder_.cameraThrows = true;
    session->dispatchControlPacket(K::cameraFrame, Bytes{1, 2, 3});
    EXPECT_EQ(recorder_.count("resetCamera"), 1u);
    EXPECT_EQ(session->link.connection, connection_) << "a rejected camera frame does not end the stream";
}

TEST_F(SessionInbound, TeardownAndInputInOneBurst) {
    auto session = makeSession();
    // Both packets are in one write, so the condition has already been received when the teardown
    // is handled. Closing the connection is not enough: the loop over the received packets has to
    // stop as well, or the condition would become 2.
    Bytes burst = packet(MonitorPacketType::teardown, bytesOf(R"({"reason":"receiver_quit"})"));
    const Bytes condition = packet(MonitorPacketType::receiverCondition, Bytes{1, 2});
    burst.insert(burst.end(), condition.begin(), condition.end());
    feed(*session, burst);
    EXPECT_EQ(session->link.statusState.kind, Case::receiverTerminatedSession);
    EXPECT_FALSE(session->link.connection);
    EXPECT_EQ(session->receiver.receiverCondition.get(), 0) << "nothing after the teardown is read";
}

// ---- the display profile

TEST_F(SessionInbound, FirstProfileBringsTheLinkUpAndALaterOneRefreshesOnlyVersions) {
    LogRecorder log;
    auto session = makeSession();
    // Without an interface name the pairing log line has a question mark in its place, which is
    // the "link ?" looked for below.
    session->link.connectInterfaceName.reset();
    session->dispatchControlPacket(MonitorPacketType::displayProfile, testProfile("Studio iMac", 1));
    ASSERT_TRUE(session->receiver.activeProfile);
    EXPECT_EQ(session->receiver.receiverOpenPaneVersion.get(), 1);
    // The order matters as well as the contents: the receiver gets the hello before the input
    // mode.
    EXPECT_EQ(sentKinds(), (std::vector<MonitorPacketType>{MonitorPacketType::helloReceiver,
                                                           MonitorPacketType::inputControlMode}));
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"autoConfiguration", "startStreaming"}));
    ASSERT_EQ(log.count("[pair] this computer: "), 1u);
    bool named = false;
    for (const auto& line : log.lines())
        named = named || (line.find("[pair] this computer: ") != std::string::npos && line.find(" | iMac: ") != std::string::npos &&
                          line.find(" | link ? 169.254.1.1") != std::string::npos);
    EXPECT_TRUE(named) << ::testing::PrintToString(log.lines());

    // The later profile differs in name, pane version, accessibility and brightness support. Light
    // control 2 with auto-brightness would be enough in a first profile, as the capability table
    // below shows, so the false further down comes from the profile being late and not from its
    // values.
    MonitorDisplayProfile later = MonitorDisplayProfile::fromJson(testProfile("Other name", 3));
    later.accessibilityTrusted = false;
    later.lightControlVersion = 2;
    later.supportsAutoBrightness = true;
    session->dispatchControlPacket(MonitorPacketType::displayProfile, later.toJson());
    EXPECT_EQ(session->receiver.receiverOpenPaneVersion.get(), 3);
    EXPECT_EQ(session->receiver.receiverAccessibilityTrustedHint.get(), false);
    EXPECT_EQ(session->receiver.activeProfile->receiverName, "Studio iMac") << "the link's profile stays";
    EXPECT_FALSE(session->receiver.receiverSupportsAutoBrightness.get()) << "capabilities come from the first profile";
    // Two packets in all, the hello and the mode from the first profile. A repeated link-up would
    // show here, in the startStreaming count and in the second pairing log line.
    EXPECT_EQ(sentKinds().size(), 2u) << "no hello again";
    EXPECT_EQ(recorder_.count("startStreaming"), 1u);
    EXPECT_EQ(log.count("[pair] this computer: "), 1u);
}

TEST_F(SessionInbound, ProfileCapabilityRules) {
    struct Row {
        const char* name;
        std::function<void(MonitorDisplayProfile&)> edit;
        std::function<bool(DisplaySenderSession&)> holds;
    };
    // Auto-brightness needs light control 2 as well as the receiver's own flag. A companion
    // version with a space or with more than 16 characters is dropped, while the installed flag
    // stays true. The kept one has nine characters and shows that dots, a plus and a hyphen are
    // allowed.
    const std::vector<Row> rows{
        {"light control 1 gives no auto-brightness",
         [](auto& p) { p.lightControlVersion = 1, p.supportsAutoBrightness = true; },
         [](auto& s) { return !s.receiver.receiverSupportsAutoBrightness.get(); }},
        {"light control 2 gives auto-brightness",
         [](auto& p) { p.lightControlVersion = 2, p.supportsAutoBrightness = true; },
         [](auto& s) { return s.receiver.receiverSupportsAutoBrightness.get(); }},
        {"a companion version with a space is none",
         [](auto& p) { p.lightControlVersion = 2, p.halvaneInstalled = true, p.halvaneVersion = "1.0 beta"; },
         [](auto& s) { return s.receiver.receiverHasHalvane.get() && !s.receiver.receiverHalvaneVersion.get(); }},
        {"a companion version over 16 characters is none",
         [](auto& p) { p.lightControlVersion = 2, p.halvaneInstalled = true, p.halvaneVersion = std::string(17, '1'); },
         [](auto& s) { return !s.receiver.receiverHalvaneVersion.get(); }},
        {"a short companion version is kept",
         [](auto& p) { p.lightControlVersion = 2, p.halvaneInstalled = true, p.halvaneVersion = "2.1.0+b-3"; },
         [](auto& s) { return s.receiver.receiverHalvaneVersion.get() == std::optional<std::string>("2.1.0+b-3"); }},
        {"no gain now means 1.0; local pointer 2 is off",
         [](auto& p) { p.localPointerNow = 2; },
         [](auto& s) { return s.receiver.reportedMouseGain.get() == 1.0 && !s.receiver.reportedInstantPointer.get(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        auto profile = MonitorDisplayProfile::fromJson(testProfile());
        row.edit(profile);
        // The edited profile is turned back into JSON, so the rules run on what a receiver would
        // really send, including the decoding step.
        session->applyDisplayProfile(profile.toJson());
        EXPECT_TRUE(row.holds(*session));
    }
    auto session = makeSession();
    recorder_.calls.clear();
    // Unreadable JSON must neither throw out of this call nor leave half a link: no profile is
    // stored and no neighbour is called.
    session->applyDisplayProfile(bytesOf("not json"));
    EXPECT_FALSE(session->receiver.activeProfile);
    EXPECT_TRUE(recorder_.calls.empty());
}

}  // namespace

namespace {

// ---- the goodbye's completion

TEST_F(SessionInbound, FailedGoodbyeStillClosesAndCompletes) {
    auto session = makeSession();
    auto connection = connection_;
    bool completed = false;
    session->stopByUser(false, [&] { completed = true; });
    ASSERT_EQ(connection->completions.size(), 1u) << "the goodbye was written";
    // Skips the five header bytes, four of length and one of kind, to reach the JSON.
    EXPECT_EQ(MonitorTeardown::fromJson(Bytes(connection->sent[0].begin() + 5, connection->sent[0].end())).reason,
              "sender_user_stop");
    // The goodbye fails as it would with a peer that has gone. The stop must go on regardless; if
    // it waited for a successful write, the caller's completion would never run.
    connection->completions[0].complete(ConnectionError::posix(EPIPE));
    // Checked before the main queue is run, so the cancel has to follow directly from the write's
    // completion. More than one cancel is allowed.
    EXPECT_GE(connection->cancels, 1);
    MainQueue::pumped()->runUntilIdle();
    EXPECT_TRUE(completed);
}

}  // namespace

namespace {

TEST_F(SessionInbound, ClockProbeOnlyWhenTheLinkOffersAnEchoAndHasALaneHost) {
    struct Row {
        const char* name;
        std::optional<int64_t> clockEcho;
        bool cableTest;
        bool laneHost;
        bool probe;
    };
    // The first row meets all the conditions, and each later row breaks one of them: an echo of 0,
    // no echo, a connection dialled for the cable test, or no lane host. A missing probe can so be
    // traced to a single cause.
    for (const Row& row : {Row{"offered", 1, false, true, true}, Row{"echo 0", 0, false, true, false},
                           Row{"no echo", std::nullopt, false, true, false}, Row{"cable test", 1, true, true, false},
                           Row{"no lane host", 1, false, false, false}}) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        session->link.dialledForCableTest = row.cableTest;
        // The flag and the host must be set before the profile is applied, because that is when
        // the session decides whether to create the probe.
        if (row.laneHost) session->link.cursorLaneHost = "127.0.0.1";
        auto profile = MonitorDisplayProfile::fromJson(testProfile());
        profile.clockEcho = row.clockEcho;
        session->applyDisplayProfile(profile.toJson());
        EXPECT_EQ(static_cast<bool>(session->receiver.clockProbe), row.probe);
        // Also run for the rows without a probe, so a teardown has to cope with none being there.
        session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
        EXPECT_FALSE(session->receiver.clockProbe) << "the teardown stops it";
    }
}

TEST_F(SessionInbound, TheClockProbesTelemetryLinesJoinTheStreamsFrameTrace) {
    std::vector<std::string> traced;
    // The hook receives a function that builds the line, not the line itself, so a trace that is
    // switched off need not pay for the formatting. This one calls it at once and keeps the text.
    host_.neighbours.streaming.writeFrameTrace = [&traced](const std::function<std::string()>& make) {
        traced.push_back(make());
    };
    auto session = makeSession();
    session->link.cursorLaneHost = "127.0.0.1";
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    profile.clockEcho = 1;
    session->applyDisplayProfile(profile.toJson());
    ASSERT_TRUE(session->receiver.clockProbe);
    session->receiver.clockProbe->noteRegime(TarnClockRegime::Verdict::slipping, 12.5);
    // The offset 12.5 is written with two decimals, and the last field stays empty after its
    // comma. Comparing the whole list also shows that bringing the link up traced nothing by
    // itself.
    EXPECT_EQ(traced, std::vector<std::string>{"D,12.50,slipping,\n"});
    session->teardown(std::nullopt, false, "sender_internal_stop", false, {});
}

}  // namespace
