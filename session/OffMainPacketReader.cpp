/*
 * Runs a receive loop: each completed receive feeds the packet cutter, hands over the whole
 * packets it now holds, and then asks for more. A partial packet stays in the cutter until later
 * bytes complete it. Corruption or the stream's end breaks the loop by not asking again.
 */
#include "session/OffMainPacketReader.hpp"

#include "pairing/SecureSession.hpp"

namespace tarnwick {

namespace {
constexpr size_t kReceiveChunk = 262144;
}  // namespace

OffMainPacketReader::OffMainPacketReader(std::weak_ptr<StreamConnection> connection,
                                         std::shared_ptr<SecureSession> secure, bool strict, Hooks hooks)
    : connection_(std::move(connection)), secure_(std::move(secure)), reader_(strict), hooks_(std::move(hooks)) {}

void OffMainPacketReader::receiveNext() {
    auto from = connection_.lock();
    if (!from || failed_) return;
    // The pending receive holds the reader alive, while the reader holds the connection only
    // weakly, so the two do not keep each other alive.
    from->receive(1, kReceiveChunk, [reader = shared_from_this()](std::optional<Bytes> bytes, std::optional<ContentContext>,
                                                                  bool complete, std::optional<ConnectionError> error) {
        reader->received(bytes, complete, error);
    });
}

void OffMainPacketReader::received(const std::optional<Bytes>& bytes, bool complete,
                                   const std::optional<ConnectionError>& error) {
    if (failed_) return;
    if (bytes && !bytes->empty()) {
        reader_.append(*bytes);
        try {
            for (;;) {
                // The limit is read again for each packet, so a change made while one packet is
                // handled already applies to the next one in the same buffer.
                reader_.setMaxLength(secure_->transport().inboundPacketLimit());
                auto packet = reader_.next();
                if (!packet) break;
                hooks_.packet(packet->type, packet->payload);
            }
        } catch (...) {
            failed_ = true;
            hooks_.failed(std::current_exception());
            return;
        }
    }
    // Checked after the bytes, so packets that arrive together with the end are still delivered.
    if (complete || error) {
        hooks_.ended(error);
        return;
    }
    receiveNext();
}

}  // namespace tarnwick
