#pragma once
// One side of the secure link between the Mac and a receiver: runs the Noise
// handshake over pairHandshake packets (XX with a six-digit code for a first
// pairing, KK against a pinned key for a reconnection), then seals the control
// stream into pairRecord packets. Its owner (SecureChannel) keeps it under a
// lock.
//
// Protocol state changes only on success: a step works on locals of the few
// fields it touches (a handshake Step, a fresh nonce, the finished transport
// and lane keys) and commits them together at its end, so an error thrown
// half-way leaves the link exactly as it was. The link itself is never copied
// per packet; it moves, and copies only through the named `clone`. Every change
// of `state` is one of the rows of `transitions()`.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pairing/NoiseHandshake.hpp"
#include "pairing/PairingMessages.hpp"

namespace tarnwick {

struct PairingLink {
    enum class Role { initiator, responder };

    enum class State : int {
        idle = 0,
        initiatorWaitKK2 = 1,
        initiatorWaitXX2 = 2,
        initiatorWaitReveal = 3,
        initiatorWaitUser = 4,
        initiatorWaitDone = 5,
        responderWaitFirst = 6,
        responderWaitXX3 = 7,
        responderWaitConfirm = 8,
        established = 9,
        closed = 10,
        responderWaitSave = 11,
    };

    enum class Event { none, code, established, data, rejected, legacy, cancelled, failed, savePin };

    // What moves a link from one state to another: an inbound packet (by its
    // meaning), a local call, or the end of the link.
    enum class Input {
        startPairing,      // local: the first XX message
        startReconnect,    // local: the first KK message
        xx1,               // inbound handshake messages
        xx2,
        xx3,
        kk1,
        kk2,
        reject,
        reveal,            // inbound records before the link is established
        confirm,
        done,
        cancelRecord,
        stream,            // an inbound record once established
        confirmCode,       // local: the initiator's user accepted the code
        confirmLocalCode,  // local: the responder's user accepted the code
        pairingSaved,      // local: the responder stored the pin
        cancel,            // local: cancel
        legacy,            // an ordinary packet where a handshake was expected
        refusal,           // a packet refused by the step (error recorded)
    };

    struct Transition {
        State from;
        Input input;
        State to;
    };
    // Every allowed change of state.
    static std::span<const Transition> transitions();
    static bool allows(State from, Input input, State to);

    using InitiatorLookup = std::function<std::optional<Bytes>(const Bytes& keyID)>;

    struct Config {
        Role role = Role::initiator;
        uint8_t wireVersion = 2;
        NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly;
        NoiseKeyPair identity;            // copied into the link by clone
        std::string localName;
        NoiseRekeyPolicy policy;
        NoiseRandomSource random = systemRandomBytes;
        bool pairingWindowOpen = false;   // responder only
        bool busy = false;                // responder only
        InitiatorLookup findInitiator;    // responder only; may be empty
        Bytes transcript;                 // 32 bytes
    };

    // What one inbound packet did.
    struct Result {
        Event event = Event::none;
        std::optional<Bytes> reply;
        std::optional<Bytes> data;
    };

    // Fields, in the order the design lists them.
    Role role = Role::initiator;
    std::optional<NoiseKeyPair> identity;
    Bytes identityPublicKey;
    Bytes localName;
    NoiseRekeyPolicy policy;
    NoiseRandomSource random;
    bool pairingWindowOpen = false;
    bool busy = false;
    InitiatorLookup findInitiator;
    Bytes prologue;
    uint8_t wireVersion = 2;
    NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly;
    std::optional<NoiseKeyPair> testEphemeral;
    bool fixedNonce = false;
    State state = State::idle;
    std::optional<NoiseHandshakeState> handshake;
    std::optional<NoiseTransport> transport;
    std::optional<SecretBytes> nonce;
    std::optional<Bytes> commitment;
    std::optional<Bytes> handshakeHash;
    std::optional<Bytes> remoteStatic;
    std::optional<SecretBytes> laneSendKey;
    std::optional<SecretBytes> laneReceiveKey;
    Bytes remoteNameBytes;
    std::optional<uint32_t> sas;
    std::optional<uint8_t> rejectReason;
    std::optional<Bytes> rejectKeyID;
    std::optional<uint8_t> cancelReason;
    bool cancelledLocally = false;
    bool localConfirmed = false;
    bool peerConfirmed = false;
    std::optional<NoiseError> error;

    PairingLink(const Config& config, std::optional<NoiseKeyPair> presetEphemeral = std::nullopt,
                std::optional<SecretBytes> presetNonce = std::nullopt);
    PairingLink(PairingLink&&) = default;
    PairingLink& operator=(PairingLink&&) = default;
    // The explicit copy, keys included (tests try a packet on a copy).
    PairingLink clone() const;

    // Initiator: the first packet of a first pairing / of a reconnection.
    Bytes startPairing();
    Bytes startReconnect(ByteView peerStaticKey);
    // One inbound packet. Handler refusals return `failed` with `error` set
    // and close the link; errors of the steps it calls (handshake, nonce,
    // record opening) are thrown and leave every field of the link as it was.
    Result receive(uint8_t kindCode, ByteView payload);
    // Initiator: the user accepted the code; returns the confirm record.
    Bytes confirmCode();
    // Responder: its own user confirmed the code. Returns savePin once the
    // initiator's confirm record has arrived too, else none.
    Event confirmLocalCode();
    // Responder: the pairing is stored; returns the done record and the link
    // is established.
    Bytes pairingSaved();
    // Returns the cancel record (in the states that have a transport) and closes.
    std::optional<Bytes> cancel(uint8_t reason);
    // The pairRecord packets carrying a run of whole framed control packets.
    Bytes sealStream(ByteView bytes);
    void close();

private:
    PairingLink() = default;

    // What a completed handshake leaves behind, made before it is committed.
    struct Finished {
        NoiseTransport transport;
        Bytes remoteStatic;
        Bytes handshakeHash;
        std::optional<SecretBytes> laneSendKey;
        std::optional<SecretBytes> laneReceiveKey;
    };

    NoiseHandshakeState newHandshake(NoiseHandshakeState::Pattern pattern, std::optional<Bytes> remoteKey) const;
    Bytes handshakePacket(PairingMessageType type, ByteView message, ByteView prefix = {}) const;
    Finished finish(const NoiseHandshakeState& state, const NoiseHandshakeState::Step& step) const;
    void commit(Finished&& finished);
    static Bytes sealRecord(NoiseTransport& transport, PairingInnerKind kind, ByteView body);
    Bytes sendRecord(PairingInnerKind kind, ByteView body);
    // A fresh nonce, or nothing when the nonce is fixed (tests).
    std::optional<SecretBytes> drawNonce() const;
    Bytes rejectPacket(PairingRejectReason reason) const;
    void moveTo(Input input, State to);
    Result fail(NoiseErrorCode code, std::optional<Bytes> reply = std::nullopt);
    void recordFailure(const std::exception_ptr& error);

    Result handleReply(ByteView payload);
    Result handleFirstMessage(ByteView payload);
    Result handleFinalMessage(ByteView payload);
    Result handleRecord(ByteView payload);
    Result handleStreamRecord(ByteView payload);
};

std::string_view toString(PairingLink::Event event);
std::optional<PairingLink::Event> pairingLinkEventFromString(std::string_view text);
std::string_view toString(PairingLink::State state);

}  // namespace tarnwick
