#pragma once
// The watch-on-iMac card's texts, already in the card's language with the
// iMac's name in them: what the card widget draws, wherever it sits.

#include <optional>
#include <string>

namespace tarnwick {

struct WatchCardContent {
    std::string title;
    std::optional<std::string> inputTarget, returnHint;  // only while watching
    std::string footer;
    std::optional<std::string> buttonTitle;  // none: no button
    bool buttonEnabled = false;
    bool operator==(const WatchCardContent&) const = default;
};

}  // namespace tarnwick
