#pragma once
// The path probe: a real TCP connection over one candidate (from its local
// address, pinned to its interface) to the receiver's control port, timing the
// set-up and a burst of filler testData packets; and the choice of the best
// measurement under a path preference.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "links/ConnectionPaths.hpp"
#include "platform/Bytes.hpp"
#include "platform/Error.hpp"

namespace tarnwick {

struct ConnectionMeasurement {
    double throughputGbps = 0;
    double connectLatencyMilliseconds = 0;
    ConnectionCandidate candidate;
    bool operator==(const ConnectionMeasurement&) const = default;
};

enum class ConnectionProbeErrorCode { invalidAddress, interfaceUnavailable, socketFailure, timeout };

class ConnectionProbeError : public CodedError<ConnectionProbeErrorCode> {
public:
    using CodedError::CodedError;
    static ConnectionProbeError invalidAddress(const std::string& text);
    static ConnectionProbeError interfaceUnavailable(const std::string& name);
    // "<call>: <strerror(code)>"
    static ConnectionProbeError socketFailure(const std::string& call, int errorNumber);
    static ConnectionProbeError timeout();
};

// Owns one probe socket; dropping it closes the descriptor.
class PathProbeSocket {
public:
    explicit PathProbeSocket(const ConnectionCandidate& candidate);
    ~PathProbeSocket();
    PathProbeSocket(const PathProbeSocket&) = delete;
    PathProbeSocket& operator=(const PathProbeSocket&) = delete;

    // Connect time in milliseconds.
    double connect(const std::string& address, uint16_t port, double timeoutSeconds);
    // `deadline` in uptime seconds.
    void sendAll(ByteView data, double deadline);
    void waitUntilWritable(double deadline);
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

namespace ConnectionDiagnostics {

inline constexpr size_t kProbeChunkBytes = 262144;

ConnectionMeasurement measure(const ConnectionCandidate& candidate, uint16_t port, int64_t payloadSize,
                              double timeoutSeconds);

// Admitted kinds only; those within 90 % of the best throughput; then the
// lowest connect latency, latencies within 0.25 ms of it counting as equal
// and decided by kind (same kind: higher throughput; else higher rank).
std::optional<ConnectionMeasurement> bestMeasurement(const std::vector<ConnectionMeasurement>& measurements,
                                                     ConnectionPathPreference preference);

}  // namespace ConnectionDiagnostics
}  // namespace tarnwick
