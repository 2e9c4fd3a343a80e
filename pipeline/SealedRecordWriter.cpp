/*
 * Adapts the secure transport and the stream connection to one callable that reports its result as
 * an outcome instead of throwing. The completion runs only on the handed-over path; for the other
 * two outcomes the caller has to complete the packet itself, as writeCompleted does.
 */
#include "pipeline/SealedRecordWriter.hpp"

#include <exception>

#include "links/TransportTelemetry.hpp"
#include "pairing/SecureSessionTransport.hpp"

namespace tarnwick {

std::function<SealedWriteOutcome(ByteView packet, SendCompletion::Callback completion)> makeSealedRecordWriter(
    std::shared_ptr<SecureSessionTransport> transport, std::shared_ptr<StreamConnection> connection,
    std::shared_ptr<ConnectionDiagnostics::TransportTelemetry> telemetry) {
    return [transport = std::move(transport), connection = std::move(connection), telemetry = std::move(telemetry)](
               ByteView packet, SendCompletion::Callback completion) {
        // Set inside the transport's callback, so it is still false when sendPacket returns
        // without having produced sealed bytes.
        bool handedOver = false;
        try {
            transport->sendPacket(packet, [&](ByteView sealed) {
                handedOver = true;
                if (telemetry) {
                    // The length is captured now because the completion runs later, when the
                    // sealed view may be gone. The caller's completion may be empty, so it is
                    // tested before the call.
                    completion = [inner = std::move(completion), telemetry, length = int64_t(sealed.size())](
                                     std::optional<ConnectionError> error) {
                        if (!error) telemetry->addWireBytes(length);
                        if (inner) inner(error);
                    };
                }
                connection->send(Bytes(sealed.begin(), sealed.end()), true,
                                 SendCompletion::contentProcessed(std::move(completion)));
            });
        } catch (const std::exception&) {
            return SealedWriteOutcome::sealingFailed;
        }
        return handedOver ? SealedWriteOutcome::handedOver : SealedWriteOutcome::heldBack;
    };
}

}  // namespace tarnwick
