#pragma once
// The pair probe's wire vocabulary: one JSON message per `pairProbe` control
// packet, in either direction. The sender writes version 1 ("begin", "end",
// "cancel", "complete"); the receiver answers "ready", "result" (version 1, or
// 2 for the newer result form) and "stored". An absent optional is left out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/PairProbeProfile.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

// The iMac's graphics processor, sampled before the probe.
struct PairProbeGPUState {
    double sampledAtUnixMs = 0;
    std::optional<std::string> device;
    std::optional<double> utilizationPercent;
    std::optional<uint64_t> vramUsedBytes;
    std::optional<uint64_t> vramFreeBytes;
    std::optional<uint64_t> vramEvictionWaitTime;

    // "GPU before probe: <device>, utilization …, VRAM used … / free … bytes, eviction wait counter … (sample … unix ms)"
    std::string logDescription() const;
    nlohmann::json toJson() const;
    static std::optional<PairProbeGPUState> fromJson(const nlohmann::json& json);
    bool operator==(const PairProbeGPUState&) const = default;
};

struct PairProbeMessage {
    int version = 1;
    std::string kind;
    std::string id;
    std::optional<PairProbeIdentity> identity;
    std::optional<uint8_t> deepFormat;
    std::optional<int> copyMode;
    std::optional<double> linkGbps;
    std::optional<double> imacFullFrameMs;
    std::optional<double> imacFullFrameP90Ms;
    std::optional<double> imacReadyMs;
    std::optional<double> imacReadyP90Ms;
    std::optional<double> imacDecodeSubmitMs;
    std::optional<int> imacWarmupPasses;
    std::optional<PairProbeTiming> imacTiming;
    std::optional<PairProbeGPUState> imacGPUState;
    std::optional<PairProbeProfile> profile;
    // Knob name → string, number or Boolean.
    std::optional<std::map<std::string, nlohmann::json>> autoConfigCurrent;

    // Throws JsonError when a figure is not finite.
    Bytes encode() const;
    // Nothing when the bytes are not a message ("id" may be missing only in "ready").
    static std::optional<PairProbeMessage> decode(ByteView bytes);

    // "[pair] probe: result received v…, <timing>, warm-up …, link … Gb/s; <GPU>"
    std::string resultLogDescription() const;
};

// "[pair] probe: split (median pass) decode … / upload … / GPU … / present … ms (GPU queue …, completion … ms excluded; offscreen)"
std::string splitLogDescription(const PairProbeTiming& timing);

// The profile a receiver's result gives, or nothing when the result is not a
// usable "result" or the profile fails the usability check.
std::optional<PairProbeProfile> pairProbeProfileFromResult(const PairProbeIdentity& identity, double macEncodeMs,
                                                           double probeSeconds, const PairProbeMessage& result);

}  // namespace tarnwick
