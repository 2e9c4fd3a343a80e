#pragma once
// The user's colour mode for a session's picture, stored by its case name.

#include <optional>
#include <string_view>

namespace tarnwick {

enum class ColourModeChoice { standard, tenBit, hdr };

inline std::string_view toString(ColourModeChoice mode) {
    switch (mode) {
        case ColourModeChoice::standard: return "standard";
        case ColourModeChoice::tenBit: return "tenBit";
        case ColourModeChoice::hdr: return "hdr";
    }
    return "standard";
}

inline std::optional<ColourModeChoice> colourModeChoiceFromString(std::string_view text) {
    if (text == "standard") return ColourModeChoice::standard;
    if (text == "tenBit") return ColourModeChoice::tenBit;
    if (text == "hdr") return ColourModeChoice::hdr;
    return std::nullopt;
}

}  // namespace tarnwick
