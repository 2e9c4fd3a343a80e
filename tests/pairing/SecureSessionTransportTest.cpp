/*
 * Drives the transport that decides what may leave a connection in each phase, from waiting for
 * the hello through the handshake to encrypted, or plain or off. A rig joins it to a real
 * responder link, and the test itself carries packets from the connection's record of sent bytes
 * to the responder and back. Other tests cover datagram counters and replays, how a pairing's end
 * is recorded, reconnection, and the rebuilding of inner packets. The last one uses a connection
 * that completes each send at once, to see that writes happen under the transport's lock.
 */
#include <gtest/gtest.h>

#include <future>

#include "links/fake/LoopbackStreamConnection.hpp"
#include "pairing/SecureSession.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "tests/pairing/PairingFixtures.hpp"

using namespace tarnwick;
using namespace tarnwick::pairingtest;
using Event = PairingLink::Event;
using Phase = SecureSessionPhase;
using Class = SecureSessionTransport::InboundClass;

namespace {


const Bytes kHello = makeMonitorPacket(MonitorPacketType::helloReceiver, bytesOf("{\"hello\":1}"));
const Bytes kHeartbeat = makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{}"));

// The Mac's transport on one end of an in-memory connection, the receiver's
// responder link on the other; the test carries packets between them.
struct Rig {
    // Only mac is written to and read back, through its list of sent bytes. The other end is held
    // but nothing is received through it.
    std::shared_ptr<LoopbackStreamConnection> mac;
    std::shared_ptr<LoopbackStreamConnection> imac;
    // Switched on, the transport starts in waitHello; the tests that pass false get the off phase.
    SecureSessionTransport transport{true};
    PairingLink responder;

    explicit Rig(PairingLink::Config responderConfig) : responder(responderConfig) {
        std::tie(mac, imac) = LoopbackStreamConnection::makePair();
    }

    SecureSessionTransport::SendFunction sender() {
        // The function captures this, so it must not be used after the rig is gone. The view is
        // copied into a Bytes of its own for the send.
        return [this](ByteView bytes) { mac->sendIgnoringCompletion(Bytes(bytes.begin(), bytes.end())); };
    }

    // Takes what the Mac wrote since the last call.
    Bytes drainWire() {
        Bytes all = mac->sentBytes();
        // Clearing makes each call return only new writes, so an empty result means that nothing
        // was sent since the last call.
        mac->clearSent();
        return all;
    }

    // Hands every packet the Mac wrote to the responder and its replies back
    // to the transport. Returns the last transport result.
    std::optional<PairingLink::Result> exchange() {
        std::optional<PairingLink::Result> last;
        // The wire is drained once, before the loop. What the transport writes while handling a
        // reply therefore waits for the next exchange call, and each call is one round trip.
        for (auto& p : packetsIn(drainWire())) {
            auto r = responder.receive(monitorPacketCode(p.type), p.payload);
            // A packet without a reply leaves last as it was. If no packet gets one, the caller
            // receives an empty optional.
            if (!r.reply) continue;
            auto reply = onlyPacket(*r.reply);
            last = transport.handleHandshakePacket(monitorPacketCode(reply.type), reply.payload, *mac);
        }
        return last;
    }

    void startEnrolment() {
        auto channel = SecureChannel::make(config(PairingLink::Role::initiator, 1, "Mac"));
        // The first message is taken from the link before the channel goes to the transport. The
        // test then writes it to the connection itself, because sendPacket lets nothing through
        // during the handshake.
        const Bytes first = channel->withLink([](PairingLink& l) { return l.startPairing(); });
        transport.beginEnrolment(channel);
        mac->sendIgnoringCompletion(first);
    }

    // A whole first pairing, up to the encrypted phase.
    void enrol() {
        startEnrolment();
        exchange();   // XX1 -> XX2 -> XX3
        exchange();   // XX3 -> reveal: code
        transport.confirmCode(*mac);
        // The pairing needs this local confirmation and the Mac's confirm record, which the loop
        // below delivers. Only then does the responder ask for the key to be saved, and
        // pairingSaved makes the packet that takes the transport to encrypted.
        responder.confirmLocalCode();
        for (auto& p : packetsIn(drainWire())) responder.receive(monitorPacketCode(p.type), p.payload);
        auto done = onlyPacket(responder.pairingSaved());
        transport.handleHandshakePacket(0x51, done.payload, *mac);
    }
};

// Returned by value, so a test can close the window or add findInitiator before it builds its rig.
PairingLink::Config openResponder() {
    auto c = config(PairingLink::Role::responder, 2, "iMac");
    c.pairingWindowOpen = true;
    return c;
}

}  // namespace

