#pragma once
// The facts of one Mac–iMac pair that rules and tiers test, gathered from this
// machine's capability record, the receiver's display profile, the pair's
// probe profile and the deep-colour setting. A fact that cannot be known is
// left out rather than given a placeholder.

#include <optional>
#include <string>

#include "autoconfig/AutoConfigField.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "protocol/SessionMessages.hpp"

namespace tarnwick::TarnAutoConfig {

struct Chip {
    enum class Family { apple, intel, unknown };
    Family family = Family::unknown;
    std::optional<int> generation;
    std::optional<std::string> variant;

    // "Apple M2 Pro" → {apple, 2, "Pro"}; nothing for any other form.
    static std::optional<Chip> parseAppleSilicon(const std::optional<std::string>& name);
    static Chip classify(const std::optional<std::string>& processor, const std::optional<std::string>& graphics);
    bool operator==(const Chip&) const = default;
};
std::string_view toString(Chip::Family family);

// "AMD", "Apple", "Intel", "NVIDIA" or "unknown" from a graphics name.
std::string graphicsVendor(const std::string& graphicsName);

// The deep-colour setting a session passes: "off" while the receiver has no
// deep tiles (tileDeep absent or below 1), else the person's preference
// lower-cased when it is "off" or "hdr", and "sdr" for anything else or none.
std::string sessionDeepColourSetting(const MonitorDisplayProfile& profile, const std::optional<std::string>& preference);

// Pure; never fails. The depth and P3 flag given override the profile's.
Facts facts(const PairCapability& mac, const MonitorDisplayProfile& profile,
            const std::optional<PairProbeProfile>& probe, const std::string& deepColourSetting,
            std::optional<int64_t> panelDepth = std::nullopt, std::optional<bool> p3 = std::nullopt,
            std::optional<bool> drawableRetention = std::nullopt);

}  // namespace tarnwick::TarnAutoConfig
