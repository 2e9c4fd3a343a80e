#include "pipeline/SealedRecordWriter.hpp"

#include "pairing/SecureSessionTransport.hpp"
#include <exception>

namespace tarnwick {

std::function<SealedWriteOutcome(ByteView packet, SendCompletion::Callback completion)> makeSealedRecordWriter(
    std::shared_ptr<SecureSessionTransport> transport, std::shared_ptr<StreamConnection> connection) {
    return [transport = std::move(transport), connection = std::move(connection)](
               ByteView packet, SendCompletion::Callback completion) {
        bool handedOver = false;
        try {
            transport->sendPacket(packet, [&](ByteView sealed) {
                handedOver = true;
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
