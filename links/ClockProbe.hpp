#pragma once
// Measures the offset and drift between this machine's clock and the
// receiver's while a session is connected: a small timestamped "TKT1" request
// to the receiver's clock echo (UDP 54321) about three times a second, each
// "TKT2" reply matched to its request and fed to the estimator, and the result
// published as a ClockOffsetReport for the heartbeat. Once the connection is
// encrypted both datagrams travel sealed ("TKE1" records).
//
// All probe work runs on its own serial queue; the report, its time, the
// regime telemetry and the slewed interval are shared under one lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "links/ClockOffsetEstimator.hpp"
#include "links/ClockRegime.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

class DispatchQueue;
class DispatchTimer;
class DescriptorSource;

// The last clock-regime verdict written to the frame trace.
struct ClockTelemetry {
    std::optional<TarnClockRegime::Verdict> lastRegime;
    // The trace line for a changed verdict ("D,<ms>,<verdict>,<drift>\n"); nothing
    // for unknown or an unchanged verdict.
    std::optional<std::string> note(TarnClockRegime::Verdict verdict, std::optional<double> driftPpm, double timeMs);
};

class ClockProbe : public std::enable_shared_from_this<ClockProbe> {
public:
    // Seals and opens datagrams as the connection's secure session does (the
    // session hands over its transport's sealDatagram / openDatagram; they pass
    // bytes through unchanged while the session is not encrypted). Each throws
    // on failure.
    struct DatagramSealing {
        std::function<Bytes(ByteView)> seal;
        std::function<Bytes(ByteView)> open;
    };

    struct Options {
        std::shared_ptr<DispatchQueue> queue;            // default: "app.tarnwick.monitor.sender.clockecho"
        uint16_t port = 54321;
        std::function<uint64_t()> monotonicNs;           // default: uptime
        std::function<uint64_t()> wallNs;                // default: the real-time clock; 0 when unreadable
        std::optional<bool> slewEnabled;                 // default: "TK_VD_CLOCK_SLEW" is "1" (read once)
        std::function<void(const std::string&)> frameTrace;  // writes a line when a trace file is open
        uint32_t firstSequence = 0;
    };

    struct Pending {
        uint64_t t1 = 0;
        uint64_t sentAt = 0;
        bool operator==(const Pending&) const = default;
    };
    struct Reply {
        uint32_t sequence = 0;
        uint64_t t1 = 0;
        uint64_t t2 = 0;
        uint64_t t3 = 0;
        bool operator==(const Reply&) const = default;
    };

    static constexpr size_t kRequestSize = 16;
    static constexpr size_t kReplySize = 32;

    ClockProbe(std::string host, std::string localIP, std::optional<DatagramSealing> transport);
    ClockProbe(std::string host, std::string localIP, std::optional<DatagramSealing> transport, Options options);
    ~ClockProbe();

    void start();
    void stop();

    std::optional<ClockOffsetReport> currentReport(uint64_t now) const;
    std::optional<double> slewInterval(uint64_t now) const;
    void noteRegime(TarnClockRegime::Verdict verdict, double wallTimeMs);

    static Bytes makeRequest(uint32_t sequence, uint64_t t1);
    static std::optional<Reply> parseReply(ByteView datagram);

    // "TK_VD_CLOCK_SLEW" is exactly "1", read once per process.
    static bool processSlewEnabled();

private:
    void setUp();
    void begin();
    void sendProbe();
    void handleReadable();
    void handleReply(ByteView datagram, uint64_t t4, uint64_t now);
    void updateReport(uint64_t now, bool recompute);
    void halt();
    uint64_t monotonicNow() const;

    const std::string host_;
    const std::string localIP_;
    const std::optional<DatagramSealing> transport_;
    Options options_;
    bool slewEnabled_;
    std::shared_ptr<DispatchQueue> queue_;

    // Queue-owned.
    int socket_ = -1;
    std::shared_ptr<DescriptorSource> readSource_;
    std::unique_ptr<DispatchTimer> timer_;
    ClockOffsetEstimator estimator_;
    ClockOffsetMovingAverage offsetAverage_;
    uint32_t sequence_;
    std::map<uint32_t, Pending> pending_;
    int64_t sendsInFlight_ = 0;
    uint64_t nextLogAt_ = 0;
    uint64_t nextSkewLogAt_ = 0;
    std::optional<double> latestSkewDriftPpm_;
    ClockSlew slew_;
    bool halted_ = false;

    // Under reportLock_.
    mutable std::mutex reportLock_;
    std::optional<ClockOffsetReport> report_;
    uint64_t reportAt_ = 0;
    ClockTelemetry telemetry_;
    std::optional<double> slewIntervalMs_;
};

}  // namespace tarnwick
