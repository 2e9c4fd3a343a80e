#pragma once
// One side of the secure link between the Mac and a receiver: runs the Noise
// handshake over pairHandshake packets (XX with a six-digit code for a first
// pairing, KK against a pinned key for a reconnection), then seals the control
// stream into pairRecord packets. A plain value: its owner (SecureChannel)
// keeps it under a lock, and every step that can fail half-way works on a
// copy of the handshake or transport and stores it back only on success.

#include <cstdint>
#include <functional>
#include <optional>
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

    using InitiatorLookup = std::function<std::optional<Bytes>(const Bytes& keyID)>;

    struct Config {
        Role role = Role::initiator;
        uint8_t wireVersion = 2;
        NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly;
        NoiseKeyPair identity;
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
    std::optional<Bytes> nonce;
    std::optional<Bytes> commitment;
    std::optional<Bytes> handshakeHash;
    std::optional<Bytes> remoteStatic;
    std::optional<Bytes> laneSendKey;
    std::optional<Bytes> laneReceiveKey;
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
                std::optional<Bytes> presetNonce = std::nullopt);

    // Initiator: the first packet of a first pairing / of a reconnection.
    Bytes startPairing();
    Bytes startReconnect(ByteView peerStaticKey);
    // One inbound packet. Handler refusals return `failed` with `error` set;
    // errors of the steps it calls (handshake, nonce, record opening) are thrown
    // and leave the handshake or transport as it was.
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
    void makeHandshake(NoiseHandshakeState::Pattern pattern, std::optional<Bytes> remoteKey);
    Bytes sendHandshake(PairingMessageType type, ByteView payload, ByteView prefix);
    Bytes readHandshake(ByteView message);
    Bytes sendRecord(PairingInnerKind kind, ByteView body);
    Bytes openRecord(ByteView record);
    void drawNonce();
    void finishHandshake();
    Bytes rejectPacket(PairingRejectReason reason) const;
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
