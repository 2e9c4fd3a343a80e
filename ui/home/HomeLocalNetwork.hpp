#pragma once
// The words of the session page's warning when the desktop keeps the app off
// the local network: the explanation cut into its bold lead-in and the rest.

#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

struct LocalNetworkDeniedTexts {
    std::string title;
    std::string body;  // empty when the whole explanation is the title
    bool operator==(const LocalNetworkDeniedTexts&) const = default;
};

// The lead-in marked by the first "**" pair at the very start is the title;
// anything else leaves the whole explanation as the title.
LocalNetworkDeniedTexts splitLocalNetworkExplanation(std::string_view explanation);
LocalNetworkDeniedTexts localNetworkDeniedTexts(DisplaySenderLanguage language,
                                                LocalizationStore& store = LocalizationStore::shared());

}  // namespace tarnwick
