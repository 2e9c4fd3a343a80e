// Walks the pairing link's transition table: every row is reached by a real
// exchange between an initiator and a responder, every change of state the
// exchange makes is a row, and every inbound packet that fails (cut short by
// one byte, or arriving when no random bytes can be drawn) leaves the link as
// it was, field for field.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <tuple>
#include <type_traits>

#include "pairing/SecureChannel.hpp"
#include "tests/pairing/PairingFixtures.hpp"

using namespace tarnwick;
using namespace tarnwick::pairingtest;
using Role = PairingLink::Role;
using State = PairingLink::State;
using Input = PairingLink::Input;

// Secrets and everything that holds them copy only by name.
static_assert(!std::is_copy_constructible_v<NoiseKeyPair>);
static_assert(!std::is_copy_constructible_v<NoiseCipherState>);
static_assert(!std::is_copy_constructible_v<NoiseSymmetricState>);
static_assert(!std::is_copy_constructible_v<NoiseHandshakeState>);
static_assert(!std::is_copy_constructible_v<NoiseTransport>);
static_assert(!std::is_copy_constructible_v<PairingLink>);
static_assert(!std::is_copy_assignable_v<PairingLink>);
// Moving has to stay possible, so that a link can change hands by value without a clone of its
// secrets.
static_assert(std::is_move_constructible_v<PairingLink>);

