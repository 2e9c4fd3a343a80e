// What a peer on the same network can send at every parser that reads network
// bytes: documents nested without end, floods of tiny packets, oversized
// packets before the secure session, and a bounded, seeded random run. Nothing
// may crash, hang or grow without bound; every refusal is one of the system's
// own error types (or a plain "nothing" where the parser answers that way).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/IMacSighting.hpp"
#include "discovery/LastConnected.hpp"
#include "discovery/NudgeDatagram.hpp"
#include "discovery/NudgeKeyStore.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "discovery/TxtRecord.hpp"
#include "links/ClockOffsetReport.hpp"
#include "links/ClockProbe.hpp"
#include "links/fake/LoopbackStreamConnection.hpp"
#include "pairing/PairingMessages.hpp"
#include "pairing/PairingStore.hpp"
#include "pairing/SecureSession.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/Json.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "protocol/MonitorProtocolError.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/ShowOnIMacWire.hpp"
#include "tests/pairing/PairingFixtures.hpp"
#include "tests/support/HostileInput.hpp"
#include "tests/support/ThreadCpuTime.hpp"

namespace tarnwick::testing {
namespace {

// Runs `f`; only the system's own error types may come out of it.
template <class F>
void typedErrorsOnly(const char* what, F&& f) {
    try {
        f();
    } catch (const TarnwickError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": untyped error: " << e.what();
    }
}

// Every decoder of a JSON message the receiver sends or that the Mac reads back.
struct Decoder {
    const char* name;
    std::function<void(ByteView)> decode;
};
template <class T>
Decoder record(const char* name) {
    return {name, [](ByteView bytes) { (void)T::fromJson(bytes); }};
}
const std::vector<Decoder>& messageDecoders() {
    static const std::vector<Decoder> all = {
        record<PairCapability>("PairCapability"),
        record<MonitorHelloReceiver>("MonitorHelloReceiver"),
        record<MonitorDisplayProfile>("MonitorDisplayProfile"),
        record<MonitorCreateSessionAck>("MonitorCreateSessionAck"),
        record<MonitorUILanguageUpdate>("MonitorUILanguageUpdate"),
        record<MonitorHeartbeat>("MonitorHeartbeat"),
        record<MonitorTeardown>("MonitorTeardown"),
        record<MonitorCursor>("MonitorCursor"),
        record<MonitorInputEvent>("MonitorInputEvent"),
        record<MonitorInputButtonEvent>("MonitorInputButtonEvent"),
        record<MonitorInputControlMode>("MonitorInputControlMode"),
        record<MonitorPointerSmoothingRequest>("MonitorPointerSmoothingRequest"),
        record<MonitorIMacMouseRequest>("MonitorIMacMouseRequest"),
        record<MonitorDisplayTweaks>("MonitorDisplayTweaks"),
        record<MonitorWarmthPreview>("MonitorWarmthPreview"),
        record<MonitorBrightness>("MonitorBrightness"),
        record<MonitorAutoBrightnessRequest>("MonitorAutoBrightnessRequest"),
        record<MonitorHalvaneCalibrationRequest>("MonitorHalvaneCalibrationRequest"),
        record<MonitorVolume>("MonitorVolume"),
        record<MonitorClipboard>("MonitorClipboard"),
        record<MonitorPresentFeedback>("MonitorPresentFeedback"),
        record<ClockOffsetReport>("ClockOffsetReport"),
        {"ShowOnIMacWire::Status", [](ByteView b) { (void)ShowOnIMacWire::Status::parse(b); }},
        {"StepAsideControl", [](ByteView b) { (void)StepAsideControl::decodePayload(b); }},
        {"AudioVolume", [](ByteView b) { (void)AudioVolume::decodePayload(b); }},
        {"cameraFrame", [](ByteView b) { (void)decodeCameraFramePayload(b); }},
    };
    return all;
}

// The 5-byte empty heartbeat, repeated to fill `bytes`.
Bytes tinyPacketStream(std::size_t bytes) {
    const Bytes one = makeMonitorPacket(MonitorPacketType::heartbeat, {});
    Bytes stream;
    stream.reserve(bytes);
    while (stream.size() + one.size() <= bytes) stream.insert(stream.end(), one.begin(), one.end());
    return stream;
}

}  // namespace

// ---- documents nested 70,000 deep

TEST(HostileInputTest, DeeplyNestedDocumentIsRefusedByEveryReader) {
    const Bytes deep = bytesOf(nestedJsonObjects(70'000));
    // Inbound messages, the display profile first among them (read before any
    // authentication): refused, never a crash in the copy or the print.
    for (const auto& decoder : messageDecoders()) {
        typedErrorsOnly(decoder.name, [&] { decoder.decode(deep); });
    }
    EXPECT_FALSE(decodeJsonRecord<MonitorDisplayProfile>(deep));
    EXPECT_FALSE(ShowOnIMacWire::Status::parse(deep));

    // The pinned-receivers list read from the keychain.
    try {
        PairingStore::decodeReceivers(deep);
        ADD_FAILURE() << "a nested list was taken";
    } catch (const PairingStoreError& e) {
        EXPECT_EQ(e.code(), PairingStoreErrorCode::corrupt);
    }

    // Stored settings data: the last-connected record (read, then written
    // back with the new entry), the nudge table and the identity tables.
    auto defaults = UserDefaults::ephemeral();
    for (const char* key : {kLastConnectedKey, kNudgeReceiversKey, kReceiverDisplayProfilesKey}) {
        defaults->set(key, DefaultsValue(deep));
    }
    EXPECT_FALSE(LastConnected::load("r1", *defaults));
    LastConnected record;
    record.date = 1'700'000'000;
    record.cable = "usbA";
    LastConnected::save(record, "r1", *defaults);
    EXPECT_EQ(LastConnected::load("r1", *defaults), record);
    EXPECT_TRUE(NudgeKeyStore(defaults, NudgeSecretStore::inMemory()).load().empty());
    EXPECT_FALSE(loadIdentityDictionary(*defaults, kReceiverDisplayProfilesKey));
}

// ---- stored records out of shape

// What the settings hold for the receivers (the last connection of each, the
// identity tables), written by another program or an earlier build with a
// value out of shape anywhere: read as nothing stored, never thrown.
TEST(HostileInputTest, StoredReceiverRecordsOutOfShapeAnywhereReadAsNone) {
    using Kind = WrongShape::Kind;
    expectWrongShapesRead(
        R"({"r1":{"cable":"usbA","date":721692800.5,"model":"iMac19,1","panelHeight":2880,"panelWidth":5120}})",
        [](std::string_view text) {
            auto defaults = UserDefaults::ephemeral();
            defaults->set(kLastConnectedKey, DefaultsValue(bytesOf(text)));
            return LastConnected::load("r1", *defaults).has_value();
        },
        [](const WrongShape& s) {
            const bool panel = s.path.ends_with("/panelWidth") || s.path.ends_with("/panelHeight");
            return (panel && (s.kind == Kind::negative || s.kind == Kind::wide)) || s.kind == Kind::longText;
        });
    expectWrongShapesRead(R"({"service:1":"profile-a","service:2":"profile-b"})", [](std::string_view text) {
        auto defaults = UserDefaults::ephemeral();
        defaults->set(kReceiverDisplayProfilesKey, DefaultsValue(bytesOf(text)));
        return loadIdentityDictionary(*defaults, kReceiverDisplayProfilesKey).has_value();
    });
}

// ---- a flood of tiny packets

TEST(HostileInputTest, FourMiBOfTinyPacketsReadInLinearTimeInBothReaders) {
    const Bytes stream = tinyPacketStream(4 * 1'048'576);
    const std::size_t count = stream.size() / 5;
    constexpr std::size_t kPiece = 65'535;  // one opened pairRecord at most

    // The connection's packet reader. Both readers are timed by the thread's
    // own processor time, so a loaded machine does not make them look slow.
    double start = threadCpuSeconds();
    MonitorPacketReader reader(true);
    std::size_t read = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
        reader.append(ByteView(stream).subspan(at, std::min(kPiece, stream.size() - at)));
        while (reader.next()) ++read;
    }
    EXPECT_EQ(read, count);
    EXPECT_LT(threadCpuSeconds() - start, 4.0);

    // The secure session's reassembly of the opened stream.
    start = threadCpuSeconds();
    SecureSession session(true);
    std::size_t reassembled = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
        const auto end = static_cast<std::ptrdiff_t>(std::min(at + kPiece, stream.size()));
        reassembled += session.receiveInner(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + end)).size();
        ASSERT_LE(session.bufferedInnerBytes(), kPiece);  // memory stays bounded by what one record brings
    }
    EXPECT_EQ(reassembled, count);
    EXPECT_EQ(session.bufferedInnerBytes(), 0u);
    // Well under a second in an optimised build and about one in a sanitizer
    // build; taking each packet off the front of the buffer made it over seven.
    EXPECT_LT(threadCpuSeconds() - start, 4.0);
}

