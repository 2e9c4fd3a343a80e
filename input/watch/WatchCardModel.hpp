#pragma once
// What the watch card and the views show for a phase: the one command the
// person can give (its title, help and status texts by key, its action and
// whether it is enabled), the card's title, and where the card goes on this
// computer's screens. Keys are suffixes of "sender.protected_video.".

#include <optional>
#include <string>
#include <vector>

#include "input/watch/WatchCommands.hpp"
#include "input/watch/WatchInputPolicy.hpp"

namespace tarnwick {

struct WatchCommand {
    std::string titleKey, helpKey;
    std::optional<std::string> statusKey;  // only with the feature on
    std::optional<WatchAction> action;
    bool isEnabled = false;
    bool operator==(const WatchCommand&) const = default;
};
WatchCommand watchCommand(WatchViewPhase phase, bool featureEnabled);
std::string watchCardTitleKey(WatchViewPhase phase);
// The looked-up text with every "%{name}" replaced by the name, inserted as it is.
std::string withWatchName(const std::string& text, const std::string& name);

struct WatchScreen {
    WatchRect frame, visibleFrame;
    bool isVirtual = false;
};
// The first physical screen whose visible frame holds the size, the card
// centred on it; none when no physical screen can hold it.
std::optional<WatchRect> watchCardPlacement(const std::vector<WatchScreen>& screens, double width, double height);

}  // namespace tarnwick
