// The panel's rows from the real service and its sessions: which sessions
// get a row, the live summary, the phase and the quick toggles.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/panel/LiveSessions.hpp"

namespace tarnwick {
namespace {

using S = DisplaySenderStatusState;

// Checks how link, size and rate are joined. A network link adds no prefix, and a rate that can't
// be shown drops out together with its unit, leaving the size alone.
TEST(LiveSummaryTest, LinkSizeAndRate) {
    using T = TransportKind;
    using P = DisplayCapturePreset;
    // The rate is rounded to a whole number before it is judged: 59.5 reads as 60 Hz, while 0.4
    // would round to 0 and is left out. NaN, infinity and 3e9, which is past a 32-bit int's
    // 2147483647, are left out as well.
    struct Case {
        T transport;
        P preset;
        std::optional<double> rate;
        std::string want;
    } cases[] = {
        {T::thunderboltBridge, P::native5k, 60.0, "Thunderbolt \u00B7 5K 60 Hz"},
        {T::networkLink, P::native5k60Experimental, 60.0, "5K 60 Hz"},
        {T::networkLink, P::standard1440p, 60.0, "2560 \u00D7 1440 60 Hz"},
        {T::usbCable, P::crisp2160p60, 59.5, "USB \u00B7 4K 60 Hz"},
        {T::networkLink, P::retina4k60, 120.0, "4096 \u00D7 2304 120 Hz"},
        {T::networkLink, P::native5k, std::nan(""), "5K"},
        {T::networkLink, P::native5k, 0.0, "5K"},
        {T::networkLink, P::native5k, 0.4, "5K"},
        {T::networkLink, P::native5k, std::numeric_limits<double>::infinity(), "5K"},
        {T::networkLink, P::native5k, 3e9, "5K"},
        {T::thunderboltBridge, P::smooth1800p60, std::nullopt, "Thunderbolt \u00B7 3200 \u00D7 1800"},
    };
    for (const auto& c : cases) EXPECT_EQ(liveSummary(c.transport, c.preset, c.rate), c.want) << c.want;
}

// Runs the rows against a real service. GoogleTest builds a new fixture object for each test, so
// sessions added in one test don't show up in another.
class LiveSessionsTest : public ::testing::Test {
protected:
    LiveSessionsTest() {
        f.start(false);
        f.pump();
    }
    // Takes the last session in the service's list as the one just added, which holds as long as
    // the service appends. The pump comes first so that work queued by adding is done before the
    // list is read.
    std::shared_ptr<DisplaySenderSession> addSession(TransportKind kind = TransportKind::networkLink) {
        f.service->addSession(kind);
        f.pump();
        return f.service->sessions.get().back();
    }
    // Builds the rows anew from the service on every call, so a test can change a property and
    // read its effect at once, without pumping.
    std::vector<PanelSession> rows(const LiveRowFacts& facts = {}) {
        return liveRows(*f.service, DisplaySenderLanguage::english, facts);
    }
    testing::ServiceFixture f;
};

TEST_F(LiveSessionsTest, OnlySessionsWithAReceiverGetARow) {
    auto none = addSession();
    // Blank characters count as no address, so this session gets no row.
    none->link.receiverIP.set(" \t\n ");
    auto addressed = addSession();
    addressed->link.receiverIP.set("192.0.2.7");
    auto linked = addSession();
    linked->link.receiverIP.set("");
    // A live connection earns a row even with an empty address.
    linked->link.isConnected.set(true);
    const auto list = rows();
    // Has to stop the test on a mismatch, as the lines below index into the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, addressed->wiring.id);
    EXPECT_EQ(list[1].id, linked->wiring.id);
    EXPECT_TRUE(list[1].showsControls);
    EXPECT_FALSE(list[0].showsControls);
}

// The subtitle has two sources. Until a first picture has arrived it is the status text, even with
// isStreaming already true; after that it is the summary made from transport, preset and refresh
// rate.
TEST_F(LiveSessionsTest, AStreamingRowReadsItsSummaryAndAStartingOneItsStatus) {
    auto session = addSession(TransportKind::thunderboltBridge);
    session->link.receiverIP.set("192.0.2.7");
    session->capture.capturePreset.set(DisplayCapturePreset::native5k);
    session->capture.sessionVDRefresh = 60.0;
    session->link.isConnected.set(true);
    session->link.isStreaming.set(true);
    session->link.statusState = S::captureActive("5120x2880", "tiles", {});
    session->link.statusText.set("Streaming");
    EXPECT_EQ(rows()[0].phase, PanelPhase::connecting);  // no first picture yet
    EXPECT_EQ(rows()[0].subtitle, "Streaming");
    // Nothing but this value changes between the two pairs of checks, so it alone moves the row
    // from connecting to streaming.
    session->capture.firstPictureAt.set(5.0);
    EXPECT_EQ(rows()[0].phase, PanelPhase::streaming);
    EXPECT_EQ(rows()[0].subtitle, "Thunderbolt \u00B7 5K 60 Hz");
}

TEST_F(LiveSessionsTest, AConnectWaitingForTheKeyringSaysSo) {
    auto session = addSession();
    session->link.receiverIP.set("192.0.2.7");
    session->link.statusState = S::connecting("192.0.2.7");
    EXPECT_FALSE(rows()[0].waitingForKeyring);
    // The phase stays connecting; just the flag tells this wait apart from an ordinary dial.
    session->link.statusState = S::waitingForKeyring();
    EXPECT_EQ(rows()[0].phase, PanelPhase::connecting);
    EXPECT_TRUE(rows()[0].waitingForKeyring);
}

// Rules that refuse a network link's dial make its row a problem once the
// dial gave up: a firewall's has a card of its own, a VPN's names the VPN in
// the problem card's title and advice, as its status does.
TEST_F(LiveSessionsTest, ARefusedNetworkLinkIsAProblemNamedByItsStatus) {
    auto session = addSession(TransportKind::networkLink);
    session->link.receiverIP.set("192.0.2.7");
    session->link.localInterfaceIP.set("192.0.2.1");
    session->link.isCableLinkDeniedByPolicy.set(true);
    session->setStatus(S::vpnBlocked("Mullvad", "Open Mullvad and allow local network sharing."));
    LiveRowFacts facts;
    // Tells the cable diagnosis that a VPN is present, which turns the denial into vpnBlocked.
    facts.cable.noVPNDetected = false;
    session->link.isDialling.set(true);
    EXPECT_EQ(rows(facts)[0].phase, PanelPhase::connecting) << "the refused dial still tries";
    session->link.isDialling.set(false);
    // Copied out, because rows() returns a temporary list.
    auto row = rows(facts)[0];
    EXPECT_EQ(row.phase, PanelPhase::problem);
    EXPECT_EQ(row.cableIssue, CableGuide::Issue::vpnBlocked);
    ASSERT_TRUE(row.problemHeadline);
    EXPECT_NE(row.problemHeadline->find("Mullvad"), std::string::npos) << *row.problemHeadline;
    EXPECT_EQ(row.problemAdvice, "Open Mullvad and allow local network sharing.");

    // The session's status still names the VPN here. The headline goes away because the facts no
    // longer show one, so the facts decide over the status.
    facts.cable.noVPNDetected = true;  // no VPN: the firewall's card says it all
    row = rows(facts)[0];
    EXPECT_EQ(row.cableIssue, CableGuide::Issue::localNetworkDenied);
    EXPECT_EQ(row.problemHeadline, std::nullopt);
}

// The toggle is on when audio is enabled and either playOnIMac is set or no capture device is
// present. With audio on and playOnIMac off, it reads on without the device and off with it.
TEST_F(LiveSessionsTest, SoundToggleFollowsTheCaptureDevice) {
    auto session = addSession();
    session->link.receiverIP.set("192.0.2.7");
    auto soundOf = [&](bool device) {
        LiveRowFacts facts;
        facts.captureDevicePresent = device;
        const auto list = rows(facts);
        for (const auto& t : list[0].toggles)
            if (t.id == "sound") return t.isOn;
        // Reached when the row has no sound toggle. The failure is recorded first, as the false
        // returned below could otherwise pass for a toggle that is off.
        ADD_FAILURE() << "no sound toggle";
        return false;
    };
    struct Case {
        bool audio, playOnIMac, device, want;
    } cases[] = {
        {true, false, false, true}, {true, false, true, false}, {true, true, true, true},
        {false, true, false, false}, {false, true, true, false},
    };
    for (const auto& c : cases) {
        session->sound.audioEnabled.set(c.audio);
        session->sound.playSoundOnIMac.set(c.playOnIMac);
        EXPECT_EQ(soundOf(c.device), c.want) << c.audio << c.playOnIMac << c.device;
    }
}

TEST_F(LiveSessionsTest, TogglesInOrderByWhatTheIMacSupports) {
    auto session = addSession();
    session->link.receiverIP.set("192.0.2.7");
    auto ids = [&] {
        std::vector<std::string> out;
        // Keeps the list alive for the loop below; looping straight over the toggles of a
        // temporary list would read freed memory.
        const auto list = rows();
        for (const auto& t : list[0].toggles) out.push_back(t.id);
        return out;
    };
    // Compares whole lists, so order counts as well as presence. The toggles that depend on
    // receiver support go in front of the two that are there without it.
    EXPECT_EQ(ids(), (std::vector<std::string>{"sound", "keyboard"}));
    session->receiver.receiverSupportsNightShift.set(true);
    session->receiver.receiverSupportsPinkEdges.set(true);
    EXPECT_EQ(ids(), (std::vector<std::string>{"follow", "pink", "sound", "keyboard"}));
}

}  // namespace
}  // namespace tarnwick