TEST(SecureSessionTransportTest, PhaseRulesAreVisibleOnTheWire) {
    Rig rig(openResponder());
    EXPECT_EQ(rig.transport.phase(), Phase::waitHello);
    // waitHello: only the hello leaves; short packets and everything else are dropped.
    rig.transport.sendPacket(kHeartbeat, rig.sender());
    rig.transport.sendPacket(Bytes{0, 0, 0, 1}, rig.sender());
    rig.transport.sendPacket(kHello, rig.sender());
    EXPECT_EQ(rig.drainWire(), kHello);
    // The same code 0x11 is judged by phase: negotiate here, lateProfile during the handshake and
    // a violation once encrypted.
    EXPECT_EQ(rig.transport.classifyInbound(0x11), Class::negotiate);
    EXPECT_EQ(rig.transport.classifyInbound(0x30), Class::violation);

    // handshake: nothing from sendPacket reaches the wire, not even a hello.
    rig.startEnrolment();
    // The handshake message is taken off the wire and kept, so that the check for an empty wire
    // below sees only what sendPacket wrote. It is put back before the pairing goes on.
    const Bytes firstHandshake = rig.drainWire();
    EXPECT_EQ(onlyPacket(firstHandshake).type, MonitorPacketType::pairHandshake);
    rig.transport.sendPacket(kHello, rig.sender());
    rig.transport.sendPacket(kHeartbeat, rig.sender());
    EXPECT_TRUE(rig.drainWire().empty());
    EXPECT_EQ(rig.transport.classifyInbound(0x11), Class::lateProfile);
    EXPECT_EQ(rig.transport.classifyInbound(0x50), Class::pairing);
    // There are no lane keys yet, and the call fails rather than hand the datagram back unsealed
    // as the off phase does.
    EXPECT_EQ(errorOf([&] { rig.transport.sealDatagram(bytesOf("d")); }), NoiseErrorCode::invalidState);

    // Finish the pairing, then everything leaves sealed.
    rig.mac->sendIgnoringCompletion(firstHandshake);
    // The first round brings the second message and makes the transport write the third; the next
    // round brings the reveal, from which the code can be shown.
    rig.exchange();
    rig.exchange();
    // The expected text comes from the responder's own sas, so this also shows that both ends
    // reached the same code.
    EXPECT_EQ(rig.transport.enrolmentStatus(), SecureEnrolmentStatus::code(formatPairingCode(*rig.responder.sas)));
    rig.transport.confirmCode(*rig.mac);
    EXPECT_EQ(rig.transport.enrolmentStatus(), SecureEnrolmentStatus::confirmed(formatPairingCode(*rig.responder.sas)));
    // Nothing happens yet, because the Mac's confirm record is still on the wire. When it arrives
    // in the loop below, the second condition is met and the event is savePin.
    EXPECT_EQ(rig.responder.confirmLocalCode(), Event::none);
    for (auto& p : packetsIn(rig.drainWire())) {
        EXPECT_EQ(rig.responder.receive(monitorPacketCode(p.type), p.payload).event, Event::savePin);
    }
    auto done = onlyPacket(rig.responder.pairingSaved());
    EXPECT_EQ(rig.transport.handleHandshakePacket(0x51, done.payload, *rig.mac).event, Event::established);
    EXPECT_EQ(rig.transport.phase(), Phase::encrypted);
    EXPECT_EQ(rig.transport.enrolmentStatus(), SecureEnrolmentStatus::established());
    // The name and static key come from the responder's configuration: they are what the other end
    // presented in the handshake.
    auto peer = rig.transport.enrolledPeer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->name, "iMac");
    EXPECT_EQ(peer->staticKey, fixedKey(2).publicKey);

    rig.transport.sendPacket(kHeartbeat, rig.sender());
    auto wire = packetsIn(rig.drainWire());
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].type, MonitorPacketType::pairRecord);
    // What comes out is the whole heartbeat packet with its header, since the record wraps the
    // framed bytes and not just the payload.
    EXPECT_EQ(rig.responder.receive(0x51, wire[0].payload).data, kHeartbeat);
    EXPECT_EQ(rig.transport.classifyInbound(0x51), Class::pairing);
    EXPECT_EQ(rig.transport.classifyInbound(0x11), Class::violation);
    // An established pairing can no longer be cancelled, and the call says so by returning false.
    EXPECT_FALSE(rig.transport.cancelPairing(0, *rig.mac));

    // A rawFrame in encrypted closes the transport.
    EXPECT_EQ(errorOf([&] {
                  rig.transport.sendPacket(makeMonitorPacket(MonitorPacketType::rawFrame, Bytes(8, 0)), rig.sender());
              }),
              NoiseErrorCode::protocolViolation);
    EXPECT_TRUE(rig.transport.isClosed());
    // The refused frame was stopped before the write, so neither it nor any part of it is on the
    // wire.
    EXPECT_TRUE(rig.drainWire().empty());
    EXPECT_EQ(errorOf([&] { rig.transport.sendPacket(kHeartbeat, rig.sender()); }), NoiseErrorCode::invalidState);
    // After the close the lane keys are gone.
    EXPECT_EQ(errorOf([&] { rig.transport.sealDatagram(bytesOf("d")); }), NoiseErrorCode::invalidState);
}

