#pragma once
// The This Mac page's words: one line per local address an iMac can reach
// this computer on, and the side margin that keeps its column at most 780
// wide.

#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "links/LocalLinkInterface.hpp"

namespace tarnwick {

// "name · address · kind"; the bridge's kind is "Thunderbolt Bridge" in every language.
std::string thisMacAddressLine(const LocalLinkInterface& interface, DisplaySenderLanguage language,
                               LocalizationStore& store = LocalizationStore::shared());

inline constexpr double kHomeReadingWidth = 780;
// (width − 780) / 2, never below 0.
double homeSideMargin(double width);

}  // namespace tarnwick
