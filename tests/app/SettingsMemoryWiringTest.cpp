// The app hands its sessions the settings window's colour-profile rules: the
// menu switch, the per-receiver store and the rule that the iMac's own
// profile is kept only for a panel with a preset colour space.
#include <gtest/gtest.h>

#include "app/SettingsMemoryWiring.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "ui/settings/ColourProfileChoices.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

TEST(SettingsMemoryWiring, SessionsResolveAndStoreWithTheSettingsWindowsRules) {
    struct Row {
        const char* name;
        std::optional<bool> menu;
        std::string stored;
        std::optional<std::string> panel;
        ColourProfileChoice shown;
    };
    const std::vector<Row> rows{
        {"the iMac's profile on a preset panel", std::nullopt, "imac", "sRGB", ColourProfileChoice::imac()},
        {"the iMac's profile on another panel", std::nullopt, "imac", "Wide", ColourProfileChoice::displayP3()},
        {"the menu switched off", false, "sRGB", "p3", ColourProfileChoice::displayP3()},
    };
    VPNMonitor vpn{VPNMonitor::System{}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto host = unitSessionHost(&vpn);
        wireSettingsMemory(host);
        if (row.menu) host.standardDefaults->set(kColourProfileMenuKey, *row.menu);
        storeIdentityDictionary(*host.defaults, kReceiverColourProfilesKey, {{"ip:10.2.2.2", row.stored}});
        auto session = DisplaySenderSession::make(host, DisplaySenderSession::Options{});
        session->link.receiverIP.set("10.2.2.2");
        MonitorDisplayProfile profile;
        profile.capability = PairCapability{};
        profile.capability->colourSpace = row.panel;
        session->receiver.activeProfile = profile;
        session->resolveColourProfile();
        EXPECT_EQ(session->settings.colourProfile.get(), row.shown);
    }
    // A choice is stored under the receiver's key in the settings window's store.
    auto host = unitSessionHost(&vpn);
    wireSettingsMemory(host);
    auto session = DisplaySenderSession::make(host, DisplaySenderSession::Options{});
    session->link.receiverIP.set("10.3.3.3");
    session->chooseColourProfile(ColourProfileChoice::sRGB());
    EXPECT_EQ(loadColourProfileForReceiver({"ip:10.3.3.3"}, *host.defaults), ColourProfileChoice::sRGB());
    MainQueue::pumped()->advance(10);
}

}  // namespace
