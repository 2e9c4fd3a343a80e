#pragma once
// The label of this computer in the host role ("name · Host"): the computer's
// name when it has one that is not blank, else the tables' "This computer".

#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

// The host name, trimmed; none when blank. Read by the caller once.
std::optional<std::string> thisComputerName();
std::string thisMacHostLabel(const std::optional<std::string>& computerName, DisplaySenderLanguage language,
                             LocalizationStore& store = LocalizationStore::shared());

}  // namespace tarnwick