namespace {

// Copies the bytes out, so that a snapshot can be compared with == and does not change with the
// link. An absent secret stays distinct from an empty one.
std::optional<Bytes> bytesOfSecret(const std::optional<SecretBytes>& secret) {
    if (!secret) return std::nullopt;
    return Bytes(secret->view().begin(), secret->view().end());
}

Bytes bytesOfSecret(const SecretBytes& secret) { return Bytes(secret.view().begin(), secret.view().end()); }

// One cipher state in a form that can be copied and compared. The nonce counts as much as the key:
// if a failed packet moved it, the two sides would be out of step.
struct CipherView {
    std::optional<Bytes> key;
    uint64_t nonce = 0;
    bool operator==(const CipherView&) const = default;
};

CipherView viewOf(const NoiseCipherState& c) { return {bytesOfSecret(c.key), c.nonce}; }

// Every field of a link that a step may change, secrets included (copied out
// for the comparison only).
struct Snapshot {
    State state = State::idle;
    bool pairingWindowOpen = false;
    bool hasIdentity = false;
    std::optional<Bytes> nonce, commitment, handshakeHash, remoteStatic, laneSendKey, laneReceiveKey;
    Bytes remoteNameBytes;
    std::optional<uint32_t> sas;
    std::optional<uint8_t> rejectReason, cancelReason;
    std::optional<Bytes> rejectKeyID;
    bool cancelledLocally = false, localConfirmed = false, peerConfirmed = false;
    std::optional<NoiseErrorCode> error;
    // The handshake.
    bool hasHandshake = false;
    int messageIndex = 0;
    bool handshakeComplete = false, handshakeFailed = false;
    Bytes h, ck;
    CipherView handshakeCipher;
    std::optional<Bytes> handshakeRemoteStatic, remoteEphemeral, ephemeralPrivate;
    // The transport.
    bool hasTransport = false;
    CipherView send, receive;
    // In the order in which snapshotOf fills them: messages and bytes sent, messages and bytes
    // received, then the rekeys of both directions.
    std::array<uint64_t, 6> counts{};
    // A field added above joins the comparison by itself, but snapshotOf must fill it too; left at
    // its default, it would be equal in both snapshots and hide a change.
    bool operator==(const Snapshot&) const = default;
};

// Parts the link does not have keep their defaults, and the has... flags tell a missing part from
// one that is present with zero values.
Snapshot snapshotOf(const PairingLink& l) {
    Snapshot s;
    s.state = l.state;
    s.pairingWindowOpen = l.pairingWindowOpen;
    s.hasIdentity = l.identity.has_value();
    s.nonce = bytesOfSecret(l.nonce);
    s.commitment = l.commitment;
    s.handshakeHash = l.handshakeHash;
    s.remoteStatic = l.remoteStatic;
    s.laneSendKey = bytesOfSecret(l.laneSendKey);
    s.laneReceiveKey = bytesOfSecret(l.laneReceiveKey);
    s.remoteNameBytes = l.remoteNameBytes;
    s.sas = l.sas;
    s.rejectReason = l.rejectReason;
    s.cancelReason = l.cancelReason;
    s.rejectKeyID = l.rejectKeyID;
    s.cancelledLocally = l.cancelledLocally;
    s.localConfirmed = l.localConfirmed;
    s.peerConfirmed = l.peerConfirmed;
    // Two errors count as equal when their codes are; nothing else of the error is compared.
    if (l.error) s.error = l.error->code();
    if (const auto& hs = l.handshake) {
        s.hasHandshake = true;
        s.messageIndex = hs->messageIndex;
        s.handshakeComplete = hs->isComplete;
        s.handshakeFailed = hs->failed;
        s.h = hs->symmetric.h;
        s.ck = bytesOfSecret(hs->symmetric.ck);
        s.handshakeCipher = viewOf(hs->symmetric.cipher);
        s.handshakeRemoteStatic = hs->remoteStatic;
        s.remoteEphemeral = hs->remoteEphemeral;
        if (hs->e) s.ephemeralPrivate = bytesOfSecret(hs->e->privateKey);
    }
    if (const auto& t = l.transport) {
        s.hasTransport = true;
        s.send = viewOf(t->send);
        s.receive = viewOf(t->receive);
        s.counts = {t->sendMessages, t->sendBytes, t->receiveMessages, t->receiveBytes, t->sendRekeys, t->receiveRekeys};
    }
    return s;
}

enum class Side { initiator, responder };

// With the window open and seed 1 known, this one configuration serves both the first pairings and
// the reconnection.
PairingLink::Config responderConfigKnowingTheMac() {
    auto c = config(Role::responder, 2, "iMac");
    c.pairingWindowOpen = true;
    c.findInitiator = [](const Bytes& id) -> std::optional<Bytes> {
        // Made inside the lambda, which therefore captures nothing that could go out of scope
        // before the link.
        const Bytes known = fixedKey(1).publicKey;
        if (id == pairingKeyID(known)) return known;
        return std::nullopt;
    };
    return c;
}

// Two links with one slot for each direction. A slot holds a single packet, which stays after
// delivery until the next one overwrites it, so an exchange must take a packet before the same
// sender produces another.
struct Rig {
    PairingLink initiator{config(Role::initiator, 1, "Mac")};
    PairingLink responder{responderConfigKnowingTheMac()};
    Bytes toInitiator, toResponder;  // the framed packet each side receives next

