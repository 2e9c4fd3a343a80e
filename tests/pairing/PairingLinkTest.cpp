/*
 * Drives pairs of pairing links by hand, passing each framed reply from one to the other, and
 * checks the events, states, keys and errors that come out. After the plain helpers for headers,
 * codes and names come a first pairing, a reconnection, refusals, malformed input, cancelling and
 * sealed stream records. A link is stateful, so the order of deliveries counts: each packet has to
 * suit the state its receiver is in at that moment. Failures come in two kinds: those that close
 * the link and are kept in its error, and those thrown out of the call, which leave its state
 * alone.
 */
#include <gtest/gtest.h>

#include "pairing/PairingLabels.hpp"
#include "tests/pairing/PairingFixtures.hpp"

using namespace tarnwick;
using namespace tarnwick::pairingtest;
using Role = PairingLink::Role;
using State = PairingLink::State;
using Event = PairingLink::Event;

namespace {

// Key seed 2 is the responder's identity, so tests refer to its key as fixedKey(2).publicKey. No
// findInitiator is set here; a test that wants a reconnection to succeed must add one.
PairingLink::Config responderConfig(bool windowOpen = true, bool busy = false) {
    auto c = config(Role::responder, 2, "iMac");
    c.pairingWindowOpen = windowOpen;
    c.busy = busy;
    return c;
}

// Frames raw bytes as a handshake packet, which lets a test send payloads that a link would not
// write. The payload starts with the wire version and the message type: {2, 5, 0} is version 2,
// type 5 and one body byte.
Bytes handshakePacket(ByteView payload) {
    Bytes out = packetHeader(kHandshake, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// For failures that the link reports instead of throwing. The ASSERT guards the dereference after
// it, but it returns from this helper only, so the calling test carries on.
void expectFailed(const PairingLink& link, const PairingLink::Result& r, NoiseErrorCode code) {
    EXPECT_EQ(r.event, Event::failed);
    EXPECT_EQ(link.state, State::closed);
    ASSERT_TRUE(link.error.has_value());
    EXPECT_EQ(link.error->code(), code);
}

}  // namespace

TEST(PairingMessagesTest, HeadersCodesAndNames) {
    // The length counts the code byte as well: 16 payload bytes give 17, written as 00000011 in
    // big-endian, and then the code 51.
    EXPECT_EQ(toHex(packetHeader(0x51, 16)), "0000001151");
    // Codes are padded with zeros to six digits, so 999999 is the largest that fits, and
    // pairingCode has to stay below 1,000,000.
    EXPECT_EQ(formatPairingCode(7), "000007");
    EXPECT_EQ(formatPairingCode(999999), "999999");
    const Bytes hash(32, 1), nonce(32, 2);
    EXPECT_LT(pairingCode(hash, nonce), 1'000'000u);
    EXPECT_EQ(pairingCode(hash, nonce), pairingCode(hash, nonce));
    // Swapping the arguments gives another code: the hash and the nonce are not interchangeable.
    EXPECT_NE(pairingCode(hash, nonce), pairingCode(nonce, hash));
    EXPECT_EQ(pairingKeyID(fixedKey(1).publicKey).size(), 8u);

    struct Case {
        Bytes input;
        Bytes expected;
    };
    // A tab and U+200B, a zero-width space; both are dropped from the name.
    Bytes ana = bytesOf("Ana\t\xE2\x80\x8B");
    // 63 letters and the three bytes of a euro sign make 66. A plain cut at the limit of 64 would
    // leave the lead byte E2 alone, so the whole character goes and 63 bytes remain.
    Bytes sixtyThree(63, 'a');
    Bytes sixtyThreePlus = sixtyThree;
    for (uint8_t b : {0xE2, 0x82, 0xAC}) sixtyThreePlus.push_back(b);
    // Malformed UTF-8 is dropped without refusing the rest of the name. C3 needs a continuation
    // byte and 28 is not one, so C3 goes and the "(" stays.
    const Case cases[] = {
        {ana, bytesOf("Ana")},
        {Bytes(70, 'x'), Bytes(64, 'x')},
        {sixtyThreePlus, sixtyThree},
        {Bytes{0xC3, 0x28}, bytesOf("(")},
        {Bytes{0xC0, 0xAF, 'b'}, bytesOf("b")},                          // overlong slash
        {Bytes{0xED, 0xA0, 0x80, 'c'}, bytesOf("c")},                    // surrogate
        {Bytes{0x80, 0xFF, 'd'}, bytesOf("d")},                          // stray bytes
        {Bytes{'e', 0xE2, 0x82}, bytesOf("e")},                          // cut short
        {bytesOf("Caf\xC3\xA9 \xE2\x80\xAE!"), bytesOf("Caf\xC3\xA9 !")},  // bidi override removed
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedNameBytes(c.input), c.expected) << toHex(c.input);
}

TEST(PairingLinkTest, FirstPairingShowsTheSameCodeAndCrossesTheLaneKeys) {
    for (auto suite : {NoiseCipherSuite::chachaPoly, NoiseCipherSuite::aesGCM}) {
        // AES-GCM is not available on every machine; its pass is skipped there and does not count
        // as a failure.
        if (suite == NoiseCipherSuite::aesGCM && !noiseAESGCMAvailable()) continue;
        SCOPED_TRACE(std::string(toString(suite)));
        PairingLink initiator(config(Role::initiator, 1, "Mac \xE2\x80\x8Bmini", suite));
        auto rc = responderConfig();
        // Both ends need the same suite, because Noise mixes the protocol name into the handshake
        // hash and the tags would not verify otherwise.
        rc.suite = suite;
        PairingLink responder(rc);

        // Uses a link of its own, since starting would move the initiator under test out of idle.
        EXPECT_EQ(PairingLink(config(Role::initiator, 7)).startPairing().size(), 39u);  // 5 + 2 + 32
        runUntilCode(initiator, responder);
        // The window was open at the start; a first pairing uses it up.
        EXPECT_FALSE(responder.pairingWindowOpen);
        ASSERT_TRUE(initiator.sas && responder.sas);
        EXPECT_EQ(*initiator.sas, *responder.sas);
        EXPECT_EQ(initiator.remoteNameBytes, bytesOf("iMac"));
        EXPECT_EQ(responder.remoteNameBytes, bytesOf("Mac mini"));
        // One side's send key is the other's receive key, and the two directions do not share a
        // key.
        EXPECT_EQ(initiator.laneSendKey, responder.laneReceiveKey);
        EXPECT_EQ(initiator.laneReceiveKey, responder.laneSendKey);
        EXPECT_NE(initiator.laneSendKey, initiator.laneReceiveKey);
        EXPECT_EQ(initiator.handshakeHash, responder.handshakeHash);
        // Neither side was given the other's static key: XX carries both inside the handshake.
        EXPECT_EQ(initiator.remoteStatic, fixedKey(2).publicKey);
        EXPECT_EQ(responder.remoteStatic, fixedKey(1).publicKey);
        // The initiator no longer holds its private identity or the handshake state once the code
        // can be shown.
        EXPECT_FALSE(initiator.identity);
        EXPECT_FALSE(initiator.handshake);

        // The peer's confirm before the local user: none, state kept.
        auto early = deliver(responder, initiator.confirmCode());
        EXPECT_EQ(early.event, Event::none);
        EXPECT_EQ(responder.state, State::responderWaitConfirm);
        // The link remembered the early confirm, so the local user's answer completes the pair and
        // returns savePin. In the other order the delivered confirm returns it, as in
        // runFirstPairing.
        EXPECT_EQ(responder.confirmLocalCode(), Event::savePin);
        EXPECT_EQ(responder.state, State::responderWaitSave);
        // The responder waits for the pin to be saved before it is established, and the packet
        // from pairingSaved() is what tells the initiator.
        EXPECT_EQ(deliver(initiator, responder.pairingSaved()).event, Event::established);
        EXPECT_EQ(initiator.state, State::established);
        EXPECT_EQ(responder.state, State::established);

        // Stream both ways.
        const Bytes packet = makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{}"));
        auto data = deliver(responder, initiator.sealStream(packet));
        EXPECT_EQ(data.event, Event::data);
        // The opened bytes are the inner packet with its header: the stream hands on what was
        // sealed.
        EXPECT_EQ(data.data, packet);
        auto back = deliver(initiator, responder.sealStream(packet));
        EXPECT_EQ(back.data, packet);
    }
}

TEST(PairingLinkTest, ReconnectionNeedsNoCode) {
    PairingLink first(config(Role::initiator, 1));
    // The window is shut, which does not matter to an initiator whose key is already known.
    auto rc = responderConfig(false);
    const Bytes initiatorKey = fixedKey(1).publicKey;
    // The initiator is looked up by its eight-byte key id; the answer is the full public key, or
    // nothing for an id that is not known.
    rc.findInitiator = [&](const Bytes& id) -> std::optional<Bytes> {
        if (id == pairingKeyID(initiatorKey)) return initiatorKey;
        return std::nullopt;
    };
    PairingLink responder(rc);
    const Bytes packet = first.startReconnect(fixedKey(2).publicKey);
    // The last 48 bytes are the first KK message: a 32-byte ephemeral key and the 16-byte tag of
    // an empty payload.
    EXPECT_EQ(packet.size(), 71u);  // 5 + 2 + 16 + 48
    auto r = deliver(responder, packet);
    // One packet each way is enough: the responder is established as it answers, the initiator as
    // it reads the answer.
    EXPECT_EQ(r.event, Event::established);
    ASSERT_TRUE(r.reply);
    EXPECT_EQ(deliver(first, *r.reply).event, Event::established);
    EXPECT_FALSE(first.sas);
    EXPECT_EQ(first.laneSendKey, responder.laneReceiveKey);
    auto data = deliver(responder, first.sealStream(bytesOf("stream bytes")));
    EXPECT_EQ(data.data, bytesOf("stream bytes"));
}

TEST(PairingLinkTest, ResponderRefusalsCarryTheirRejectReasons) {
    const Bytes initiatorKey = fixedKey(1).publicKey;
    // Holds initiatorKey by reference, so copies of this lookup are good only while this test
    // runs.
    auto knownLookup = [&](const Bytes& id) -> std::optional<Bytes> {
        if (id == pairingKeyID(initiatorKey)) return initiatorKey;
        return std::nullopt;
    };
    struct Case {
        const char* name;
        std::function<PairingLink::Config()> responder;
        std::function<Bytes(PairingLink&)> start;
        uint8_t reason;
        NoiseErrorCode error;
    };
    // The seed picks the key the initiator expects to meet. The responder has seed 2, so 3 stands
    // for a wrong key.
    auto reconnectTo = [](uint8_t seed) { return [seed](PairingLink& l) { return l.startReconnect(fixedKey(seed).publicKey); }; };
    auto firstPairing = [](PairingLink& l) { return l.startPairing(); };
    const Case cases[] = {
        {"unknown initiator", [] { return responderConfig(); }, reconnectTo(2), 1, NoiseErrorCode::invalidState},
        {"lookup answers a key of another id",
         [&] {
             auto c = responderConfig();
             // A key whose id is not the one asked for counts as no answer, hence reason 1 as for
             // an unknown initiator.
             c.findInitiator = [](const Bytes&) { return std::optional<Bytes>(fixedKey(9).publicKey); };
             return c;
         },
         reconnectTo(2), 1, NoiseErrorCode::invalidState},
        {"wrong responder key",
         [&] {
             auto c = responderConfig();
             // The initiator is known in this row, so the refusal is about the responder key and
             // the reason is 2.
             c.findInitiator = knownLookup;
             return c;
         },
         reconnectTo(3), 2, NoiseErrorCode::invalidState},
        {"window closed", [] { return responderConfig(false); }, firstPairing, 3, NoiseErrorCode::invalidState},
        {"busy with window open", [] { return responderConfig(true, true); }, firstPairing, 4, NoiseErrorCode::invalidState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingLink initiator(config(Role::initiator, 1));
        PairingLink responder(c.responder());
        auto r = deliver(responder, c.start(initiator));
        expectFailed(responder, r, c.error);
        ASSERT_TRUE(r.reply);
        // Five header bytes, version, type, one reason byte and the eight-byte key id: 5 + 1 + 1 +
        // 1 + 8 = 16.
        EXPECT_EQ(r.reply->size(), 16u);
        auto seen = deliver(initiator, *r.reply);
        EXPECT_EQ(seen.event, Event::rejected);
        EXPECT_EQ(initiator.rejectReason, c.reason);
        // The id is that of the responder's own key, even in the row where the initiator asked for
        // seed 3.
        EXPECT_EQ(initiator.rejectKeyID, pairingKeyID(fixedKey(2).publicKey));
        // A reject is an answer and not an error at the initiator: the link closes, and the reason
        // is the only trace.
        EXPECT_FALSE(initiator.error);
        EXPECT_EQ(initiator.state, State::closed);
    }
    // A wrong version byte or an unknown type: reason 5.
    for (Bytes payload : {Bytes{1, 1}, Bytes{2, 9}}) {
        PairingLink responder(responderConfig());
        auto r = deliver(responder, handshakePacket(payload));
        expectFailed(responder, r, NoiseErrorCode::protocolViolation);
        ASSERT_TRUE(r.reply);
        // Index 7 is the reason, after five header bytes, the version and the type.
        EXPECT_EQ((*r.reply)[7], 5);
    }
}

TEST(PairingLinkTest, InitiatorRefusesMalformedReplies) {
    // Reject packets of 10 and 12 bytes.
    for (std::size_t size : {10u, 12u}) {
        PairingLink initiator(config(Role::initiator, 1));
        initiator.startPairing();
        // Type 6 is a reject, whose payload is 11 bytes, so these sizes are one short and one
        // over.
        Bytes payload(size, 0);
        payload[0] = 2;
        payload[1] = 6;
        expectFailed(initiator, deliver(initiator, handshakePacket(payload)), NoiseErrorCode::protocolViolation);
    }
    // A KK reply while waiting for XX and an XX reply while waiting for KK.
    {
        PairingLink initiator(config(Role::initiator, 1));
        initiator.startPairing();
        expectFailed(initiator, deliver(initiator, handshakePacket(Bytes{2, 5, 0})), NoiseErrorCode::protocolViolation);
        // Needs a second link, because the failure above closed the first.
        PairingLink reconnect(config(Role::initiator, 1));
        reconnect.startReconnect(fixedKey(2).publicKey);
        expectFailed(reconnect, deliver(reconnect, handshakePacket(Bytes{2, 2, 0})), NoiseErrorCode::protocolViolation);
    }
    // An ordinary packet while waiting: legacy, no error.
    {
        PairingLink initiator(config(Role::initiator, 1));
        initiator.startPairing();
        auto r = deliver(initiator, makeMonitorPacket(MonitorPacketType::displayProfile, bytesOf("{}")));
        EXPECT_EQ(r.event, Event::legacy);
        EXPECT_EQ(initiator.state, State::closed);
        EXPECT_FALSE(initiator.error);
    }
}

TEST(PairingLinkTest, ResponderPayloadSizeBoundsAtTheInitiator) {
    // Commitment plus name: 32 bytes pass with an empty name; 31 and 97 fail.
    for (std::size_t nameLength : {0u, 64u}) {
        auto rc = responderConfig();
        // The payload is a 32-byte commitment and up to 64 bytes of name, so 32 to 96 bytes are
        // accepted.
        rc.localName = std::string(nameLength, 'n');
        PairingLink initiator(config(Role::initiator, 1));
        PairingLink responder(rc);
        auto r1 = deliver(responder, initiator.startPairing());
        EXPECT_EQ(deliver(initiator, *r1.reply).event, Event::none);
        EXPECT_EQ(initiator.remoteNameBytes.size(), nameLength);
    }
    // Drive a responder-shaped handshake by hand with wrong payload sizes.
    for (std::size_t payloadSize : {31u, 97u}) {
        PairingLink initiator(config(Role::initiator, 1));
        const auto first = onlyPacket(initiator.startPairing());
        // A bare Noise responder is used because a link would not write these sizes. Its prologue
        // must equal the initiator's; otherwise the tag would fail before the payload size could
        // be judged.
        auto hs = NoiseHandshakeState::init(NoiseHandshakeState::Pattern::xx, false, NoiseCipherSuite::chachaPoly,
                                            pairingPrologue(2, transcript()), fixedKey(2), std::nullopt, std::nullopt);
        // The Noise message starts after the version and type bytes.
        hs.readMessage(ByteView(first.payload).subspan(2));
        Bytes payload{2, 2};
        const Bytes message = hs.writeMessage(Bytes(payloadSize, 7));
        payload.insert(payload.end(), message.begin(), message.end());
        expectFailed(initiator, deliver(initiator, handshakePacket(payload)), NoiseErrorCode::protocolViolation);
    }
}

TEST(PairingLinkTest, RevealAndConfirmationRecords) {
    // A reveal that does not match the commitment.
    {
        PairingLink initiator(config(Role::initiator, 1));
        PairingLink responder(responderConfig());
        auto r1 = deliver(responder, initiator.startPairing());
        auto r2 = deliver(initiator, *r1.reply);
        // The swap has to come after the XX reply, which carried the commitment to the first
        // nonce, and before the XX final, which the responder answers with the reveal.
        responder.nonce = SecretBytes(Bytes(32, 0xEE));  // reveal a nonce other than the committed one
        auto r3 = deliver(responder, *r2.reply);
        expectFailed(initiator, deliver(initiator, *r3.reply), NoiseErrorCode::authenticationFailed);
    }
    // A record longer than 53 bytes is refused before decryption.
    {
        PairingLink initiator(config(Role::initiator, 1));
        PairingLink responder(responderConfig());
        auto r1 = deliver(responder, initiator.startPairing());
        auto r2 = deliver(initiator, *r1.reply);
        // The reveal that this returns is dropped, which keeps the initiator in
        // initiatorWaitReveal.
        deliver(responder, *r2.reply);
        PairingLink copy = initiator.clone();
        Bytes big = packetHeader(kRecord, 54);
        big.resize(big.size() + 54, 0);
        // Decrypting 54 zero bytes would have ended in authenticationFailed; protocolViolation
        // shows that the size is checked first. The clone takes the failure, so the original keeps
        // its state.
        expectFailed(copy, deliver(copy, big), NoiseErrorCode::protocolViolation);
        EXPECT_EQ(initiator.state, State::initiatorWaitReveal);
    }
    // A cancel record in initiatorWaitUser.
    {
        PairingLink initiator(config(Role::initiator, 1));
        PairingLink responder(responderConfig());
        runUntilCode(initiator, responder);
        EXPECT_EQ(initiator.state, State::initiatorWaitUser);
        // The handshake is complete, so there is a channel to seal the record with and cancel()
        // returns a packet.
        auto cancelRecord = responder.cancel(9);
        ASSERT_TRUE(cancelRecord);
        EXPECT_TRUE(responder.cancelledLocally);
        auto r = deliver(initiator, *cancelRecord);
        EXPECT_EQ(r.event, Event::cancelled);
        // The reason travels in the record, and cancelledLocally tells the two ends apart.
        EXPECT_EQ(initiator.cancelReason, 9);
        EXPECT_FALSE(initiator.cancelledLocally);
        EXPECT_FALSE(initiator.error);
    }
}

TEST(PairingLinkTest, StartAndCancelRules) {
    PairingLink responder(responderConfig());
    EXPECT_EQ(errorOf([&] { responder.startPairing(); }), NoiseErrorCode::invalidState);
    EXPECT_EQ(responder.state, State::responderWaitFirst);

    PairingLink initiator(config(Role::initiator, 1));
    // The key is one byte short of 32. It is checked before the link leaves idle, so the start
    // below still works.
    EXPECT_EQ(errorOf([&] { initiator.startReconnect(Bytes(31, 1)); }), NoiseErrorCode::invalidArgument);
    EXPECT_EQ(initiator.state, State::idle);
    initiator.startPairing();
    EXPECT_EQ(errorOf([&] { initiator.startPairing(); }), NoiseErrorCode::invalidState);
    EXPECT_EQ(initiator.state, State::initiatorWaitXX2);
    EXPECT_FALSE(initiator.cancel(4));  // nothing to send before the handshake completed
    EXPECT_EQ(initiator.state, State::closed);
    EXPECT_EQ(initiator.cancelReason, 4);
    EXPECT_TRUE(initiator.cancelledLocally);
    // A closed link answers failed and changes nothing, not even error.
    auto r = initiator.receive(kHandshake, Bytes{2, 2});
    EXPECT_EQ(r.event, Event::failed);
    EXPECT_FALSE(initiator.error);

    PairingLink idle(config(Role::initiator, 1));
    // An initiator that has not started waits for no packet, and one that arrives closes it.
    expectFailed(idle, idle.receive(kHandshake, Bytes{2, 5}), NoiseErrorCode::invalidState);

    PairingLink a(config(Role::initiator, 1));
    PairingLink b(responderConfig());
    runFirstPairing(a, b);
    EXPECT_EQ(errorOf([&] { a.cancel(1); }), NoiseErrorCode::invalidState);
    EXPECT_EQ(a.state, State::established);
}

TEST(PairingLinkTest, SealStreamCutsIntoNoiseSizedRecords) {
    PairingLink a(config(Role::initiator, 1));
    PairingLink b(responderConfig());
    runFirstPairing(a, b);
    // No bytes make no record, as the receiver refuses a record with an empty plaintext.
    EXPECT_TRUE(a.sealStream({}).empty());
    auto one = packetsIn(a.sealStream(Bytes(65519, 1)));
    ASSERT_EQ(one.size(), 1u);
    // 65519 bytes and a 16-byte tag make 65535, the largest Noise message; the code byte brings
    // the packet's length field to 65536.
    EXPECT_EQ(one[0].payload.size() + 1, 65536u);
    auto two = packetsIn(a.sealStream(Bytes(65520, 2)));
    ASSERT_EQ(two.size(), 2u);
    Bytes opened;
    // These results are not looked at, but the delivery is needed: the receiver's nonce counts
    // records, and the next two would not open if this one were left out.
    for (const auto& p : one) deliver(b, makeMonitorPacket(p.type, p.payload));
    for (const auto& p : two) {
        auto r = b.receive(kRecord, p.payload);
        ASSERT_EQ(r.event, Event::data);
        opened.insert(opened.end(), r.data->begin(), r.data->end());
    }
    EXPECT_EQ(two[0].payload.size(), 65519u + 16);
    EXPECT_EQ(two[1].payload.size(), 1u + 16);
    EXPECT_EQ(opened, Bytes(65520, 2));
}

TEST(PairingLinkTest, BadRecordsInTheStream) {
    PairingLink a(config(Role::initiator, 1));
    PairingLink b(responderConfig());
    runFirstPairing(a, b);
    // An empty plaintext is a protocol violation.
    NoiseTransport sender = a.transport->clone();
    // Sealed with a clone because sealStream makes no empty record. The nonce of the original does
    // not move, so the real record below still fits the receiver.
    const Bytes empty = sender.encrypt({});
    PairingLink copy = b.clone();
    expectFailed(copy, copy.receive(kRecord, empty), NoiseErrorCode::protocolViolation);
    // A forged tag is thrown and leaves the link as it was.
    Bytes sealed = a.sealStream(bytesOf("hello"));
    auto packet = onlyPacket(sealed);
    // The last payload byte belongs to the tag, so one flipped bit is enough to make it fail.
    packet.payload.back() ^= 0x01;
    const uint64_t before = b.transport->receive.nonce;
    EXPECT_EQ(errorOf([&] { b.receive(kRecord, packet.payload); }), NoiseErrorCode::authenticationFailed);
    // Had the nonce moved, the genuine record with that number could no longer be opened.
    EXPECT_EQ(b.transport->receive.nonce, before);
    EXPECT_EQ(b.state, State::established);
    // A handshake packet once established.
    PairingLink copy2 = b.clone();
    expectFailed(copy2, copy2.receive(kHandshake, Bytes{2, 1}), NoiseErrorCode::protocolViolation);
}

TEST(PairingLinkTest, RekeyPolicyDefaults) {
    auto c = config(Role::initiator, 1);
    // 2^20 and 2^30 apply when the configuration sets no policy.
    EXPECT_EQ(PairingLink(c).policy, (NoiseRekeyPolicy{1'048'576, 1'073'741'824}));
    // Zeros are kept as given: setting one member does not bring in the default for the other.
    c.policy = {0, 500};
    EXPECT_EQ(PairingLink(c).policy, (NoiseRekeyPolicy{0, 500}));
    c.policy = {3, 0};
    EXPECT_EQ(PairingLink(c).policy, (NoiseRekeyPolicy{3, 0}));
    // The prologue is a 17-byte label followed by the 32-byte transcript.
    EXPECT_EQ(PairingLink(c).prologue.size(), 17u + 32u);
    EXPECT_EQ(stringOf(ByteView(PairingLink(c).prologue).first(17)), PairingLabels::version2);
    // The label follows the wire version, and Noise hashes the prologue, so two ends set to
    // different versions cannot complete a handshake.
    c.wireVersion = 1;
    EXPECT_EQ(stringOf(ByteView(PairingLink(c).prologue).first(17)), PairingLabels::version1);
}
