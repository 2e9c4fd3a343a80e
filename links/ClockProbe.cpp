#include "links/ClockProbe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "links/ConnectionPaths.hpp"
#include "links/DescriptorSource.hpp"
#include "links/SocketOptions.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace TarnClockRegime {
std::string_view toString(Verdict verdict) {
    switch (verdict) {
        case Verdict::steady: return "steady";
        case Verdict::jumpy: return "jumpy";
        case Verdict::slipping: return "slipping";
        case Verdict::unknown: return "unknown";
    }
    return "unknown";
}
}  // namespace TarnClockRegime

namespace {

constexpr uint64_t kExpiryNs = 2'000'000'000ULL;
constexpr uint64_t kLateNs = 1'999'999'999ULL;
constexpr uint64_t kLogIntervalNs = 60'000'000'000ULL;
constexpr uint64_t kSkewLogIntervalNs = 5'000'000'000ULL;
constexpr double kNominalIntervalMs = 16.666666666666668;
constexpr double kMaxSlewStepMs = 0.01666666666666667;
// Background traffic class (DSCP CS1).
constexpr int kBackgroundTOS = 0x20;

uint64_t realtimeNs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return uint64_t(ts.tv_sec) * 1'000'000'000ULL + uint64_t(ts.tv_nsec);
}

}  // namespace

std::optional<std::string> ClockTelemetry::note(TarnClockRegime::Verdict verdict, std::optional<double> driftPpm, double timeMs) {
    if (verdict == TarnClockRegime::Verdict::unknown) return std::nullopt;
    if (lastRegime == verdict) return std::nullopt;
    lastRegime = verdict;
    std::string drift = driftPpm && std::isfinite(*driftPpm) ? fmt::format("{:.3f}", *driftPpm) : std::string();
    return fmt::format("D,{:.2f},{},{}\n", timeMs, TarnClockRegime::toString(verdict), drift);
}

bool ClockProbe::processSlewEnabled() {
    static const bool enabled = Environment::isOne("TK_VD_CLOCK_SLEW");
    return enabled;
}

ClockProbe::ClockProbe(std::string host, std::string localIP, std::optional<DatagramSealing> transport)
    : ClockProbe(std::move(host), std::move(localIP), std::move(transport), Options()) {}

ClockProbe::ClockProbe(std::string host, std::string localIP, std::optional<DatagramSealing> transport, Options options)
    : host_(std::move(host)),
      localIP_(std::move(localIP)),
      transport_(std::move(transport)),
      options_(std::move(options)),
      slewEnabled_(options_.slewEnabled.value_or(processSlewEnabled())),
      queue_(options_.queue ? options_.queue : DispatchQueue::make("app.tarnwick.monitor.sender.clockecho")),
      sequence_(options_.firstSequence) {
    if (!options_.monotonicNs) options_.monotonicNs = [] { return uptimeNanoseconds(); };
    if (!options_.wallNs) options_.wallNs = realtimeNs;
}

ClockProbe::~ClockProbe() {
    if (readSource_) readSource_->cancel();
    if (socket_ >= 0) ::close(socket_);
}

uint64_t ClockProbe::monotonicNow() const { return options_.monotonicNs(); }

Bytes ClockProbe::makeRequest(uint32_t sequence, uint64_t t1) {
    Bytes out = bytesOf("TKT1");
    appendBigEndianUInt32(out, sequence);
    appendBigEndianUInt64(out, t1);
    return out;
}

std::optional<ClockProbe::Reply> ClockProbe::parseReply(ByteView datagram) {
    if (datagram.size() != kReplySize) return std::nullopt;
    if (std::memcmp(datagram.data(), "TKT2", 4) != 0) return std::nullopt;
    Reply reply;
    reply.sequence = readBigEndianUInt32(datagram, 4);
    reply.t1 = readBigEndianUInt64(datagram, 8);
    reply.t2 = readBigEndianUInt64(datagram, 16);
    reply.t3 = readBigEndianUInt64(datagram, 24);
    return reply;
}

void ClockProbe::start() {
    std::weak_ptr<ClockProbe> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->setUp();
    });
}

void ClockProbe::stop() {
    std::weak_ptr<ClockProbe> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->halt();
    });
}

