#pragma once
// The measured speed profile of one Mac–iMac pair and its cache: one entry per
// pair in the settings store, under "pairProbe.v1." plus the Base64 of the
// pair identity's sorted-key JSON. Entries are never removed here; a new app
// version on either machine gives a new key.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/Bytes.hpp"

namespace tarnwick {

class UserDefaults;

// The split of the iMac's median pass, milliseconds.
struct PairProbeTiming {
    double decodeMs = 0;
    double uploadMs = 0;
    double gpuMs = 0;
    double gpuWaitMs = 0;
    double completionMs = 0;
    double presentMs = 0;  // 0 in a usable result: the receiver measures offscreen

    bool isUsable() const;
    nlohmann::json toJson() const;
    static std::optional<PairProbeTiming> fromJson(const nlohmann::json& json);
    bool operator==(const PairProbeTiming&) const = default;
};

struct PairProbeIdentity {
    std::string macModel;
    std::string imacModel;
    std::string macVersion;   // "<short version>+<build>", "?" for a missing part
    std::string imacVersion;

    // "<short version>+<build>", each missing part written "?".
    static std::string versionText(const std::optional<std::string>& shortVersion,
                                   const std::optional<std::string>& build);
    // "pairProbe.v1." + Base64 of the identity's JSON with sorted keys.
    std::string cacheKey() const;
    nlohmann::json toJson() const;
    static std::optional<PairProbeIdentity> fromJson(const nlohmann::json& json);
    bool operator==(const PairProbeIdentity&) const = default;
};

struct PairProbeProfile {
    PairProbeIdentity identity;
    double linkGbps = 0;
    double imacFullFrameMs = 0;
    double macEncodeMs = 0;
    double probeSeconds = 0;
    std::optional<PairProbeTiming> imacTiming;
    std::optional<double> imacReadyMs;

    bool isUsable() const;
    // "[pair] profile <mac> → <imac>: link … Gb/s, …, Mac encode … ms (probe … s)"
    std::string logDescription() const;

    // Throws JsonError when a figure is not finite.
    Bytes toJson() const;
    // Nothing when a required key is missing or of the wrong type.
    static std::optional<PairProbeProfile> fromJson(ByteView bytes);

    // The usable profile stored for this identity, else nothing.
    static std::optional<PairProbeProfile> cached(const PairProbeIdentity& identity, const UserDefaults& store);
    // Stores a usable profile under its identity's key; does nothing otherwise.
    static void store(const PairProbeProfile& profile, UserDefaults& store);

    // Field-wise; NaN equals nothing.
    bool operator==(const PairProbeProfile&) const = default;
};

}  // namespace tarnwick