// ---- packet sizes by phase

namespace {
// The Mac's secure session on one end of an in-memory connection; the test
// plays the receiver's responder link.
struct SecureRig {
    std::shared_ptr<LoopbackStreamConnection> mac;
    std::shared_ptr<LoopbackStreamConnection> imac;
    SecureSession session{true};
    PairingLink responder;

    SecureRig() : responder(responderConfig()) { std::tie(mac, imac) = LoopbackStreamConnection::makePair(); }

    static PairingLink::Config responderConfig() {
        auto c = pairingtest::config(PairingLink::Role::responder, 2, "iMac");
        const Bytes macKey = pairingtest::fixedKey(1).publicKey;
        c.findInitiator = [macKey](const Bytes& id) -> std::optional<Bytes> {
            return id == pairingKeyID(macKey) ? std::optional<Bytes>(macKey) : std::nullopt;
        };
        return c;
    }

    // Reconnection to the pinned receiver, up to the encrypted phase.
    void establish() {
        auto channel = SecureChannel::make(pairingtest::config(PairingLink::Role::initiator, 1));
        const Bytes first =
            channel->withLink([](PairingLink& l) { return l.startReconnect(pairingtest::fixedKey(2).publicKey); });
        session.transport().beginHandshake(channel);
        auto reply = responder.receive(0x50, pairingtest::onlyPacket(first).payload);
        ASSERT_TRUE(reply.reply);
        auto r = session.transport().handleHandshakePacket(0x50, pairingtest::onlyPacket(*reply.reply).payload, *mac);
        ASSERT_EQ(r.event, PairingLink::Event::established);
    }

