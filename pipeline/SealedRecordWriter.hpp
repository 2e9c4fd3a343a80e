#pragma once
// The sealed write of a session's packets as the pipeline takes it: the secure
// session transport seals one whole framed control packet for its current phase
// and the sealed bytes are written on the stream connection as one complete
// message, with the caller's completion. A packet the phase holds back is
// reported as such; a sealing error is reported and the transport has closed.
// With transport telemetry, each sealed record that the connection sent
// without an error adds its length to the wire bytes.

#include <memory>

#include "pipeline/VideoPipelineServices.hpp"

namespace tarnwick {

class SecureSessionTransport;
class StreamConnection;

std::function<SealedWriteOutcome(ByteView packet, SendCompletion::Callback completion)> makeSealedRecordWriter(
    std::shared_ptr<SecureSessionTransport> transport, std::shared_ptr<StreamConnection> connection,
    std::shared_ptr<ConnectionDiagnostics::TransportTelemetry> telemetry = nullptr);

}  // namespace tarnwick