TEST(SecureSessionTransportTest, DatagramsSealWithCountersAndRefuseReplays) {
    Rig rig(openResponder());
    rig.enrol();
    ASSERT_EQ(rig.transport.phase(), Phase::encrypted);
    const auto suite = NoiseCipherSuite::chachaPoly;
    for (uint64_t expected = 0; expected < 3; ++expected) {
        const Bytes record = rig.transport.sealDatagram(bytesOf("cursor"));
        // The counter starts at offset 8 of the record. It counts from 0 and rises by one with
        // each datagram sealed.
        EXPECT_EQ(readBigEndianUInt64(record, 8), expected);
        // A new window for each record keeps replay rules out of this check, which is about the
        // key and the counter.
        SecureLane::ReplayWindow w;
        EXPECT_EQ(SecureLane::open(record, *rig.responder.laneReceiveKey, suite, w), bytesOf("cursor"));
    }
    // A failed seal does not use up a counter.
    EXPECT_EQ(errorOf([&] { rig.transport.sealDatagram(Bytes(65, 1)); }), NoiseErrorCode::invalidSize);
    // Counters 0 to 2 were used in the loop, and the refused 65-byte datagram took none, so this
    // one gets 3.
    EXPECT_EQ(readBigEndianUInt64(rig.transport.sealDatagram(bytesOf("x")), 8), 3u);

    // Opening the receiver's records: replay and flipped tags are refused.
    const Bytes r0 = SecureLane::seal(bytesOf("a"), *rig.responder.laneSendKey, 0, suite);
    const Bytes r70 = SecureLane::seal(bytesOf("b"), *rig.responder.laneSendKey, 70, suite);
    const Bytes r5 = SecureLane::seal(bytesOf("c"), *rig.responder.laneSendKey, 5, suite);
    EXPECT_EQ(rig.transport.openDatagram(r0), bytesOf("a"));
    EXPECT_EQ(errorOf([&] { rig.transport.openDatagram(r0); }), NoiseErrorCode::protocolViolation);
    Bytes flipped = r70;
    // With one byte of content the record is 33 bytes long: 16 of header, 1 of content, then the
    // tag. Byte 20 lies in the tag. The failed open must not mark 70 as seen, or the good r70
    // would be refused next.
    flipped[20] ^= 1;
    EXPECT_EQ(errorOf([&] { rig.transport.openDatagram(flipped); }), NoiseErrorCode::authenticationFailed);
    EXPECT_EQ(rig.transport.openDatagram(r70), bytesOf("b"));
    EXPECT_EQ(errorOf([&] { rig.transport.openDatagram(r5); }), NoiseErrorCode::protocolViolation);  // 65 behind
}

