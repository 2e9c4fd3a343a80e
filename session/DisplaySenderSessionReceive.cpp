// The receive side of a link: bytes are cut into packets (strictly when
// pairing is on, and small until the secure session allows large ones), each
// packet goes through the secure phase's router, and the two ways a stream
// stops end the link: the connection ends, or the stream is corrupt.
#include <cerrno>

#include "links/ConnectionPaths.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/NoiseError.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/LogSafeText.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
constexpr size_t kReceiveChunk = 262144;
constexpr int64_t kSilentStreamFaults = 2;

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

bool isProtocolViolation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NoiseError& e) {
        return e.code() == NoiseErrorCode::protocolViolation;
    } catch (...) {
        return false;
    }
}
}  // namespace

// Each call arms a single receive, and its handler arms the next one only after the bytes have
// been worked through on the main queue, so reads stay in order and do not pile up there.
void DisplaySenderSession::startReceiveLoop(const std::shared_ptr<StreamConnection>& connection) {
    if (!connection) return;
    if (link.readInputOffMain) {
        startOffMainReading(connection);
        return;
    }
    // An off-main reader is stopped first, so that two readers do not take bytes from one stream.
    stopInputOffMain();
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> weakConnection = connection;
    connection->receive(1, kReceiveChunk,
                        [weak, weakConnection, main = host_.mainQueue, heard = link.silence->hearing()](
                            std::optional<Bytes> bytes, std::optional<ContentContext>, bool complete,
                            std::optional<ConnectionError> error) {
                            // Noted before the hop to the main queue, so a busy main queue does
                            // not make a live link look silent.
                            if (bytes && !bytes->empty()) heard();
                            main->async([weak, weakConnection, bytes = std::move(bytes), complete, error] {
                                auto self = weak.lock();
                                auto from = weakConnection.lock();
                                // A completion that belongs to a replaced connection is dropped,
                                // or its bytes would land in the new link's packet buffer.
                                if (!self || !from || from != self->link.connection) return;
                                // Bytes come before the end is looked at: the last packets can
                                // arrive together with the close.
                                self->receivedBytes(from, bytes.value_or(Bytes{}));
                                // Routing those bytes may already have ended the link; reading on
                                // or ending it again would then act on the wrong connection.
                                if (from != self->link.connection) return;
                                if (!complete && !error) {
                                    self->startReceiveLoop(from);
                                } else {
                                    self->inboundStreamEnded(error);
                                }
                            });
                        });
}

void DisplaySenderSession::linkFellSilent() {
    if (!link.connection) return;
    connectionLog().notice("connect: nothing heard from {} for {:.0f} s: the link is taken as dropped",
                           logSafeText(link.receiverIP.get()), LinkSilenceWatch::bound);
    inboundStreamEnded(ConnectionError::posix(ETIMEDOUT));
}

void DisplaySenderSession::receiveInboundBytes(const std::shared_ptr<StreamConnection>& from, const Bytes& bytes) {
    if (!from || from != link.connection) return;
    receivedBytes(from, bytes);
}

// Appends the bytes and routes the complete packets among them. A packet split over two reads
// stays in the buffer until its rest arrives; an empty read changes nothing.
void DisplaySenderSession::receivedBytes(const std::shared_ptr<StreamConnection>& from, const Bytes& bytes) {
    if (bytes.empty()) return;
    link.inboundPackets.append(bytes);
    try {
        // The connection is compared before each packet because routing one can end or replace the
        // link. The size limit is read anew each round for a similar reason: the packet just
        // routed may have finished the handshake, and a large one may follow in the same read.
        while (from == link.connection) {
            // Packets stay small until the secure session allows large ones;
            // the reader checks every length before it keeps any bytes for it.
            link.inboundPackets.setMaxLength(pairing.secureSession->transport().inboundPacketLimit());
            auto packet = link.inboundPackets.next();
            if (!packet) break;
            routeInboundPacket(packet->type, packet->payload);
        }
    } catch (...) {
        // An exception raised after the link was replaced concerns the old stream and must not
        // close the new one.
        if (from == link.connection) inboundStreamFailed(std::current_exception());
    }
}

void DisplaySenderSession::streamEnded(const std::shared_ptr<StreamConnection>& from,
                                       const std::optional<ConnectionError>& error) {
    if (from == link.connection) inboundStreamEnded(error);
}

void DisplaySenderSession::inboundStreamEnded(const std::optional<ConnectionError>& error) {
    pairing.pairAgainExpectedKey.reset();
    connectionLog().info("connect: inbound stream ended{}", error ? " \u2014 " + error->description() : std::string());
    using Case = DisplaySenderStatusState::Case;
    // An error decides the status by itself. A plain close is worded by what it interrupted, and
    // outside the two capture states the status stays as it was.
    if (error) {
        setStatus(DisplaySenderStatusState::connectionClosed(error->description()));
    } else if (link.statusState.kind == Case::startingCapture) {
        setStatus(DisplaySenderStatusState::of(Case::receiverClosedDuringCapture));
    } else if (link.statusState.kind == Case::captureActive) {
        setStatus(DisplaySenderStatusState::of(Case::receiverClosedConnection));
    }
    if (link.transportKind.get() == TransportKind::usbCable) {
        std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
        // The reprobe is handed over as the teardown's completion, so the cable is not probed
        // while the old link is still coming down.
        teardown(std::nullopt, false, "sender_apply_settings", false, [weak] {
            if (auto self = weak.lock()) self->scheduleUSBReprobe();
        });
        return;
    }
    teardown(std::nullopt, true, "sender_internal_stop", true, {});
}

