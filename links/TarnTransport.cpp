/*
 * Paces sends, measures a USB cable link, damps changes of link kind, and sets the options of a
 * link's sockets. WireCredit tells how long to wait and is then charged for the bytes sent;
 * BandwidthEstimator needs beginSend before and recordSend after a send, and turns busy time into
 * an estimate and a ceiling. These two and TransportSwitchHysteresis hold plain state without
 * locks and take the time from the caller, so one instance needs one clock throughout. The free
 * functions keep no state.
 */
#include "links/TarnTransport.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "links/InterfaceKindReader.hpp"
#include "links/USBLinkDetector.hpp"

namespace tarnwick::TarnTransport {

std::string_view toString(LinkRole role) { return role == LinkRole::primary ? "primary" : "standby"; }

std::optional<LinkRole> linkRoleFromString(std::string_view text) {
    if (text == "primary") return LinkRole::primary;
    if (text == "standby") return LinkRole::standby;
    return std::nullopt;
}

namespace {
bool validRate(double rate) { return std::isfinite(rate) && rate > 0; }
}  // namespace

void WireCredit::refill(uint64_t now, double bytesPerSecond) {
    // Credit is capped at a sixtieth of a second: at 480 Mbit/s that is 60,000,000 bytes a second
    // and a cap of 1,000,000 bytes. A lastNs of 0 means not yet refilled, and the balance then
    // starts full.
    double cap = bytesPerSecond / 60.0;
    if (lastNs == 0) {
        balanceBytes = cap;
    } else if (now > lastNs) {
        balanceBytes = std::min(cap, balanceBytes + double(now - lastNs) * bytesPerSecond / 1e9);
    }
    // A time earlier than the last one earns nothing and does not move the mark back, so no
    // interval is credited twice.
    lastNs = std::max(lastNs, now);
}

uint64_t WireCredit::delayNanoseconds(uint64_t now, double rate) {
    if (!validRate(rate)) return 0;
    double bytesPerSecond = rate / 8.0;
    refill(now, bytesPerSecond);
    if (balanceBytes >= 0) return 0;
    // Time until the debt is repaid, rounded up so that the wait is not too short. From a full
    // 1,000,000 bytes, spending 1,600,000 leaves -600,000, which at 60,000,000 bytes a second
    // takes 10,000,000 ns.
    return static_cast<uint64_t>(std::ceil(-balanceBytes / bytesPerSecond * 1e9));
}

void WireCredit::spend(int64_t bytes, uint64_t now, double rate) {
    if (bytes <= 0 || !validRate(rate)) return;
    refill(now, rate / 8.0);
    balanceBytes -= double(bytes);
}

// Another link kind or an unusable ceiling, such as the 0 from defaultCeiling, disables the
// estimator; beginSend and recordSend then change nothing.
BandwidthEstimator::BandwidthEstimator(TransportKind kind, bool enabled, double ceiling)
    : isEnabled(kind == TransportKind::usbCable && enabled && std::isfinite(ceiling) && ceiling > 0),
      bandwidthCeilingBitsPerSecond(ceiling) {}

double BandwidthEstimator::defaultCeiling(TransportKind kind, int usbSpeedClass) {
    if (kind != TransportKind::usbCable) return 0;
    return usbSpeedClass < 2 ? 3'000'000'000.0 : 6'000'000'000.0;
}

void BandwidthEstimator::beginSend(double now) {
    if (!isEnabled || !std::isfinite(now) || now < 0) return;
    // Only the first of several overlapping sends starts the clock, so time they share counts
    // once.
    if (pendingSends == 0) activeSince = now;
    pendingSends += 1;
}

void BandwidthEstimator::recordSend(int64_t bytes, bool succeeded, double now) {
    if (!isEnabled || pendingSends <= 0) return;
    pendingSends -= 1;
    // Each completion closes the interval since the last mark and, with sends still pending, opens
    // the next one at now. Sends begun at 0 and 0.01 s and finished at 0.03 and 0.04 s add 0.03
    // and 0.01, so 0.04 s busy.
    auto oldActiveSince = activeSince;
    if (pendingSends == 0 || now < 0 || !std::isfinite(now)) {
        activeSince.reset();
    } else {
        activeSince = now;
    }
    // A failed or empty send, or an unusable time, discards the whole window gathered so far, not
    // just this send.
    if (bytes <= 0 || !succeeded || !std::isfinite(now) || !oldActiveSince || now < *oldActiveSince) {
        completedBytes = 0;
        activeSeconds = 0;
        return;
    }
    completedBytes += double(bytes);
    activeSeconds += now - *oldActiveSince;
    if (completedBytes < 16'777'216.0 || activeSeconds < 0.02) return;
    double sample = std::min(completedBytes * 8.0 / activeSeconds, 10'000'000'000.0);
    completedBytes = 0;
    activeSeconds = 0;
    if (!std::isfinite(sample) || sample <= 0) return;
    // Before the first sample the base is the value whose 80 % is the ceiling. A 3 Gbit/s ceiling
    // gives 3.75; a sample of 2 Gbit/s lies below, weighs 0.75 and brings the estimate to 2.4375
    // Gbit/s.
    double base = estimatedBitsPerSecond.value_or(bandwidthCeilingBitsPerSecond / 0.8);
    double weight = sample < base ? 0.75 : 0.1;
    double estimate = base + (sample - base) * weight;
    estimatedBitsPerSecond = estimate;
    // The ceiling follows at 80 % of the estimate, in that example 1.95 Gbit/s. The 1 Mbit/s floor
    // keeps a very slow sample from driving it towards zero.
    bandwidthCeilingBitsPerSecond = std::min(bandwidthCeilingBitsPerSecond * 1.05, std::max(estimate * 0.8, 1'000'000.0));
}

TransportSwitchHysteresis::TransportSwitchHysteresis(TransportKind current_, double stability, double dwell)
    : current(current_),
      requiredStability(std::isfinite(stability) && stability > 0 ? stability : 1),
      minimumDwell(std::isfinite(dwell) && dwell > 0 ? dwell : 5) {}

TransportKind TransportSwitchHysteresis::propose(TransportKind kind, double now) {
    if (now < 0 || !std::isfinite(now)) return current;
    if (kind == current) {
        candidate.reset();
        candidateSince.reset();
        return kind;
    }
    if (!candidate || *candidate != kind || !candidateSince) {
        candidate = kind;
        candidateSince = now;
        return current;
    }
    if (now - *candidateSince < requiredStability) return current;
    // The candidate stays in place while the dwell runs. With 1 s stability and 5 s dwell, after a
    // switch at 10 s, a kind proposed steadily from 12 s is stable at 13 s but taken at 15 s. The
    // first switch has no dwell, as settledAt is still empty.
    if (settledAt && now - *settledAt < minimumDwell) return current;
    current = kind;
    switchCount += 1;
    settledAt = now;
    candidate.reset();
    candidateSince.reset();
    return kind;
}

namespace {
// Sets one buffer size, forced where allowed, and reads back what was granted.
std::optional<int> requestBuffer(int descriptor, int forced, int plain, int size, BufferForce force) {
    bool set = force == BufferForce::whereAllowed && ::setsockopt(descriptor, SOL_SOCKET, forced, &size, sizeof(size)) == 0;
    if (!set && ::setsockopt(descriptor, SOL_SOCKET, plain, &size, sizeof(size)) != 0) return std::nullopt;
    int granted = 0;
    socklen_t length = sizeof(granted);
    if (::getsockopt(descriptor, SOL_SOCKET, plain, &granted, &length) != 0) return std::nullopt;
    return granted / 2;  // Linux reports twice the size it was given
}
}  // namespace

std::optional<SocketBufferGrant> requestSocketBuffers(int descriptor, TransportKind kind, BufferForce force) {
    if (descriptor < 0) return std::nullopt;
    int size = kind == TransportKind::usbCable ? 8'388'608 : 4'194'304;
    auto send = requestBuffer(descriptor, SO_SNDBUFFORCE, SO_SNDBUF, size, force);
    auto receive = requestBuffer(descriptor, SO_RCVBUFFORCE, SO_RCVBUF, size, force);
    // Both sizes are tried before either result is judged, so an empty answer can still leave one
    // buffer changed.
    if (!send || !receive) return std::nullopt;
    return SocketBufferGrant{size, *send, *receive};
}

bool configureSocketBuffers(int descriptor, TransportKind kind) { return requestSocketBuffers(descriptor, kind).has_value(); }

bool enableKeepAlive(int descriptor, double idleSeconds) {
    if (descriptor < 0) return false;
    int on = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) return false;
    double rounded = std::round(idleSeconds);  // halves away from zero
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined. An idle time of 0.4 rounds to 0 and is raised to 1; 2.5 becomes 3.
    if (!std::isfinite(rounded) || rounded > 2147483647.0) return false;
    int idle = std::max(1, static_cast<int>(std::max(rounded, -2147483648.0)));
    return ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) == 0;
}