TEST(SecureSessionTransportTest, OffAndPlainPassEverythingUnchanged) {
    SecureSessionTransport off(false);
    EXPECT_EQ(off.phase(), Phase::off);
    Bytes wire;
    // The function only gets a view, so the bytes are copied out during the call.
    off.sendPacket(kHeartbeat, [&](ByteView b) { wire.assign(b.begin(), b.end()); });
    EXPECT_EQ(wire, kHeartbeat);
    EXPECT_EQ(off.sealDatagram(bytesOf("d")), bytesOf("d"));
    EXPECT_EQ(off.openDatagram(bytesOf("d")), bytesOf("d"));
    EXPECT_EQ(errorOf([&] { off.enterPlain(); }), NoiseErrorCode::invalidState);

    SecureSessionTransport plain(true);
    // While the transport still waits for the hello, it has not settled on plain or sealed, so a
    // datagram is refused. After enterPlain, even 0x51 is passed through as ordinary traffic.
    EXPECT_EQ(errorOf([&] { plain.openDatagram(bytesOf("d")); }), NoiseErrorCode::invalidState);
    plain.enterPlain();
    EXPECT_EQ(plain.classifyInbound(0x51), Class::pass);
    EXPECT_EQ(plain.enrolmentStatus(), SecureEnrolmentStatus::notEnrolling());
    auto channel = SecureChannel::make(config(PairingLink::Role::initiator, 1));
    // Plain is final in this direction: a handshake can't be started from it.
    EXPECT_EQ(errorOf([&] { plain.beginHandshake(channel); }), NoiseErrorCode::invalidState);
}

TEST(SecureSessionTransportTest, PairingEndsAreRecorded) {
    // A code during a reconnection (not enrolling) is a failure.
    {
        Rig rig(openResponder());
        auto channel = SecureChannel::make(config(PairingLink::Role::initiator, 1, "Mac"));
        rig.mac->sendIgnoringCompletion(channel->withLink([](PairingLink& l) { return l.startPairing(); }));
        // The link runs a first pairing, but the transport is told it is a plain handshake. The
        // code that turns up in the second round is therefore an error, while the first round
        // still goes through.
        rig.transport.beginHandshake(channel);
        rig.exchange();
        EXPECT_EQ(errorOf([&] { rig.exchange(); }), NoiseErrorCode::authenticationFailed);
        ASSERT_TRUE(rig.transport.end());
        // The recorded event is what the link reported, Event::code, and not a general failure.
        // The end can still be read after the close, although the channel has been let go.
        EXPECT_EQ(rig.transport.end()->event, Event::code);
        EXPECT_TRUE(rig.transport.isClosed());
        EXPECT_FALSE(rig.transport.channel());
    }
    {
        auto rc = openResponder();
        // With the window closed, the responder answers the first message with a reject, and
        // exchange throws when that reaches the transport.
        rc.pairingWindowOpen = false;
        Rig rig(std::move(rc));
        rig.startEnrolment();
        EXPECT_EQ(errorOf([&] { rig.exchange(); }), NoiseErrorCode::authenticationFailed);
        // A reject from the receiver: reason and the receiver's key id recorded.
        ASSERT_TRUE(rig.transport.end());
        const SecureSessionEnd end = *rig.transport.end();
        // The end is rebuilt without its key id, so the comparison covers the four fixed fields;
        // the id is checked by itself below.
        EXPECT_EQ((SecureSessionEnd{end.event, end.rejectReason, end.cancelReason, end.cancelledLocally}),
                  (SecureSessionEnd{Event::rejected, 3, std::nullopt, false}));
        ASSERT_TRUE(end.rejectKeyID);
        EXPECT_FALSE(end.rejectKeyID->empty());
        EXPECT_EQ(rig.transport.enrolmentStatus(), SecureEnrolmentStatus::ended());
        EXPECT_EQ(errorOf([&] { rig.transport.handleHandshakePacket(0x50, Bytes{2, 2}, *rig.mac); }),
                  NoiseErrorCode::protocolViolation);
    }
    // A non-pairing packet during the handshake closes the transport: no fall back to the clear.
    {
        Rig rig(openResponder());
        rig.startEnrolment();
        EXPECT_EQ(rig.transport.classifyInbound(0x30), Class::violation);
        EXPECT_EQ(errorOf([&] { rig.transport.handleHandshakePacket(0x30, Bytes{}, *rig.mac); }),
                  NoiseErrorCode::protocolViolation);
        rig.transport.close();
        EXPECT_EQ(errorOf([&] { rig.transport.sendPacket(kHello, rig.sender()); }), NoiseErrorCode::invalidState);
        EXPECT_TRUE(rig.drainWire().size() > 0);  // only the first handshake message went out
        // Closing does not change the phase. Code that wants to know whether the transport can
        // still be used has to ask isClosed.
        EXPECT_EQ(rig.transport.phase(), Phase::handshake);
    }
    // A local cancel while the code shows: the cancel record goes out with reason r + 1.
    {
        Rig rig(openResponder());
        rig.startEnrolment();
        rig.exchange();
        rig.exchange();
        // A transport that has not begun a pairing has no code to confirm, so this separate one
        // refuses.
        EXPECT_EQ(errorOf([&] { SecureSessionTransport(true).confirmCode(*rig.mac); }), NoiseErrorCode::invalidState);
        // The argument 4 goes out as reason 5. The local end and the responder's cancelReason both
        // hold the 5.
        EXPECT_TRUE(rig.transport.cancelPairing(4, *rig.mac));
        EXPECT_EQ(rig.transport.end(), (SecureSessionEnd{Event::cancelled, std::nullopt, 5, true}));
        auto wire = packetsIn(rig.drainWire());
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(rig.responder.receive(0x51, wire[0].payload).event, Event::cancelled);
        EXPECT_EQ(rig.responder.cancelReason, 5);
        // The pairing has already ended, so a second cancel returns false.
        EXPECT_FALSE(rig.transport.cancelPairing(4, *rig.mac));
    }
}

