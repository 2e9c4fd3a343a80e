#pragma once
// The pure decisions behind a receiver's virtual display: its identity numbers,
// its name, the developer overrides read from the environment, the deep-colour
// word, the transfer function and twin, and the choice of mode once the display
// lists its modes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/SessionMessages.hpp"
#include "display/VirtualDisplayPlatform.hpp"

namespace tarnwick {

struct ReceiverIdentityNumbers {
    uint32_t productID = 0;
    uint32_t serialNumber = 0;
    bool operator==(const ReceiverIdentityNumbers&) const = default;
};

// The raw hash behind receiverIdentityHash (exposed for checks).
uint32_t receiverIdentityHashValue(const std::string& identity);
ReceiverIdentityNumbers receiverIdentityHash(const std::string& identity);
// What a session that does not use stable identities passes.
inline constexpr ReceiverIdentityNumbers defaultReceiverIdentityNumbers{0x5000, 0x2026};

struct ModeSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ModeSize&) const = default;
};

// The profile's own mode: 1920 × 1080 for a non-HiDPI 1920 × 1080 panel, else
// (modeWidth, modeHeight).
ModeSize profileModeSize(const MonitorDisplayProfile& profile);

// The mode to make: the override when its backing store (twice the mode)
// fits the panel, else the profile's mode, with the fallback line in `log`.
// Without an override, the profile's mode and no line.
ModeSize checkedModeSize(const MonitorDisplayProfile& profile, std::optional<ModeSize> modeOverride,
                         std::string* fallbackLog);

// "<computer> · <size label>".
std::string virtualDisplayName(const MonitorDisplayProfile& profile, ModeSize size);

struct VirtualDisplayEnvironment {
    std::optional<uint32_t> transferFunction;  // TK_VD_TF
    std::optional<double> refreshDeadline;     // TK_VD_DEADLINE
    bool reference = false;                    // TK_VD_REFERENCE
    std::map<std::string, double> info;        // TK_VD_INFO
    bool pqOnly = false;                       // TK_VD_PQ_ONLY
    bool sdrTwin = true;                       // TK_VD_SDR_TWIN (off when "0")
    std::optional<std::string> deep;           // TK_DEEP, lower-cased, when a known word

    bool atRest() const { return !transferFunction && !refreshDeadline && !reference && info.empty(); }
    // "tf=… info=… deadline=… reference=…"
    std::string experimentText() const;
};

std::map<std::string, double> parseVirtualDisplayInfo(const std::string& value);
VirtualDisplayEnvironment readVirtualDisplayEnvironment();

// "off", "sdr" or "hdr".
std::string chooseDeepColour(const MonitorDisplayProfile& profile, const VirtualDisplayEnvironment& environment,
                             const std::optional<std::string>& deepColourArgument,
                             const std::optional<std::string>& storedDeepColour);

struct TransferFunctionChoice {
    std::optional<uint32_t> transferFunction;
    bool sdrTwin = false;
    bool operator==(const TransferFunctionChoice&) const = default;
};
TransferFunctionChoice chooseTransferFunction(bool pqModeEngaged, const std::string& deepColour,
                                              const VirtualDisplayEnvironment& environment);

// The modes handed to the platform, in order.
std::vector<VirtualDisplayModeSpec> virtualDisplayModes(ModeSize size, double refreshRate,
                                                        const TransferFunctionChoice& choice,
                                                        bool transferFunctionModesAvailable);

// The mode to set among the display's modes: the remembered choice when offered,
// else the mode of point size W × H (2W × 2H pixels preferred) nearest the rate.
std::optional<DisplayModeInfo> pickDisplayMode(const std::vector<DisplayModeInfo>& modes,
                                               const std::optional<DisplayModeInfo>& remembered, ModeSize size,
                                               double refreshRate);

// The "1080p" … "5K" label of a pixel size, else "W × H".
std::string displaySizeLabel(int64_t width, int64_t height);

}  // namespace tarnwick