    // The receiver's bytes through the Mac's inbound path: the packet reader
    // with the phase's limit, the transport, the reassembly.
    std::vector<SecureSessionPacket> receive(const Bytes& wire) {
        MonitorPacketReader reader(true, session.transport().inboundPacketLimit());
        reader.append(wire);
        std::vector<SecureSessionPacket> out;
        while (auto packet = reader.next()) {
            auto r = session.transport().handleHandshakePacket(monitorPacketCode(packet->type), packet->payload, *mac);
            auto inner = session.receiveInner(r.data);
            out.insert(out.end(), inner.begin(), inner.end());
        }
        return out;
    }
};
}  // namespace

TEST(HostileInputTest, LargePacketsWaitForTheSecureSession) {
    SecureRig rig;
    // Before the session: a 1 MiB display profile is refused as soon as its
    // header is in, which is the reader's corrupt-stream path.
    ASSERT_EQ(rig.session.transport().phase(), SecureSessionPhase::waitHello);
    EXPECT_EQ(rig.session.transport().inboundPacketLimit(), kPreSessionPacketMaxLength);
    MonitorPacketReader early(true, rig.session.transport().inboundPacketLimit());
    early.append(makeMonitorPacket(MonitorPacketType::displayProfile, Bytes(1'048'576, '{')));
    EXPECT_THROW(early.next(), MonitorProtocolError);
    // The largest legitimate one still passes: a whole pairHandshake.
    MonitorPacketReader handshake(true, rig.session.transport().inboundPacketLimit());
    handshake.append(makeMonitorPacket(MonitorPacketType::pairHandshake, Bytes(kPairingPacketMaxLength - 1, 0)));
    EXPECT_TRUE(handshake.next());

    // The limit by phase: small only while the secure session is set up.
    SecureSessionTransport off(false), plain(true), handshaking(true);
    plain.enterPlain();
    handshaking.beginHandshake(SecureChannel::make(pairingtest::config(PairingLink::Role::initiator, 1)));
    const std::pair<SecureSessionTransport*, uint32_t> phases[] = {
        {&off, kMonitorPacketMaxLength}, {&plain, kMonitorPacketMaxLength}, {&handshaking, kPreSessionPacketMaxLength}};
    for (const auto& [transport, limit] : phases) EXPECT_EQ(transport->inboundPacketLimit(), limit) << toString(transport->phase());

    // After it: a 60 MiB packet, sealed by the receiver, arrives whole.
    rig.establish();
    EXPECT_EQ(rig.session.transport().inboundPacketLimit(), kMonitorPacketMaxLength);
    Bytes big(60 * 1'048'576);
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<uint8_t>(i >> 12);
    const Bytes packet = makeMonitorPacket(MonitorPacketType::cameraFrame, big);
    auto received = rig.receive(rig.responder.sealStream(packet));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, MonitorPacketType::cameraFrame);
    EXPECT_EQ(received[0].payload, big);
}