TEST(SecureSessionTransportTest, ReconnectionOverTheTransport) {
    const Bytes macKey = fixedKey(1).publicKey;
    auto rc = openResponder();
    // The lambda holds macKey by reference, which works because macKey is declared before the rig
    // and outlives it. An unknown id gives an empty optional.
    rc.findInitiator = [&](const Bytes& id) -> std::optional<Bytes> {
        return id == pairingKeyID(macKey) ? std::optional<Bytes>(macKey) : std::nullopt;
    };
    Rig rig(std::move(rc));
    auto channel = SecureChannel::make(config(PairingLink::Role::initiator, 1));
    const Bytes first = channel->withLink([](PairingLink& l) { return l.startReconnect(fixedKey(2).publicKey); });
    rig.transport.beginHandshake(channel);
    rig.mac->sendIgnoringCompletion(first);
    // One round trip is enough for a reconnection: the reply to the first message already
    // establishes the link.
    auto r = rig.exchange();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->event, Event::established);
    EXPECT_EQ(rig.transport.phase(), Phase::encrypted);
    // Enrolment status and peer belong to beginEnrolment. A reconnection through beginHandshake
    // reaches the encrypted phase without setting either.
    EXPECT_EQ(rig.transport.enrolmentStatus(), SecureEnrolmentStatus::notEnrolling());
    EXPECT_FALSE(rig.transport.enrolledPeer());
}

TEST(SecureSessionTest, ReassemblesInnerPackets) {
    SecureSession session(false);
    const Bytes a = makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("one"));
    const Bytes b = makeMonitorPacket(MonitorPacketType::volume, bytesOf("two"));
    const Bytes c = makeMonitorPacket(MonitorPacketType::teardown, bytesOf("three"));
    Bytes all;
    for (const auto* p : {&a, &b, &c, &a}) all.insert(all.end(), p->begin(), p->end());
    // The cut falls one byte into the fourth packet. The first call must return the three whole
    // packets and keep that single byte for the next call to complete.
    const std::size_t cut = a.size() + b.size() + c.size() + 1;
    EXPECT_TRUE(session.receiveInner(Bytes{}).empty());
    EXPECT_TRUE(session.receiveInner(std::nullopt).empty());
    auto first = session.receiveInner(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2], (SecureSessionPacket{MonitorPacketType::teardown, bytesOf("three")}));
    EXPECT_EQ(session.bufferedInnerBytes(), 1u);
    auto rest = session.receiveInner(Bytes(all.begin() + static_cast<std::ptrdiff_t>(cut), all.end()));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].payload, bytesOf("one"));

    // These three kinds may not travel inside the encrypted stream. Each is tried on a new
    // session, so no result depends on an earlier refusal.
    for (auto refused : {MonitorPacketType::pairRecord, MonitorPacketType::pairHandshake, MonitorPacketType::rawFrame}) {
        SecureSession s(true);
        EXPECT_EQ(errorOf([&] { s.receiveInner(makeMonitorPacket(refused, Bytes{1})); }), NoiseErrorCode::protocolViolation);
    }
    SecureSession unknown(true);
    // A length of 1 covers just the kind byte, so the packet is complete and is refused for its
    // kind, not held back as unfinished.
    Bytes unknownKind{0, 0, 0, 1, 0x14};
    EXPECT_EQ(errorOf([&] { unknown.receiveInner(unknownKind); }), NoiseErrorCode::protocolViolation);
    SecureSession cleared(true);
    // Two bytes are not even a whole length field, so they stay buffered until clearInner drops
    // them.
    cleared.receiveInner(Bytes{0, 0});
    cleared.clearInner();
    EXPECT_EQ(cleared.bufferedInnerBytes(), 0u);
}

