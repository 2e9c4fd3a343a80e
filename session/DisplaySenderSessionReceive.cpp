// The inbound side as far as a link needs it before its picture starts: bytes
// are cut into packets, the receiver's display profile starts the secure
// negotiation (a reconnection to a pinned receiver, or the first pairing with
// the six-digit code), pairing packets go to the secure transport, and the end
// of the stream ends the link.
#include "links/ConnectionPaths.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "pairing/PairingLabels.hpp"
#include "pairing/SecureChannel.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {
const Log& log() { return ConnectionDiagnostics::connectionLog(); }
constexpr size_t kReceiveChunk = 65536;
}  // namespace

void DisplaySenderSession::startReceiveLoop(const std::shared_ptr<StreamConnection>& connection) {
    if (!connection) return;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> weakConnection = connection;
    connection->receive(1, kReceiveChunk,
                        [weak, weakConnection, main = host_.mainQueue](std::optional<Bytes> bytes, std::optional<ContentContext>,
                                                                       bool complete, std::optional<ConnectionError> error) {
                            main->async([weak, weakConnection, bytes = std::move(bytes), complete, error] {
                                auto self = weak.lock();
                                auto from = weakConnection.lock();
                                if (!self || !from || from != self->link.connection) return;
                                if (bytes && !bytes->empty()) self->receivedBytes(from, *bytes);
                                if (from != self->link.connection) return;
                                if (complete || error) {
                                    self->streamEnded(from, error);
                                } else {
                                    self->startReceiveLoop(from);
                                }
                            });
                        });
}

void DisplaySenderSession::receivedBytes(const std::shared_ptr<StreamConnection>& from, const Bytes& bytes) {
    link.inboundPackets.append(bytes);
    try {
        while (from == link.connection) {
            // Packets stay small until the secure session allows large ones.
            link.inboundPackets.setMaxLength(pairing.secureSession->transport().inboundPacketLimit());
            auto packet = link.inboundPackets.next();
            if (!packet) break;
            handleInboundPacket(*packet);
        }
    } catch (const std::exception& e) {
        log().error("connect: inbound stream fault \u2014 {}", e.what());
        teardown(DisplaySenderStatusState::connectionClosed(e.what()), false, "sender_internal_stop", false, {});
    }
}

void DisplaySenderSession::streamEnded(const std::shared_ptr<StreamConnection>&, const std::optional<ConnectionError>& error) {
    if (error && error->code == ECANCELED) return;
    log().info("connect: inbound stream ended{}", error ? " \u2014 " + error->description() : std::string());
    teardown(error ? DisplaySenderStatusState::connectionClosed(error->description())
                   : DisplaySenderStatusState::of(DisplaySenderStatusState::Case::receiverClosedConnection),
             true, "sender_internal_stop", true, {});
}

void DisplaySenderSession::handleInboundPacket(const MonitorPacket& packet) {
    auto& transport = pairing.secureSession->transport();
    const uint8_t code = monitorPacketCode(packet.type);
    using Class = SecureSessionTransport::InboundClass;
    switch (transport.classifyInbound(code)) {
        case Class::negotiate: beginSecureNegotiation(packet.payload); return;
        case Class::pairing: {
            auto result = transport.handleHandshakePacket(code, packet.payload, *link.connection);
            if (result.event == PairingLink::Event::code) pairing.pairingCode.set(transport.enrolmentStatus().codeText);
            if (result.event == PairingLink::Event::established || result.event == PairingLink::Event::savePin) {
                pairing.pairingCode.set(std::nullopt);
                pairing.pairingConfirmed.set(true);
            }
            if (result.event == PairingLink::Event::failed || result.event == PairingLink::Event::rejected) {
                teardown(DisplaySenderStatusState::connectionFailed("pairing failed"), false, "sender_internal_stop",
                         false, {});
                return;
            }
            for (auto& inner : pairing.secureSession->receiveInner(result.data))
                handleInboundPacket(MonitorPacket{inner.type, std::move(inner.payload)});
            return;
        }
        case Class::violation:
            throw std::runtime_error("a packet in the clear on a secure link");
        case Class::lateProfile: return;
        case Class::pass: break;
    }
    if (packet.type == MonitorPacketType::displayProfile && !link.firstProfile) link.firstProfile = packet.payload;
}

void DisplaySenderSession::beginSecureNegotiation(const Bytes& profilePayload) {
    if (!link.firstProfile) link.firstProfile = profilePayload;
    PairingLink::Config config;
    config.role = PairingLink::Role::initiator;
    config.transcript = negotiationTranscriptHash(link.firstHello, profilePayload);
    const bool reconnect = pairing.pairingPin && pairing.pairingIdentity;
    if (reconnect) {
        config.identity = pairing.pairingIdentity->clone();
    } else {
        auto identity = host_.pairingCoordinator->identity();
        if (!std::holds_alternative<NoiseKeyPair>(identity)) {
            teardown(DisplaySenderStatusState::connectionFailed("invalidState"), false, "sender_internal_stop", false, {});
            return;
        }
        config.identity = std::move(std::get<NoiseKeyPair>(identity));
        config.localName = host_.senderName ? host_.senderName() : std::string();
        pairing.enrolmentIdentityPublicKey = config.identity.publicKey;
    }
    auto channel = SecureChannel::make(config);
    auto& transport = pairing.secureSession->transport();
    Bytes first;
    if (reconnect) {
        first = channel->withLink([&](PairingLink& l) { return l.startReconnect(pairing.pairingPin->publicKey); });
        transport.beginHandshake(channel);
    } else {
        first = channel->withLink([](PairingLink& l) { return l.startPairing(); });
        transport.beginEnrolment(channel);
    }
    link.connection->sendIgnoringCompletion(first);
}

void DisplaySenderSession::confirmPairingCode() {
    if (!link.connection || !pairing.pairingCode.get()) return;
    pairing.secureSession->transport().confirmCode(*link.connection);
}

}  // namespace tarnwick
