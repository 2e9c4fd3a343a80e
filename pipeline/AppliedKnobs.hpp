#pragma once
// A running pipeline's own values of the automatic configuration's knobs, as
// the configuration review reads them back.

#include <string>

namespace tarnwick {

struct AppliedKnobs {
    std::string transport;   // "tiles", "rawNV12" or "video"
    std::string deepColour;  // "off", "sdr" or "hdr"
    int tileBands = 1;
    bool scrollCopy = false;
    bool sidewaysCopies = false;
    bool operator==(const AppliedKnobs&) const = default;
};

}  // namespace tarnwick