namespace {
// A connection whose sends complete at once, on the caller's thread, and which
// notes whether the transport's lock was held while it was written to.
class ImmediateConnection final : public StreamConnection {
public:
    // Only a reference is kept, so the transport must outlive the connection and the probe's
    // thread.
    explicit ImmediateConnection(SecureSessionTransport& transport) : transport_(transport) {}
    void setStateUpdateHandler(StateUpdateHandler) override {}
    StateUpdateHandler stateUpdateHandler() const override { return {}; }
    void start(std::shared_ptr<DispatchQueue>) override {}
    void cancel() override {}
    void receive(std::size_t, std::size_t, ReceiveCompletion) override {}
    using StreamConnection::send;
    void send(std::optional<Bytes> content, ContentContext, bool, SendCompletion completion) override {
        if (content) written.push_back(*content);
        // Another thread asks the transport something; it must wait for the
        // write to end. Only on the first write: a second probe could not be
        // replaced while the lock is held.
        if (!probe.valid()) {
            probe = std::async(std::launch::async, [this] { return transport_.phase(); });
            // phase() needs the transport's lock. If the answer is still missing after 100 ms, the
            // lock counts as held during the write; an answer in time means it was free.
            lockHeldDuringWrite = probe.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
        }
        completion.complete(std::nullopt);
    }
    std::vector<Bytes> written;
    bool lockHeldDuringWrite = false;
    // The destructor of a future from std::async waits for its task, so the probe can't go on
    // running after the connection is destroyed.
    std::future<SecureSessionPhase> probe;

private:
    SecureSessionTransport& transport_;
};
}  // namespace

TEST(SecureSessionTransportTest, WritesUnderItsLockThroughAConnectionThatCompletesAtOnce) {
    SecureSessionTransport transport(true);
    ImmediateConnection connection(transport);
    auto rc = openResponder();
    rc.findInitiator = [](const Bytes&) { return std::optional<Bytes>(fixedKey(1).publicKey); };
    PairingLink responder(rc);
    auto channel = SecureChannel::make(config(PairingLink::Role::initiator, 1));
    const Bytes first = channel->withLink([](PairingLink& l) { return l.startReconnect(fixedKey(2).publicKey); });
    // The first message goes straight to the responder and not through the connection, so written
    // would show only what the transport itself sends.
    transport.beginHandshake(channel);
    auto reply = onlyPacket(*deliver(responder, first).reply);
    // A KK reply needs no answer: nothing is written.
    EXPECT_EQ(transport.handleHandshakePacket(0x50, reply.payload, connection).event, Event::established);
    EXPECT_TRUE(connection.written.empty());

    SecureSessionTransport enrolling(true);
    ImmediateConnection wire(enrolling);
    PairingLink receiver(openResponder());
    auto xx = SecureChannel::make(config(PairingLink::Role::initiator, 1));
    const Bytes hello = xx->withLink([](PairingLink& l) { return l.startPairing(); });
    enrolling.beginEnrolment(xx);
    auto answer = onlyPacket(*deliver(receiver, hello).reply);
    EXPECT_EQ(enrolling.handleHandshakePacket(0x50, answer.payload, wire).event, Event::none);
    ASSERT_EQ(wire.written.size(), 1u);  // the third handshake message, written at once
    EXPECT_TRUE(wire.lockHeldDuringWrite);
    // get waits for the probe to finish, which it can do now that the lock is free. The phase is
    // still handshake, because the third message alone does not complete the pairing.
    EXPECT_EQ(wire.probe.get(), Phase::handshake);  // answered once the write was over
}