// ---- a bounded random run over every parser of network bytes

namespace {

class Noise : public RandomInput {
public:
    using RandomInput::RandomInput;
    // Text made of JSON's own pieces, so the parser goes deep into its paths.
    Bytes jsonish(std::size_t n) {
        static const std::vector<std::string> pieces = {"{", "}", "[", "]", "\"", ":", ",", "0", "-1", "1e999", "2.5",
                                                       "true", "false", "null", "\"kind\"", "\"v\"", "\"a\"", "\\u0000",
                                                       "\\ud800", " ", "\xFF", "\xC3", "18446744073709551616"};
        std::string out;
        while (out.size() < n) out += pieces[below(static_cast<uint32_t>(pieces.size()))];
        return bytesOf(out);
    }
    // A copy of `base` with a few bytes flipped, cut, added or nested.
    Bytes mutate(Bytes base) {
        const uint32_t edits = 1 + below(4);
        for (uint32_t i = 0; i < edits; ++i) {
            const auto at = offsetIn(base);
            switch (below(5)) {
                case 0:
                    if (!base.empty()) base[at] ^= static_cast<uint8_t>(1 + below(255));
                    break;
                case 1:
                    base.resize(at);
                    break;
                case 2: {
                    auto more = bytes(below(16));
                    base.insert(base.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
                    break;
                }
                case 3: {
                    const std::string deep(1 + below(64), '[');
                    base.insert(base.begin() + static_cast<std::ptrdiff_t>(at), deep.begin(), deep.end());
                    break;
                }
                default:
                    if (base.size() > 4) base[4] = static_cast<uint8_t>(below(256));  // another kind code
                    break;
            }
        }
        return base;
    }
    // One of: a mutated sample, random bytes or JSON-ish text.
    Bytes input(const std::vector<Bytes>& samples) {
        switch (below(3)) {
            case 0: return mutate(samples[below(static_cast<uint32_t>(samples.size()))]);
            case 1: return bytes(below(96));
            default: return jsonish(below(160));
        }
    }
};

constexpr uint32_t kSeed = 20261216;

}  // namespace

TEST(HostileInputTest, RandomInputEndsOnlyInTypedErrors) {
    Noise noise(kSeed);
    // The counts below bound the run (about 1.5 s under the sanitizers); no
    // wall-clock limit, so a loaded machine runs exactly the same inputs.

    // Packet reader and reassembly: random pieces, random limits, both modes.
    const std::vector<Bytes> packets = {makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{}")),
                                        makeMonitorPacket(MonitorPacketType::pairRecord, Bytes(40, 3)),
                                        tinyPacketStream(40)};
    for (int i = 0; i < 4000; ++i) {
        MonitorPacketReader reader(noise.below(2) == 0, noise.below(2) ? kPreSessionPacketMaxLength : kMonitorPacketMaxLength);
        SecureSession session(true);
        typedErrorsOnly("packet reader", [&] {
            for (int piece = 0; piece < 4; ++piece) {
                reader.append(noise.input(packets));
                for (int guard = 0; guard < 64 && reader.next(); ++guard) {
                }
            }
        });
        typedErrorsOnly("reassembly", [&] { session.receiveInner(noise.input(packets)); });
    }

    // Message decoders.
    const std::vector<Bytes> messages = {
        bytesOf(R"({"kind":"keyUp","keyCode":36,"dx":1,"preciseDX":1.5})"),
        bytesOf(R"({"receiverName":"Den","panelWidth":5120,"panelHeight":2880,"modeWidth":2560,"modeHeight":1440,)"
                R"("refreshRate":60.0,"hiDPI":true,"captureWidth":5120,"captureHeight":2880,"capability":{"v":2}})"),
        bytesOf(R"({"v":1,"seq":3,"show":"camera","result":"shown","clockOffset":{"a":[1,2]}})"),
        Bytes{2, 0, 0, 0, 0, 0, 0, 0, 1, 9},
    };
    for (int i = 0; i < 600; ++i) {
        const Bytes input = noise.input(messages);
        for (const auto& decoder : messageDecoders()) typedErrorsOnly(decoder.name, [&] { decoder.decode(input); });
        typedErrorsOnly("pinned receivers", [&] { PairingStore::decodeReceivers(input); });
    }

    // Pairing records and secure datagrams at an established transport, and
    // handshake records at a transport that waits for one.
    SecureRig rig;
    rig.establish();
    const Bytes datagram = rig.session.transport().sealDatagram(bytesOf("cursor 10 20"));
    const std::vector<Bytes> records = {rig.responder.sealStream(makeMonitorPacket(MonitorPacketType::heartbeat, {})),
                                        datagram};
    for (int i = 0; i < 500; ++i) {
        const Bytes input = noise.input(records);
        typedErrorsOnly("datagram", [&] { rig.session.transport().openDatagram(input); });
        SecureRig fresh;
        auto channel = SecureChannel::make(pairingtest::config(PairingLink::Role::initiator, 1));
        channel->withLink([](PairingLink& l) { return l.startReconnect(pairingtest::fixedKey(2).publicKey); });
        fresh.session.transport().beginHandshake(channel);
        const uint8_t code = noise.below(2) ? 0x50 : 0x51;
        typedErrorsOnly("pairing record", [&] { fresh.receive(makeMonitorPacket(*monitorPacketTypeFromCode(code), input)); });
    }

    // TXT records, nudge answers and clock probe replies answer "nothing" and
    // never throw.
    const Bytes nudgeKey(16, 7), nonce(16, 9);
    const std::vector<Bytes> small = {
        makeTxtRecord({{"txtvers", "1"}, {"computer", "Den"}, {"model", "iMac19,1"}, {"name", "Den"}, {"ip", "10.0.0.2"}}),
        NudgeAnswer::make({NudgeAnswer::Verdict::fromByte(1), 40, 3, 5}, nudgeKey, nonce, true),
        [] {
            Bytes reply = bytesOf("TKT2");
            appendBigEndianUInt32(reply, 7);
            for (int k = 0; k < 3; ++k) appendBigEndianUInt64(reply, 1000u * static_cast<uint64_t>(k + 1));
            return reply;
        }(),
    };
    for (int i = 0; i < 6000; ++i) {
        const Bytes input = noise.input(small);
        EXPECT_NO_THROW({
            (void)parseTxtRecord(input);
            (void)txtComputerName(input);
            (void)makeSighting("Den", input);
            (void)DiscoveredReceiver::make(stringOf(input), stringOf(input), {}, input);
            (void)cleanOutsideText(stringOf(input));
            (void)NudgeAnswer::read(input, nudgeKey, nonce);
            (void)ClockProbe::parseReply(input);
        });
    }
}

}  // namespace tarnwick::testing