bool boundLinkSilence(int descriptor, double idleSeconds) {
    if (!enableKeepAlive(descriptor, idleSeconds)) return false;
    const int interval = kKeepAliveIntervalSeconds;
    // Probes go on until the user time-out ends the connection.
    const int probes = kUnacknowledgedSeconds / kKeepAliveIntervalSeconds + 1;
    const unsigned timeoutMs = unsigned(kUnacknowledgedSeconds) * 1000u;
    return ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) == 0 &&
           ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) == 0 &&
           ::setsockopt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeoutMs, sizeof(timeoutMs)) == 0;
}

int usbDeviceSpeedClass(std::string_view className, const std::string& sysfsRoot) {
    if (className != "IOUSBHostDevice" && className != "IOUSBDevice") return 0;
    namespace fs = std::filesystem;
    int speedClass = 0;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(sysfsRoot) / "bus" / "usb" / "devices", ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from the iterator's ec, so that a device unplugged during the scan is skipped
        // instead of ending the loop.
        std::error_code canonicalEc;
        fs::path folder = fs::canonical(it->path(), canonicalEc);
        if (canonicalEc || InterfaceKindReader::usbRole(folder) != USBEntryRole::hostDevice) continue;
        auto text = readSysfsText(folder / "speed");
        if (!text) continue;
        auto speed = USBLinkDetector::deviceSpeedFromSysfsSpeed(*text);
        if (!speed) continue;
        int number = static_cast<int>(*speed);
        if (number == 3) speedClass = std::max(speedClass, 1);
        if (number == 4 || number == 5) return 2;
    }
    return speedClass;
}

