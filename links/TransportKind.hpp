#pragma once
// The link kind of a session or a local interface: the links choose it, the
// service publishes it, discovery uses it to pick the address to dial.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class TransportKind { thunderboltBridge, networkLink, usbCable };

inline std::string toString(TransportKind kind) {
    switch (kind) {
        case TransportKind::thunderboltBridge: return "thunderboltBridge";
        case TransportKind::networkLink: return "networkLink";
        case TransportKind::usbCable: return "usbCable";
    }
    return "networkLink";
}

inline std::optional<TransportKind> transportKindFromString(std::string_view text) {
    if (text == "thunderboltBridge") return TransportKind::thunderboltBridge;
    if (text == "networkLink") return TransportKind::networkLink;
    if (text == "usbCable") return TransportKind::usbCable;
    return std::nullopt;
}

}  // namespace tarnwick
