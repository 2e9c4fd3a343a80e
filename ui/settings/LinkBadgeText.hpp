#pragma once
// The label of the active-link badge for a link kind.

#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "links/TransportKind.hpp"

namespace tarnwick {

// "sender.badge.thunderbolt", "sender.badge.local_network", "sender.badge.usb_superspeed".
std::string_view badgeTextKey(TransportKind kind);
// The key's text in the language, looked up without arguments.
std::string badgeText(TransportKind kind, DisplaySenderLanguage language,
                      LocalizationStore& store = LocalizationStore::shared());

}  // namespace tarnwick