    PairingLink& link(Side side) { return side == Side::initiator ? initiator : responder; }
    Bytes& pendingFor(Side side) { return side == Side::initiator ? toInitiator : toResponder; }
};

Side otherSide(Side side) { return side == Side::initiator ? Side::responder : Side::initiator; }

// One step of an exchange: a local call that may produce a packet for the
// other side, or the delivery of the packet waiting for `side`.
struct Move {
    Side side;
    std::optional<Input> input;  // none: a step that is not a transition (sending stream bytes)
    bool inbound = false;
    // Returns the framed packet for the other side, or nothing when the call sends none.
    std::function<std::optional<Bytes>(PairingLink&)> act;  // local calls only
};

Move local(Side side, std::optional<Input> input, std::function<std::optional<Bytes>(PairingLink&)> act) {
    return Move{side, input, false, std::move(act)};
}
// Names no packet: the one to deliver is whatever lies in the slot of `side` when the move is
// performed.
Move take(Side side, Input input) { return Move{side, input, true, {}}; }

// Carries out one move and puts the packet it yields, be it a reply or the result of a local call,
// in the other side's slot. A failed ASSERT leaves only this function, so the caller's loop goes
// on.
void perform(Rig& rig, const Move& move) {
    PairingLink& link = rig.link(move.side);
    std::optional<Bytes> out;
    if (move.inbound) {
        auto result = deliver(link, rig.pendingFor(move.side));
        ASSERT_NE(result.event, PairingLink::Event::failed) << toString(link.state);
        out = result.reply;
    } else {
        out = move.act(link);
    }
    if (out) rig.pendingFor(otherSide(move.side)) = *out;
}

// The packet waiting for `side`, one byte short: every step's reading of it
// throws (a short ephemeral key, or a tag that no longer verifies).
void expectCutPacketLeavesLinkAlone(Rig& rig, Side side) {
    PairingLink& link = rig.link(side);
    const auto packet = onlyPacket(rig.pendingFor(side));
    // The cut is made in the payload and not in the frame, because a short frame would already
    // fail in onlyPacket and not reach the link.
    const Bytes cut(packet.payload.begin(), packet.payload.end() - 1);
    const Snapshot before = snapshotOf(link);
    // The code is not compared, as it differs from step to step; errorOf itself adds a failure
    // when nothing is thrown.
    errorOf([&] { link.receive(monitorPacketCode(packet.type), cut); });
    EXPECT_EQ(snapshotOf(link), before) << "a failed packet changed the link in " << toString(before.state);
}

using Row = std::tuple<State, Input, State>;

// The sealed record the peer would send next, made with the link's own receive key.
Bytes recordFromPeer(const PairingLink& link, ByteView plaintext) {
    // Both ends of one direction share key and nonce, so a clone of the link's receive cipher,
    // used for sending, seals exactly the record the link can open next. The link must have a
    // transport. The other cipher stays empty because this peer only encrypts.
    NoiseTransport peer{link.transport->receive.clone(), NoiseCipherState(), {}};
    return peer.encrypt(plaintext);
}

// The ways out of the link's present state, each tried on a clone.
void tryEndings(const PairingLink& link, std::set<Row>& visited) {
    const State from = link.state;
    // Tries one ending on a clone, so the exchange can go on with the real link. States without
    // such a row are passed over silently; the comparison with the whole table at the end of the
    // test shows whether an ending was missed.
    auto reached = [&](Input input, auto&& apply) {
        if (!PairingLink::allows(from, input, State::closed)) return;
        PairingLink copy = link.clone();
        apply(copy);
        EXPECT_EQ(copy.state, State::closed) << toString(from);
        visited.insert({from, input, State::closed});
    };
    // The links are set to version 2, so a payload that starts with 9 is unfit whichever message
    // is awaited.
    reached(Input::refusal, [](PairingLink& l) {
        EXPECT_EQ(l.receive(kHandshake, Bytes{9, 9}).event, PairingLink::Event::failed);
    });
    reached(Input::legacy, [](PairingLink& l) {
        EXPECT_EQ(l.receive(monitorPacketCode(MonitorPacketType::displayProfile), bytesOf("{}")).event,
                  PairingLink::Event::legacy);
    });
    // Version 2, type 6, reason 3 and eight bytes of key id: the 11 bytes of a reject.
    reached(Input::reject, [](PairingLink& l) {
        EXPECT_EQ(l.receive(kHandshake, Bytes{2, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0}).event, PairingLink::Event::rejected);
    });
    reached(Input::cancelRecord, [](PairingLink& l) {
        // The record has to be sealed with the link's own keys, so this runs only in states where
        // the table allows a cancel record.
        const Bytes record = recordFromPeer(l, pairingInnerPacket(PairingInnerKind::cancel, Bytes{7}));
        EXPECT_EQ(l.receive(kRecord, record).event, PairingLink::Event::cancelled);
        EXPECT_EQ(l.cancelReason, 7);
    });
    reached(Input::cancel, [](PairingLink& l) { l.cancel(2); });
    // The reverse check: where the table has no cancel row, the call must throw and leave the
    // state alone. Closed links are not tried.
    if (!PairingLink::allows(from, Input::cancel, State::closed) && from != State::closed) {
        PairingLink copy = link.clone();
        EXPECT_EQ(errorOf([&] { copy.cancel(2); }), NoiseErrorCode::invalidState);
        EXPECT_EQ(copy.state, from);
    }
}

// The part both first pairings share: three XX messages and the reveal, after which both sides
// have the code. Each take() reads what the step before it left in the slot, so the order cannot
// change.
const Move kFirstSteps[] = {
    local(Side::initiator, Input::startPairing, [](PairingLink& l) { return l.startPairing(); }),
    take(Side::responder, Input::xx1),
    take(Side::initiator, Input::xx2),
    take(Side::responder, Input::xx3),
    take(Side::initiator, Input::reveal),
};

// Sealing is no transition and has no input; the deliveries are, from established to established.
// One record each way uses both ciphers of both transports.
const Move kSealedStream[] = {
    local(Side::initiator, std::nullopt, [](PairingLink& l) { return l.sealStream(bytesOf("to the receiver")); }),
    take(Side::responder, Input::stream),
    local(Side::responder, std::nullopt, [](PairingLink& l) { return l.sealStream(bytesOf("to the Mac")); }),
    take(Side::initiator, Input::stream),
};

// Copies the moves, so the result does not depend on the arrays behind the spans.
std::vector<Move> exchange(std::initializer_list<std::span<const Move>> parts) {
    std::vector<Move> out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

TEST(PairingLinkTransitionsTest, EveryRowIsWalkedAndFailedPacketsChangeNothing) {
    // The responder needs its own user's confirmation and the peer's, in either order, and the two
    // orders walk different rows. Here confirmLocalCode stays in responderWaitConfirm and confirm
    // leads to responderWaitSave; in peerFirst the two inputs change places.
    const Move localUserFirst[] = {
        local(Side::responder, Input::confirmLocalCode, [](PairingLink& l) { l.confirmLocalCode(); return std::nullopt; }),
        local(Side::initiator, Input::confirmCode, [](PairingLink& l) { return l.confirmCode(); }),
        take(Side::responder, Input::confirm),
        local(Side::responder, Input::pairingSaved, [](PairingLink& l) { return l.pairingSaved(); }),
        take(Side::initiator, Input::done),
    };
    const Move peerFirst[] = {
        local(Side::initiator, Input::confirmCode, [](PairingLink& l) { return l.confirmCode(); }),
        take(Side::responder, Input::confirm),
        local(Side::responder, Input::confirmLocalCode, [](PairingLink& l) { l.confirmLocalCode(); return std::nullopt; }),
        local(Side::responder, Input::pairingSaved, [](PairingLink& l) { return l.pairingSaved(); }),
        take(Side::initiator, Input::done),
    };
    // No code and nothing to confirm: two packets establish both sides.
    const Move reconnection[] = {
        local(Side::initiator, Input::startReconnect,
              [](PairingLink& l) { return l.startReconnect(fixedKey(2).publicKey); }),
        take(Side::responder, Input::kk1),
        take(Side::initiator, Input::kk2),
    };
    const std::vector<std::vector<Move>> exchanges = {
        exchange({kFirstSteps, localUserFirst, kSealedStream}),
        exchange({kFirstSteps, peerFirst, kSealedStream}),
        exchange({reconnection, kSealedStream}),
    };

    // Gathered over all exchanges, since none covers the table alone: a first pairing has no
    // startReconnect row and a reconnection no reveal.
    std::set<Row> visited;
    for (std::size_t e = 0; e < exchanges.size(); ++e) {
        SCOPED_TRACE("exchange " + std::to_string(e));
        // Each exchange needs new links, because the last one left its own established.
        Rig rig;
        for (const Move& move : exchanges[e]) {
            PairingLink& link = rig.link(move.side);
            // Both sides are tried before each move, as a step may have changed either of them.
            tryEndings(rig.initiator, visited);
            tryEndings(rig.responder, visited);
            // Must be read before perform(), which moves the link on.
            const State from = link.state;
            // The cut packet goes first and the whole one then goes to the same link, so the step
            // also shows that the failure left the link able to continue.
            if (move.inbound) expectCutPacketLeavesLinkAlone(rig, move.side);
            perform(rig, move);
            if (!move.input) continue;
            // Checks that what the link did is in the table; the loop at the end checks that what
            // is in the table was done.
            EXPECT_TRUE(PairingLink::allows(from, *move.input, link.state))
                << toString(from) << " -> " << toString(link.state);
            visited.insert({from, *move.input, link.state});
        }
        // Inside the loop the endings are tried only before a move, so the states after the last
        // move need their own turn.
        tryEndings(rig.initiator, visited);
        tryEndings(rig.responder, visited);
        EXPECT_EQ(rig.initiator.state, State::established);
        EXPECT_EQ(rig.responder.state, State::established);
    }

    for (const auto& t : PairingLink::transitions()) {
        EXPECT_TRUE(visited.count({t.from, t.input, t.to}))
            << "row never walked: " << toString(t.from) << " --" << static_cast<int>(t.input) << "--> "
            << toString(t.to);
    }
    // All rows were found in the set, so equal sizes mean that it holds nothing beyond the table
    // and that the table lists no row twice.
    EXPECT_EQ(visited.size(), PairingLink::transitions().size());
}

TEST(PairingLinkTransitionsTest, NoRandomBytesLeavesTheLinkAsItWas) {
    // A source that gives `good` draws and then fails.
    auto failingAfter = [](int good) {
        // The count sits behind a shared pointer, so that copies of the source made on the way
        // into a link use up one common budget.
        auto left = std::make_shared<int>(good);
        return NoiseRandomSource([left](std::size_t count) {
            // Counts calls and not bytes. With good = 1 the first call sees 1 and passes; the
            // second sees 0 and throws.
            if ((*left)-- <= 0) throw std::runtime_error("no entropy");
            return systemRandomBytes(count);
        });
    };
    // The responder draws its nonce for XX1 first of all.
    {
        auto rc = responderConfigKnowingTheMac();
        rc.random = failingAfter(0);
        PairingLink responder(rc);
        PairingLink initiator(config(Role::initiator, 1));
        const Bytes first = initiator.startPairing();
        const Snapshot before = snapshotOf(responder);
        // The source throws a runtime_error, and the link turns it into a NoiseError with its own
        // code.
        EXPECT_EQ(errorOf([&] { deliver(responder, first); }), NoiseErrorCode::randomFailure);
        EXPECT_EQ(snapshotOf(responder), before);
        // Also part of the snapshot, but worth its own line: a failed draw must not use up the
        // window.
        EXPECT_TRUE(responder.pairingWindowOpen);
    }
    // The initiator draws its ephemeral key at the start and its nonce after
    // reading XX2, before it writes XX3.
    {
        auto ic = config(Role::initiator, 1);
        // One draw covers the ephemeral key, so startPairing succeeds and the nonce is the first
        // to fail.
        ic.random = failingAfter(1);
        PairingLink initiator(ic);
        PairingLink responder(responderConfigKnowingTheMac());
        auto reply = deliver(responder, initiator.startPairing());
        ASSERT_TRUE(reply.reply);
        const Snapshot before = snapshotOf(initiator);
        EXPECT_EQ(errorOf([&] { deliver(initiator, *reply.reply); }), NoiseErrorCode::randomFailure);
        EXPECT_EQ(snapshotOf(initiator), before);
        // Only the XX1 it wrote is counted: the XX2 it had read when the draw failed has left no
        // mark on the handshake.
        EXPECT_EQ(initiator.handshake->messageIndex, 1);
    }
}
