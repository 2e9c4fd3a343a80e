/*
 * Joins a local link's name, address and kind into one line, and works out the side margin of a
 * column of limited width.
 */
#include "ui/home/HomeThisMac.hpp"

#include <algorithm>

namespace tarnwick {

std::string thisMacAddressLine(const LocalLinkInterface& interface, DisplaySenderLanguage language,
                               LocalizationStore& store) {
    std::string kind;
    switch (interface.transportKind) {
        case TransportKind::thunderboltBridge: kind = "Thunderbolt Bridge"; break;
        case TransportKind::networkLink: kind = store.text("sender.settings.local_network", language); break;
        case TransportKind::usbCable: kind = store.text("sender.settings.usb_cable", language); break;
    }
    return interface.name + " \u00B7 " + interface.ip + " \u00B7 " + kind;
}

// A width of 1000 gives (1000 − 780) / 2 = 110; a width of 600 would give −90 and is held at 0.
double homeSideMargin(double width) { return std::max(0.0, (width - kHomeReadingWidth) / 2); }

}  // namespace tarnwick
