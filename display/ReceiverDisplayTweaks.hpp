#pragma once
// What the HDR state reads of the receiver's display tweaks message.

#include <optional>

namespace tarnwick {

struct ReceiverDisplayTweaks {
    std::optional<double> hdrHeadroom;
    std::optional<bool> supportsPQMode;
    bool operator==(const ReceiverDisplayTweaks&) const = default;
};

}  // namespace tarnwick
