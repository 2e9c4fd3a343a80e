// What the service hands each session of the settings memory: a restored
// session shows what was remembered for its receiver before any link, and
// matches its receiver against the service's discovered receivers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "display/DisplayModeController.hpp"
#include "platform/UserDefaults.hpp"
#include "service/PersistedSession.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/KnownCapabilities.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The ID stands both in the stored record and in the key of the remembered display mode. The two
// must match for the restored session to find its mode.
constexpr const char* kRecordID = "6A0B3C2D-1E4F-4A5B-8C6D-7E8F9A0B1C2D";

// Call it before the start, because the list is read then. The record has an empty
// "selectedReceiverID", so the address is what is left to tie the session to a receiver.
void storeOneSession(UserDefaults& defaults, const std::string& receiverIP) {
    nlohmann::json r = {{"transportKind", "thunderboltBridge"}, {"localInterfaceIP", "169.254.10.2"},
                        {"receiverIP", receiverIP},             {"selectedReceiverID", ""},
                        {"capturePreset", "smooth1440p60"},     {"captureSource", "desktopMirror"},
                        {"audioEnabled", false},                {"brightness", 0.75},
                        {"inputGestureMode", "native"},         {"inputControlRole", "off"},
                        {"pairingRecordID", kRecordID}};
    // json::array makes a list of one record. A plain pair of braces around a single json value
    // may be taken as a copy of that value, depending on the compiler.
    const std::string text = nlohmann::json::array({r}).dump();
    defaults.set(kSessionsDefaultsKey, DefaultsValue(Bytes(text.begin(), text.end())));
}

TEST(SessionSettingsWiring, RestoredSessionShowsWhatWasRememberedForItsReceiver) {
    ServiceFixture f;
    storeOneSession(*f.defaults, "169.254.10.9");
    // Capabilities are remembered under the receiver's address, while the display mode below is
    // filed under the session's pairing record ID.
    storeKnownCapabilities(*f.defaults, knownCapabilitiesKey("169.254.10.9"),
                           {{"nightShift", true}, {"mouseSpeed", true}});
    f.defaults->set(std::string(DisplayModeManager::lastDisplayModePrefix) + kRecordID, "imacOnly");
    auto service = f.start();
    ASSERT_EQ(service->sessions.get().size(), 1u);
    const auto& session = *service->sessions.get()[0];
    ASSERT_EQ(session.wiring.pairingRecordID, kRecordID);
    EXPECT_TRUE(session.receiver.receiverSupportsNightShift.get());
    EXPECT_TRUE(session.receiver.receiverSupportsMouseSpeed.get());
    // Instant pointer is not among the two remembered capabilities, so it has to stay false.
    EXPECT_FALSE(session.receiver.receiverSupportsInstantPointer.get());
    // The stored record says "desktopMirror", but the remembered "imacOnly" mode wins, which makes
    // the source an extended desktop.
    EXPECT_EQ(session.capture.captureSource.get(), DisplayCaptureSource::extendedDesktop);
    EXPECT_TRUE(session.wiring.restoredIMacOnly);
}

TEST(SessionSettingsWiring, SessionsMatchTheServicesDiscoveredReceivers) {
    ServiceFixture f;
    storeOneSession(*f.defaults, "169.254.10.9");
    auto service = f.start();
    const auto& session = *service->sessions.get()[0];
    EXPECT_FALSE(session.matchingDiscoveredReceiver());
    // The list is filled after the session was made, so the match succeeds only if the session
    // looks at the service's current receivers and not at a copy from the start. Studio has the
    // session's receiver address, 169.254.10.9.
    service->discoveredReceivers.set({receiverNamed("Studio", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "169.254.10.9")});
    const auto match = session.matchingDiscoveredReceiver();
    ASSERT_TRUE(match);
    EXPECT_EQ(match->receiverName, "Studio");
    // Once a receiver is matched, the colour profile is looked up by its ID with "uuid:" in front,
    // and the address is not offered as a second key.
    EXPECT_EQ(session.colourProfileReceiverKeys(),
              std::vector<std::string>{"uuid:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"});
}

}  // namespace
