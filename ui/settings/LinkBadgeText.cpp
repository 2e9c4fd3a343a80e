/*
 * Maps a link kind to its localization key and looks that key up in the given store; a value
 * outside the three cases gets the local network key.
 */
#include "ui/settings/LinkBadgeText.hpp"

namespace tarnwick {

std::string_view badgeTextKey(TransportKind kind) {
    switch (kind) {
        case TransportKind::thunderboltBridge: return "sender.badge.thunderbolt";
        case TransportKind::networkLink: return "sender.badge.local_network";
        case TransportKind::usbCable: return "sender.badge.usb_superspeed";
    }
    return "sender.badge.local_network";
}

std::string badgeText(TransportKind kind, DisplaySenderLanguage language, LocalizationStore& store) {
    return store.text(badgeTextKey(kind), language);
}

}  // namespace tarnwick