std::optional<int> usbSpeedClass(std::string_view fromText) {
    std::string text;
    for (unsigned char c : fromText) text.push_back(static_cast<char>(std::tolower(c)));
    if (text.find("gb/s") == std::string::npos && text.find("gbps") == std::string::npos) return std::nullopt;
    // The first number in the text decides: "Up to 10 Gbps" gives 2, "5 Gb/s" gives 1. A run such
    // as "1.2.3" is not consumed whole and gives nothing.
    auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (first == text.end()) return std::nullopt;
    auto last = std::find_if(first, text.end(), [](unsigned char c) { return !(std::isdigit(c) || c == '.'); });
    std::string run(first, last);
    double value = 0;
    auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (ec != std::errc() || ptr != run.data() + run.size() || !(value > 0)) return std::nullopt;
    if (value >= 10) return 2;
    if (value >= 5) return 1;
    return 0;
}

namespace {
std::optional<std::string> lookup(const EnvironmentMap& environment, const std::string& name) {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
}
}  // namespace

bool usbAdaptiveBandwidthForced(const EnvironmentMap& environment) {
    return lookup(environment, "TK_USB_ADAPTIVE_BANDWIDTH") == std::optional<std::string>("1");
}

bool usbWholeFramesEnabled(const EnvironmentMap& environment) {
    // On unless the value is exactly "0"; an unset variable compares unequal and so counts as on.
    return lookup(environment, "TK_USB_WHOLE_FRAMES") != std::optional<std::string>("0");
}

double usbWirePaceFraction(const EnvironmentMap& environment) {
    auto value = lookup(environment, "TK_USB_WIRE_PACE");
    if (!value || value->empty()) return 0.85;
    double number = 0;
    const char* begin = value->data();
    const char* end = begin + value->size();
    auto [ptr, ec] = std::from_chars(begin, end, number);
    // The whole text must be a number from 0.1 to 1, ends included: "0.5" is taken, while "0.5x"
    // and "85" fall back to 0.85.
    if (ec != std::errc() || ptr != end || !std::isfinite(number) || number < 0.1 || number > 1) return 0.85;
    return number;
}

EnvironmentMap processEnvironment() {
    EnvironmentMap out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

}  // namespace tarnwick::TarnTransport
