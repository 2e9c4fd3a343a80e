// The diagnostics window's facts over the real service: the USB link's
// read-only SuperSpeed switch follows the service's interfaces, the dynamic
// bandwidth switch stores the person's choice, and the stream row says what
// the session captures, in the words the panel and the home window use.
#include <gtest/gtest.h>

#include "app/DiagnosticsWindowWiring.hpp"
#include "app/FeatureFlags.hpp"
#include "diagnostics/DiagnosticsPageFacts.hpp"
#include "app/TarnApp.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "links/USBLinkManager.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick {
namespace {

struct BetaChannelOn {
    bool before = FeatureFlags::shared().betaChannelEnabled.get();
    BetaChannelOn() { FeatureFlags::shared().betaChannelEnabled.set(true); }
    ~BetaChannelOn() { FeatureFlags::shared().betaChannelEnabled.set(before); }
};

const DiagnosticsSwitch* switchNamed(const DiagnosticsPageFacts& facts, const std::string& id) {
    for (const auto& s : facts.testingSwitches)
        if (s.id == id) return &s;
    return nullptr;
}

// One session on the started service, its diagnostics window wired.
struct WiredSession {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service = f.start();
    ServiceSeams seams;
    std::shared_ptr<DisplaySenderSession> session;
    WiredSession() {
        f.pump();
        if (service->sessions.get().empty()) service->addSession(TransportKind::networkLink);
        wireDiagnosticsWindow(seams, service, nullptr, UserDefaults::ephemeral());
        session = service->sessions.get().front();
    }
};

std::string english(const char* key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); }

TEST(DiagnosticsWindowWiring, TheUSBLinkSwitchesFollowTheLinkAndStoreTheChoice) {
    BetaChannelOn beta;
    testing::ServiceFixture f;
    auto service = f.start();
    f.pump();
    if (service->sessions.get().empty()) service->addSession(TransportKind::networkLink);
    auto defaults = UserDefaults::ephemeral();
    ServiceSeams seams;
    wireDiagnosticsWindow(seams, service, nullptr, defaults);

    auto facts = seams.diagnosticsFacts();
    ASSERT_TRUE(facts.has_value());
    std::vector<std::string> ids;
    for (const auto& s : facts->testingSwitches) ids.push_back(s.id);
    // The clock guard, then the USB link's two switches.
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()),
              (std::vector<std::string>{"vd-clock-toggle", "usb-superspeed-status", "usb-link-dynamic-bandwidth"}));
    const auto* status = switchNamed(*facts, "usb-superspeed-status");
    EXPECT_FALSE(status->on);
    EXPECT_EQ(status->title, "") << "untitled while no SuperSpeed link is up";
    EXPECT_FALSE(status->set) << "read only";
    EXPECT_FALSE(status->help.empty());
    const auto* bandwidth = switchNamed(*facts, "usb-link-dynamic-bandwidth");
    EXPECT_FALSE(bandwidth->on) << "follows the link, and none is up";

    // A SuperSpeed interface: the status switch is on and titled, and the
    // bandwidth, still following the link, is on too.
    service->superSpeedUSBInterfaces = {{"usb0", USBLinkDetector::DeviceSpeed::superSpeed}};
    facts = seams.diagnosticsFacts();
    EXPECT_TRUE(switchNamed(*facts, "usb-superspeed-status")->on);
    EXPECT_EQ(switchNamed(*facts, "usb-superspeed-status")->title, "USB SuperSpeed link");
    EXPECT_TRUE(switchNamed(*facts, "usb-link-dynamic-bandwidth")->on);

    // Turned off by the person: stored, and held though the link is up.
    switchNamed(*facts, "usb-link-dynamic-bandwidth")->set(false);
    EXPECT_EQ(defaults->storedBool(kUSBLinkDynamicBandwidthKey), std::optional<bool>(false));
    EXPECT_FALSE(switchNamed(*seams.diagnosticsFacts(), "usb-link-dynamic-bandwidth")->on);
}

// The stream row names the source and the preset's size once, and no codec:
// before the stream starts nothing is chosen yet, and this build sends tiles.
TEST(DiagnosticsWindowWiring, TheStreamRowSaysWhatTheSessionCaptures) {
    WiredSession wired;
    testing::ServiceFixture& f = wired.f;
    ServiceSeams& seams = wired.seams;
    auto session = wired.session;
    struct Case {
        DisplayCaptureSource source;
        DisplayCapturePreset preset;
        uint8_t condition;  // the receiver's locked (1) and muted (2) bits
        std::string row;
    };
    const Case cases[] = {
        {DisplayCaptureSource::desktopMirror, DisplayCapturePreset::standard1440p, 0, "Mirror desktop · 2560 × 1440"},
        {DisplayCaptureSource::extendedDesktop, DisplayCapturePreset::smooth1800p60, 0,
         "Extended desktop · 3200 × 1800 @ 60"},
        {DisplayCaptureSource::extendedDesktop, DisplayCapturePreset::native5k, 0, "Extended desktop · 5120 × 2880 @ 48"},
        {DisplayCaptureSource::extendedDesktop, DisplayCapturePreset::smooth1800p60, 1, english("sender.panel.imac_locked")},
        {DisplayCaptureSource::desktopMirror, DisplayCapturePreset::standard1440p, 2, english("sender.panel.imac_muted")},
    };
    for (const Case& c : cases) {
        session->capture.captureSource.set(c.source);
        session->capture.capturePreset.set(c.preset);
        session->receiver.receiverCondition.set(c.condition);
        f.pump();
        const auto facts = seams.diagnosticsFacts();
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->streamSummary, c.row) << toString(c.preset) << " condition " << int(c.condition);
    }
}

// The receiver row tells of the link as it is: the receiver once linked, the
// dial while it tries, and no profile awaited once the dial gave up.
TEST(DiagnosticsWindowWiring, TheReceiverRowSaysWhatTheLinkKnows) {
    WiredSession wired;
    testing::ServiceFixture& f = wired.f;
    ServiceSeams& seams = wired.seams;
    auto session = wired.session;
    using S = DisplaySenderStatusState;
    struct Case {
        const char* what;
        bool connected, dialling;
        S status;
        std::string row;
    };
    const Case cases[] = {
        {"given up", false, false, S::connectionFailed("refused"), english("sender.panel.not_connected")},
        {"stopped", false, false, S::stopped(), english("sender.panel.not_connected")},
        {"dialling", false, true, S::connecting("10.0.0.2"), english("sender.panel.connecting")},
        {"linked, the profile awaited", true, false, S::waitingDisplayProfile(),
         english("sender.waiting_receiver_profile")},
    };
    for (const Case& c : cases) {
        session->link.isConnected.set(c.connected);
        session->link.isDialling.set(c.dialling);
        session->setStatus(c.status);
        session->link.receiverPanelText.set(english("sender.waiting_receiver_profile"));
        f.pump();
        const auto facts = seams.diagnosticsFacts();
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->receiverText, c.row) << c.what;
    }
    session->link.receiverPanelText.set("Den iMac, 5120 × 2880");
    session->link.isConnected.set(true);
    EXPECT_EQ(seams.diagnosticsFacts()->receiverText, "Den iMac, 5120 × 2880");
    session->link.isConnected.set(false);
}

}  // namespace
}  // namespace tarnwick
