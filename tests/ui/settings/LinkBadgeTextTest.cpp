// The active-link badge's label for each link kind in each language.

#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/settings/LinkBadgeText.hpp"

namespace tarnwick {
namespace {

using L = DisplaySenderLanguage;
using K = TransportKind;

// Covers three link kinds in five languages, fifteen rows in all. The rows are written out by hand
// and nothing here checks that the table is complete, so a new kind or language needs its own
// rows.
TEST(LinkBadgeText, EachKindInEachLanguage) {
    struct Row {
        K kind;
        L language;
        const char* text;
    };
    // The Thunderbolt and USB labels read the same in the four European languages and only the
    // network label is translated there. Chinese has its own text for all three.
    for (const Row& row : std::initializer_list<Row>{
             {K::thunderboltBridge, L::english, "Thunderbolt"},
             {K::networkLink, L::english, "Local network"},
             {K::usbCable, L::english, "USB SuperSpeed"},
             {K::thunderboltBridge, L::italian, "Thunderbolt"},
             {K::networkLink, L::italian, "Rete locale"},
             {K::usbCable, L::italian, "USB SuperSpeed"},
             {K::thunderboltBridge, L::german, "Thunderbolt"},
             {K::networkLink, L::german, "Lokales Netzwerk"},
             {K::usbCable, L::german, "USB SuperSpeed"},
             {K::thunderboltBridge, L::french, "Thunderbolt"},
             {K::networkLink, L::french, "Réseau local"},
             {K::usbCable, L::french, "USB SuperSpeed"},
             {K::thunderboltBridge, L::chinese, "雷雳"},
             {K::networkLink, L::chinese, "本地网络"},
             {K::usbCable, L::chinese, "USB 超高速"},
         })
        EXPECT_EQ(badgeText(row.kind, row.language), row.text) << toString(row.kind) << " " << languageCode(row.language);
}

// Pins the lookup keys apart from the translations. These are the keys for the visible badge text;
// the badge's accessible name is looked up under separate sender.connection keys.
TEST(LinkBadgeText, KeysOfTheKinds) {
    EXPECT_EQ(badgeTextKey(K::thunderboltBridge), "sender.badge.thunderbolt");
    EXPECT_EQ(badgeTextKey(K::networkLink), "sender.badge.local_network");
    EXPECT_EQ(badgeTextKey(K::usbCable), "sender.badge.usb_superspeed");
}

}  // namespace
}  // namespace tarnwick