void DisplaySenderSession::inboundStreamFailed(std::exception_ptr error) {
    pairing.pairAgainExpectedKey.reset();
    // A rejection that carries a reason is handled apart, ahead of the generic failure, so the
    // person is told the receiver's reason and not the exception's text.
    if (auto end = pairing.secureSession->transport().end();
        end && end->event == PairingLink::Event::rejected && end->rejectReason && !end->cancelledLocally) {
        return pairingRefused(*end);
    }
    const std::string description = describe(error);
    connectionLog().error("corrupt inbound stream ({}); closing connection", description);
    std::optional<PairingBlock> block;
    if (pairing.pairingPolicy == PairingPolicy::mandatory) {
        bool countedFault = false;
        // A counted fault leaves the stored block untouched and shows the plain error description;
        // otherwise the block is stored and its text becomes the status.
        block = pairingBlockForFailure(error, countedFault);
        if (countedFault) block.reset();
        else pairing.pairingBlock.set(block);
    }
    // Leftover bytes of the broken stream go, so that they are not read as the start of the next
    // connection's first packet.
    link.inboundPackets.clear();
    // A refused pairing says what the person can do, where the status shows.
    setStatus(DisplaySenderStatusState::connectionClosed(block ? pairingBlockText(*block) : description));
    teardown(std::nullopt, true, "sender_internal_stop", false, {});
}

// The caller must have checked that end.rejectReason holds a value, as inboundStreamFailed does.
// Under a policy other than mandatory the text is still shown, but no block is stored.
void DisplaySenderSession::pairingRefused(const SecureSessionEnd& end) {
    const PairingBlock block = PairingBlock::refused(*end.rejectReason, receiverDisplayName());
    connectionLog().notice("pairing: {} refused the handshake (reject reason {}, receiver key ID {}): {}",
                           logSafeText(receiverDisplayName()), *end.rejectReason,
                           end.rejectKeyID ? toHex(*end.rejectKeyID) : std::string("none"),
                           logSafeText(pairingBlockText(block)));
    // Only the person's action takes the next try: the block holds every redial.
    if (pairing.pairingPolicy == PairingPolicy::mandatory) pairing.pairingBlock.set(block);
    link.inboundPackets.clear();
    setStatus(DisplaySenderStatusState::connectionClosed(pairingBlockText(block)));
    teardown(std::nullopt, true, "sender_internal_stop", false, {});
}

std::string DisplaySenderSession::pairingBlockText(const PairingBlock& block) const {
    HomePairingBlockLine line;
    line.block = block;
    line.name = receiverDisplayName();
    line.localize = [this](std::string_view key, const LocalizationArguments& args) {
        return host_.localization->text(key, capture.language.get(), args);
    };
    return line.text();
}

// What the person is told about pairing after a failed stream under the
// mandatory policy. A protocol violation before any secure link, within the
// silent allowance, is only counted (countedFault): the owner dials again.
std::optional<PairingBlock> DisplaySenderSession::pairingBlockForFailure(std::exception_ptr error, bool& countedFault) {
    auto& transport = pairing.secureSession->transport();
    const std::string name = receiverDisplayName();
    const bool pinned = pairing.pairingPin.has_value();
    using Kind = PairingBlock::Case;
    using Event = PairingLink::Event;
    // What the transport recorded about its end outranks the exception. An end cancelled on this
    // side says nothing about the receiver, so it goes on to the phase check below.
    if (auto end = transport.end(); end && !end->cancelledLocally) {
        const auto reject = end->rejectReason;
        if (reject && (*reject == 3 || *reject == 4 || *reject == 5)) return PairingBlock::named(Kind::authenticationFailed, name);
        if (reject && *reject == 2) return PairingBlock::named(Kind::pinMismatch, name);
        if (reject && *reject == 1) return PairingBlock::named(Kind::unknownMac, name);
        if (end->event == Event::rejected || end->event == Event::legacy)
            return PairingBlock::named(Kind::authenticationFailed, name);
        if (end->event == Event::cancelled) {
            const auto cancel = end->cancelReason;
            // Without a pin, cancel reasons 1 and 2 ask for pairing; with a pin the same reasons
            // are told as a failed authentication.
            if (cancel && (*cancel == 1 || *cancel == 2) && !pinned) return PairingBlock::named(Kind::needsPairing, name);
            return PairingBlock::named(Kind::authenticationFailed, name);
        }
        // A failed end is told as a pin mismatch only when a pin is held; with nothing pinned
        // there is nothing to mismatch.
        if (end->event == Event::failed)
            return PairingBlock::named(pinned ? Kind::pinMismatch : Kind::authenticationFailed, name);
    }
    const auto phase = transport.phase();
    const bool beforeLink = phase == SecureSessionPhase::waitHello || phase == SecureSessionPhase::handshake;
    // All three conditions must hold. From a count of 0, two violations before a link raise it to
    // 2 and pass as counted; the third finds 2 < 2 false and becomes a block.
    if (beforeLink && isProtocolViolation(error) && link.streamFaultsInARow < kSilentStreamFaults) {
        link.streamFaultsInARow += 1;
        connectionLog().notice("stream fault {} of {} before a link: the attempt ends and is dialled again, the session is not held",
                               link.streamFaultsInARow, kSilentStreamFaults);
        countedFault = true;
        return std::nullopt;
    }
    return PairingBlock::from(error, true, name);
}

}  // namespace tarnwick