void ClockProbe::setUp() {
    if (halted_ || socket_ >= 0) return;
    // The host may carry a scope ("169.254.7.9%bridge0"): pin to that interface.
    std::string address = host_;
    std::string scope;
    if (auto at = address.find('%'); at != std::string::npos) {
        scope = address.substr(at + 1);
        address.resize(at);
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(options_.port);
    int fd = -1;
    bool ok = ::inet_pton(AF_INET, address.c_str(), &remote.sin_addr) == 1;
    if (ok) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
        ok = fd >= 0;
    }
    if (ok) {
        int tos = kBackgroundTOS;
        ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        if (!scope.empty()) ok = bindSocketToInterface(fd, scope);
    }
    if (ok && !localIP_.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = 0;
        ok = ::inet_pton(AF_INET, localIP_.c_str(), &local.sin_addr) == 1 &&
             ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    }
    if (ok) ok = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    if (ok) {
        std::weak_ptr<ClockProbe> weak = weak_from_this();
        readSource_ = DescriptorSource::make(fd, DescriptorSource::Event::readable, queue_, [weak] {
            if (auto self = weak.lock()) self->handleReadable();
        });
        ok = readSource_ != nullptr;
    }
    if (!ok) {
        ConnectionDiagnostics::connectionLog().notice("[clock] probe to {} failed: {}", host_, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        halt();
        return;
    }
    socket_ = fd;
    begin();
}

void ClockProbe::begin() {
    if (timer_) return;
    uint64_t now = monotonicNow();
    nextLogAt_ = now + kLogIntervalNs;
    nextSkewLogAt_ = now + kSkewLogIntervalNs;
    readSource_->resume();
    timer_ = std::make_unique<DispatchTimer>(queue_);
    std::weak_ptr<ClockProbe> weak = weak_from_this();
    timer_->scheduleRepeating(0, 0.333, [weak] {
        if (auto self = weak.lock()) self->sendProbe();
    });
}

void ClockProbe::sendProbe() {
    if (socket_ < 0) return;
    uint64_t now = monotonicNow();
    std::erase_if(pending_, [now](const auto& e) { return now >= e.second.sentAt && now - e.second.sentAt >= kExpiryNs; });
    if (pending_.size() > 5 || sendsInFlight_ > 5) return;
    uint64_t t1 = options_.wallNs();
    if (t1 == 0) return;
    Bytes datagram = makeRequest(sequence_, t1);
    if (transport_) {
        try {
            datagram = transport_->seal(datagram);
        } catch (const std::exception&) {
            return;
        }
    }
    pending_[sequence_] = Pending{t1, now};
    sequence_ += 1;  // wraps at 2^32
    sendsInFlight_ += 1;
    ssize_t sent = ::send(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    int code = errno;
    sendsInFlight_ -= 1;
    // A full socket buffer drops this one request; anything else ends the probe.
    if (sent < 0 && code != EAGAIN && code != EWOULDBLOCK) {
        halt();
        return;
    }
    auto& log = ConnectionDiagnostics::connectionLog();
    if (now >= nextSkewLogAt_) {
        nextSkewLogAt_ = now + kSkewLogIntervalNs;
        std::optional<double> drift;
        {
            std::lock_guard lock(reportLock_);
            drift = latestSkewDriftPpm_;
            if (!drift) {
                if (auto e = estimator_.estimate(now)) drift = e->driftPpm;
            }
        }
        if (drift) log.info("[clock] skew drift rate {:.3f} ppm", *drift);
    }
    if (now >= nextLogAt_) {
        nextLogAt_ = now + kLogIntervalNs;
        if (auto e = estimator_.estimate(now)) {
            log.info("[clock] offset {:.3f} ms (RTT {:.3f} ms, spread {:.3f} ms, samples {}), drift {:.3f} ppm", e->offsetMs,
                     e->rttMs, e->spreadMs, e->samples, e->driftPpm);
        }
    }
}

void ClockProbe::handleReadable() {
    // Take every datagram that is there, each timed as it is read: a reply
    // left waiting behind another would look like a longer round trip.
    for (int i = 0; i < 64 && socket_ >= 0; ++i) {
        uint8_t buffer[2048];
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec))];
        iovec io{buffer, sizeof(buffer)};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t n = ::recvmsg(socket_, &message, MSG_DONTWAIT);
        int code = errno;
        uint64_t t4 = options_.wallNs();
        uint64_t now = monotonicNow();
        // The kernel's arrival time, when it gave one, stands for the moment
        // of receipt on both clocks: a busy queue then adds nothing to the
        // measured round trip.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); n >= 0 && c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec arrived{};
            std::memcpy(&arrived, CMSG_DATA(c), sizeof(arrived));
            uint64_t arrivedNs = uint64_t(arrived.tv_sec) * 1'000'000'000ULL + uint64_t(arrived.tv_nsec);
            uint64_t waited = t4 - arrivedNs;
            if (t4 != 0 && arrivedNs != 0 && arrivedNs <= t4 && waited < 1'000'000'000ULL && waited <= now) {
                t4 = arrivedNs;
                now -= waited;
            }
        }
        if (n < 0) {
            if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return;
            halt();
            return;
        }
        handleReply(ByteView(buffer, static_cast<size_t>(n)), t4, now);
    }
}

