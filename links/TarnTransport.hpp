#pragma once
// Transport pacing and link-switch hysteresis shared by the link and streaming
// code: the byte credit that paces sends to a bit rate, the estimator of what
// a USB cable link really delivers, the hysteresis that keeps a session from
// flapping between link kinds, the socket role and the options every
// interface-bound socket gets, the USB speed class, and the USB switches.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "links/TransportKind.hpp"

namespace tarnwick::TarnTransport {

enum class LinkRole { primary, standby };
std::string_view toString(LinkRole role);
std::optional<LinkRole> linkRoleFromString(std::string_view text);

// Paces sends: a sender may burst one sixtieth of a second of bytes and is
// then held to the rate.
struct WireCredit {
    double balanceBytes = 0;
    uint64_t lastNs = 0;

    uint64_t delayNanoseconds(uint64_t now, double rateBitsPerSecond);
    void spend(int64_t bytes, uint64_t now, double rateBitsPerSecond);
    void refill(uint64_t now, double bytesPerSecond);
    bool operator==(const WireCredit&) const = default;
};

// What a USB cable link delivers, measured over busy time only; falls fast,
// rises slowly, and lifts the ceiling by at most 5 % a sample.
struct BandwidthEstimator {
    bool isEnabled = false;
    double bandwidthCeilingBitsPerSecond = 0;
    std::optional<double> estimatedBitsPerSecond;
    int64_t pendingSends = 0;
    std::optional<double> activeSince;
    double completedBytes = 0;
    double activeSeconds = 0;

    BandwidthEstimator(TransportKind kind, bool enabled, double ceilingBitsPerSecond);
    static double defaultCeiling(TransportKind kind, int usbSpeedClass);
    void beginSend(double now);
    void recordSend(int64_t bytes, bool succeeded, double now);
    bool operator==(const BandwidthEstimator&) const = default;
};

struct TransportSwitchHysteresis {
    TransportKind current;
    int64_t switchCount = 0;
    double requiredStability = 1;
    double minimumDwell = 5;
    std::optional<TransportKind> candidate;
    std::optional<double> candidateSince;
    std::optional<double> settledAt;

    TransportSwitchHysteresis(TransportKind current, double requiredStability, double minimumDwell);
    TransportKind propose(TransportKind kind, double now);
    bool operator==(const TransportSwitchHysteresis&) const = default;
};

// What the kernel granted for a socket's buffers, in bytes as asked (the
// kernel's doubled bookkeeping halved back).
struct SocketBufferGrant {
    int requested = 0;
    int send = 0;
    int receive = 0;
    bool isBelowRequest() const { return send < requested || receive < requested; }
    bool operator==(const SocketBufferGrant&) const = default;
};
// Whether to go past the system's maximum (SO_SNDBUFFORCE, SO_RCVBUFFORCE)
// where the process holds the right to.
enum class BufferForce { whereAllowed, never };

// SO_SNDBUF and SO_RCVBUF: 8 MiB on a USB cable, 4 MiB otherwise. The kernel
// silently caps the plain request at its maximum; the forced form, tried
// first, is refused without CAP_NET_ADMIN. Empty when the descriptor takes
// neither; otherwise what was granted, read back.
std::optional<SocketBufferGrant> requestSocketBuffers(int descriptor, TransportKind kind,
                                                      BufferForce force = BufferForce::whereAllowed);
// The request above; true when both sizes were taken (capped or not).
bool configureSocketBuffers(int descriptor, TransportKind kind);
// SO_KEEPALIVE and the idle time (TCP_KEEPIDLE) in whole seconds, at least 1.
bool enableKeepAlive(int descriptor, double idleSeconds);

// The bound on silence every link's socket gets: data the receiver has not
// acknowledged for kUnacknowledgedSeconds ends the connection with ETIMEDOUT
// (TCP_USER_TIMEOUT), and a link with nothing to send is probed by keep-alive
// after `idleSeconds` (a standby link 1 s, a primary one 2 s) and then every
// second, so that a receiver gone without a word (its network dropping every
// packet, its power cut) is found within that bound whether or not anything
// was being sent. A connect whose answer never comes gives up after the same
// time. True when every option was set.
inline constexpr int kUnacknowledgedSeconds = 8;
inline constexpr int kKeepAliveIntervalSeconds = 1;
bool boundLinkSilence(int descriptor, double idleSeconds);

// USB speed class: 0 (nothing at 5 Gbit/s), 1 (5 Gbit/s), 2 (10 Gbit/s or more).
// The registry class names map to sysfs: "IOUSBHostDevice" and "IOUSBDevice"
// both name the USB devices under bus/usb/devices; each one's "speed" (Mbit/s)
// reads as the registry's speed number.
int usbDeviceSpeedClass(std::string_view className, const std::string& sysfsRoot = "/sys");
std::optional<int> usbSpeedClass(std::string_view fromText);

using EnvironmentMap = std::map<std::string, std::string>;
bool usbAdaptiveBandwidthForced(const EnvironmentMap& environment);
bool usbWholeFramesEnabled(const EnvironmentMap& environment);
double usbWirePaceFraction(const EnvironmentMap& environment);
// The process environment as a map.
EnvironmentMap processEnvironment();

}  // namespace tarnwick::TarnTransport