void ClockProbe::handleReply(ByteView datagram, uint64_t t4, uint64_t now) {
    Bytes opened;
    if (transport_) {
        try {
            opened = transport_->open(datagram);
        } catch (const std::exception&) {
            return;
        }
        datagram = opened;
    }
    auto reply = parseReply(datagram);
    if (!reply) return;
    auto it = pending_.find(reply->sequence);
    if (it == pending_.end() || it->second.t1 != reply->t1) return;
    uint64_t sentAt = it->second.sentAt;
    pending_.erase(it);
    uint64_t elapsed = now - sentAt;
    if (now < sentAt || elapsed > kLateNs) return;
    bool accepted = estimator_.add(reply->t1, reply->t2, reply->t3, t4, elapsed, now);
    updateReport(now, accepted);
}

void ClockProbe::updateReport(uint64_t now, bool recompute) {
    std::optional<ClockOffsetReport> report;
    std::optional<double> interval;
    if (recompute) {
        if (auto e = estimator_.estimate(now)) {
            offsetAverage_.add(e->offsetMs);
            double offset = offsetAverage_.mean().value_or(e->offsetMs);
            if (slewEnabled_) {
                double phase = e->driftPpm * kNominalIntervalMs * 0.000001 + slew_.phaseErrorMs;
                if (!std::isfinite(phase)) phase = 0;
                double step = std::clamp(phase, -kMaxSlewStepMs, kMaxSlewStepMs);
                slew_.phaseErrorMs = phase - step;
                slew_.intervalMs = kNominalIntervalMs - step;
                interval = slew_.intervalMs;
            }
            report = ClockOffsetReport{1, offset, e->rttMs, e->spreadMs, e->samples, 0, e->driftPpm};
        }
    }
    std::lock_guard lock(reportLock_);
    report_ = report;
    reportAt_ = now;
    if (interval) {
        slewIntervalMs_ = interval;
    } else if (!slewEnabled_) {
        slewIntervalMs_.reset();
    }
}

void ClockProbe::halt() {
    halted_ = true;
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    if (readSource_) {
        readSource_->cancel();
        readSource_.reset();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    pending_.clear();
    sendsInFlight_ = 0;
    nextSkewLogAt_ = 0;
    estimator_ = ClockOffsetEstimator();
    slew_ = ClockSlew();
    offsetAverage_ = ClockOffsetMovingAverage();
    {
        std::lock_guard lock(reportLock_);
        latestSkewDriftPpm_.reset();
        slewIntervalMs_.reset();
    }
    updateReport(monotonicNow(), true);
}

std::optional<ClockOffsetReport> ClockProbe::currentReport(uint64_t now) const {
    std::lock_guard lock(reportLock_);
    if (!report_ || now < reportAt_) return std::nullopt;
    ClockOffsetReport copy = *report_;
    copy.ageMs = double(now - reportAt_) / 1e6;
    if (!copy.isUsable()) return std::nullopt;
    return copy;
}

std::optional<double> ClockProbe::slewInterval(uint64_t now) const {
    if (!slewEnabled_) return std::nullopt;
    std::lock_guard lock(reportLock_);
    if (!report_ || !report_->isUsable() || now < reportAt_ || now - reportAt_ >= 3'000'000'000ULL) return std::nullopt;
    return slewIntervalMs_;
}

void ClockProbe::noteRegime(TarnClockRegime::Verdict verdict, double wallTimeMs) {
    std::optional<std::string> line;
    {
        std::lock_guard lock(reportLock_);
        std::optional<double> drift = report_ ? report_->driftPpm : std::nullopt;
        line = telemetry_.note(verdict, drift, wallTimeMs);
    }
    if (line && options_.frameTrace) options_.frameTrace(*line);
}

}  // namespace tarnwick
