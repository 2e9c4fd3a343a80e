// The status helpers against the real service and its sessions: the phase,
// connecting, the receiver, the cable snapshot, the detail line, the name and
// the connecting step.

#include <gtest/gtest.h>

#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {
namespace {

using S = DisplaySenderStatusState;

// Each test gets its own running service with real sessions and then writes to their link, capture
// and receiver fields directly. The helpers under test only read that state, so no connection has
// to be made.
class SessionStatusTest : public ::testing::Test {
protected:
    SessionStatusTest() {
        f.start(false);
        f.pump();
    }
    // The pump has to come before the list is read, because the new session is taken from the end
    // of it. Sessions start on the Thunderbolt bridge; a test that needs another transport changes
    // transportKind afterwards.
    std::shared_ptr<DisplaySenderSession> addSession() {
        f.service->addSession(TransportKind::thunderboltBridge);
        f.pump();
        return f.service->sessions.get().back();
    }
    testing::ServiceFixture f;
};

// The phase comes from several fields together, not from the status alone. The same refused status
// is idle when the dial is over and connecting while isDialling is set, and an active capture is
// connecting until a first picture has been seen.
TEST_F(SessionStatusTest, PhaseOfASession) {
    using P = PanelPhase;
    // The rows are filled by position. The last three fields default to false, so a short row
    // means no dial, no restart and no picture delivered; a new field belongs at the end with a
    // default, or the existing rows shift.
    struct Case {
        const char* name;
        bool connected, streaming;
        std::optional<double> firstPicture;
        S status;
        P want;
        bool dialling = false;
        bool restarting = false;  // a soft restart rebuilds the capture
        bool delivered = false;   // the link showed its first picture
    } cases[] = {
        {"ready", false, false, {}, S::ready(), P::idle},
        {"stopped", false, false, {}, S::of(S::Case::stopped), P::idle},
        {"dialling", false, false, {}, S::connecting("10.0.0.2"), P::connecting},
        {"linked", true, false, {}, S::ready(), P::connecting},
        {"streaming without a first picture", true, true, {}, S::captureActive("1920x1080", "tiles", {}), P::connecting},
        {"streaming", true, true, 5.0, S::captureActive("1920x1080", "tiles", {}), P::streaming},
        {"connecting status while linked", true, false, {}, S::connecting("10.0.0.2"), P::connecting},
        {"a connect waiting for the keyring", false, false, {}, S::waitingForKeyring(), P::connecting},
        {"a first pairing waiting for the keyring", true, false, {}, S::waitingForKeyring(), P::connecting},
        {"connection failed", false, false, {}, S::connectionFailed("refused"), P::problem},
        {"connection closed", false, false, {}, S::connectionClosed("reset"), P::problem},
        {"no virtual display", false, false, {}, S::of(S::Case::virtualDisplayCreationFailed), P::problem},
        {"capture error", false, false, {}, S::captureError("no virtual SCDisplay available"), P::problem},
        {"no first frame", false, false, {}, S::of(S::Case::noFirstFrame), P::problem},
        {"iMac closed the connection", false, false, {}, S::of(S::Case::receiverClosedConnection), P::idle},
        {"refused by rules, the dial over", false, false, {}, S::vpnBlocked("", ""), P::idle},
        {"refused by rules, the dial still trying", false, false, {}, S::vpnBlocked("", ""), P::connecting, true},
        {"refused behind a VPN, the dial still trying", false, false, {}, S::vpnBlocked("Mullvad", "x"), P::connecting, true},
        {"linked, the dial done", true, false, {}, S::waitingDisplayProfile(), P::connecting, false},
        // A soft restart (a live switch, Restart Capture, a wake) keeps a live link live.
        {"a capture restart after the first picture", true, false, {}, S::captureActive("1920x1080", "tiles", {}),
         P::streaming, false, true, true},
        {"the rebuilt capture before its own picture", true, true, {}, S::captureActive("1920x1080", "tiles", {}),
         P::streaming, false, false, true},
        {"a capture restart before any picture", true, false, {}, S::startingCapture("1920x1080", {}), P::connecting,
         false, true, false},
        {"a restart whose link went", false, false, {}, S::captureError("capture restart failed"), P::problem, false,
         true, true},
    };
    // One session serves all rows, so the loop writes each input every time. A field left out here
    // would carry its value over from the row before and make the result depend on the order of
    // the table.
    auto session = addSession();
    for (const auto& c : cases) {
        session->link.isConnected.set(c.connected);
        session->link.isStreaming.set(c.streaming);
        session->link.isDialling.set(c.dialling);
        session->capture.firstPictureAt.set(c.firstPicture);
        session->capture.softRestartUnderway = c.restarting;
        session->capture.firstFrameDelivered = c.delivered;
        // Assigned to the field itself, where other tests go through setStatus, so the phase is
        // judged on just the values this row has put in place.
        session->link.statusState = c.status;
        EXPECT_EQ(panelPhase(*session), c.want) << c.name;
    }
}

// A dial that rules refuse keeps trying while the status names the refusal:
// until it gives up it is connecting, and no issue is read from it; once over,
// the refusal is the issue on the network link as on the cable.
TEST_F(SessionStatusTest, ARefusedDialConnectsUntilItGivesUpThenNamesTheRefusal) {
    // Without a VPN all three transports end at the same issue. Only the last row, with a VPN,
    // names the VPN instead, so the transport alone does not decide which refusal is shown.
    const struct {
        TransportKind transport;
        bool vpn;
        CableGuide::Issue issue;
    } links[] = {{TransportKind::networkLink, false, CableGuide::Issue::localNetworkDenied},
                 {TransportKind::usbCable, false, CableGuide::Issue::localNetworkDenied},
                 {TransportKind::thunderboltBridge, false, CableGuide::Issue::localNetworkDenied},
                 {TransportKind::networkLink, true, CableGuide::Issue::vpnBlocked}};
    for (const auto& l : links) {
        auto session = addSession();
        session->link.transportKind.set(l.transport);
        session->link.receiverIP.set("127.0.0.1");
        session->link.localInterfaceIP.set("127.0.0.1");
        CableFacts facts;
        // The fact is the negation of the row's flag and has to agree with the status set below,
        // which carries a VPN name only when the row has one.
        facts.noVPNDetected = !l.vpn;
        // The dial flag, the refusal status and the policy denial are all in place before the
        // first checks. The empty issue is therefore due to the dial still trying, not to the
        // denial being unknown.
        session->link.isDialling.set(true);
        session->setStatus(S::vpnBlocked(l.vpn ? "Mullvad" : "", ""));
        session->link.isCableLinkDeniedByPolicy.set(true);
        const std::string name = toString(l.transport) + (l.vpn ? " behind a VPN" : "");
        EXPECT_TRUE(isConnectingByStatus(*session)) << name;
        EXPECT_EQ(panelPhase(*session), PanelPhase::connecting) << name;
        EXPECT_EQ(cableIssue(*f.service, *session, facts), std::nullopt) << name << ": while the dial tries";
        // This is the only change between the two groups of checks. Clearing the dial flag alone
        // turns connecting into idle and lets the refusal through as the issue.
        session->link.isDialling.set(false);
        EXPECT_EQ(panelPhase(*session), PanelPhase::idle) << name;
        EXPECT_EQ(cableIssue(*f.service, *session, facts), l.issue) << name << ": once it gave up";
        // Each pass adds another session and the earlier ones stay in the service. A denial left
        // on a cable session would be read by the next cable session too, so it is taken back
        // before the loop goes on.
        session->link.isCableLinkDeniedByPolicy.set(false);
    }
}

// The status state decides, not its text: the connecting status reads the
// same in every language the session speaks.
TEST_F(SessionStatusTest, ConnectingInEveryLanguage) {
    auto session = addSession();
    for (auto language : {DisplaySenderLanguage::italian, DisplaySenderLanguage::english, DisplaySenderLanguage::german,
                          DisplaySenderLanguage::french, DisplaySenderLanguage::chinese}) {
        // The language is set before the status, so each status is given to a session that already
        // speaks that language.
        session->capture.language.set(language);
        session->setStatus(S::connecting("169.254.3.4"));
        EXPECT_TRUE(isConnectingByStatus(*session)) << toString(language);
        EXPECT_EQ(panelPhase(*session), PanelPhase::connecting) << toString(language);
    }
    // A link ends the dial by status even though the status still says connecting. The phase can
    // go on being connecting after that, as the linked rows of the phase table show; the two
    // helpers answer different questions.
    session->link.isConnected.set(true);
    EXPECT_FALSE(isConnectingByStatus(*session)) << "linked sessions are past the dial";
}

// An address made only of spaces, tabs or line breaks counts as none. A connected or a streaming
// link is each enough without an address, so the blank row with a connection is true and the same
// blank without one is false.
TEST_F(SessionStatusTest, ReceiverNeedsANonBlankAddressOrALink) {
    auto session = addSession();
    const struct {
        const char* address;
        bool connected, streaming, want;
    } cases[] = {{"", false, false, false},      {"  ", false, false, false}, {" \n\t", false, false, false},
                 {"10.0.0.2", false, false, true}, {"  ", true, false, true},  {"", false, true, true}};
    for (const auto& c : cases) {
        session->link.receiverIP.set(c.address);
        session->link.isConnected.set(c.connected);
        session->link.isStreaming.set(c.streaming);
        EXPECT_EQ(hasReceiver(*session), c.want) << "'" << c.address << "' " << c.connected << c.streaming;
    }
}

// A selected name takes precedence over the session's address. Only when the selection holds no
// name does the receiver's cable address have to equal the address the session was given.
TEST_F(SessionStatusTest, BonjourOnCableMatchesTheSelectedName) {
    auto session = addSession();
    // This is the address the Attic receiver has in the first row, so a match by address alone
    // would wrongly succeed there although Den is the one selected.
    session->link.receiverIP.set("169.254.7.7");
    // The cable address is passed for each receiver and written again after the helper has built
    // it. An empty one stands for a receiver that was found but is not on the cable.
    auto receiver = [](const std::string& service, const std::string& thunderbolt) {
        auto r = testing::receiverNamed(service, service, thunderbolt);
        r.thunderboltIP = thunderbolt;
        return r;
    };
    // The name is the part of the selection before the bar: both Den|x and |Den|x give Den. In the
    // third row Den is on the cable under an address that differs from the session's, and the name
    // is still enough.
    const struct {
        const char* name;
        const char* selection;
        std::vector<DiscoveredReceiver> receivers;
        bool want;
    } cases[] = {
        {"another name on the cable", "Den|x", {receiver("Attic", "169.254.7.7")}, false},
        {"the name, not on the cable", "Den|x", {receiver("Den", "")}, false},
        {"the name on the cable", "Den|x", {receiver("Attic", "169.254.7.7"), receiver("Den", "169.254.9.9")}, true},
        {"leading bars dropped", "|Den|x", {receiver("Den", "169.254.9.9")}, true},
        {"no name: the session's address", "", {receiver("Attic", "169.254.7.7")}, true},
        {"no name: another address", "", {receiver("Attic", "169.254.8.8")}, false},
    };
    for (const auto& c : cases) {
        session->link.selectedReceiverID.set(c.selection);
        f.service->discoveredReceivers.set(c.receivers);
        EXPECT_EQ(cableSnapshot(*f.service, *session, {}).bonjourOnCable, c.want) << c.name;
    }
}

// A denial belongs to the machine's rules for the cable, so one cable session's refusal shows in
// the snapshot of the others as well. The check before it is set makes sure that the later true
// comes from the second session.
TEST_F(SessionStatusTest, OneSessionDeniedByPolicyDeniesEverySession) {
    auto first = addSession();
    auto second = addSession();
    EXPECT_FALSE(cableSnapshot(*f.service, *first, {}).policyDenied);
    second->link.isCableLinkDeniedByPolicy.set(true);
    EXPECT_TRUE(cableSnapshot(*f.service, *first, {}).policyDenied);
    EXPECT_TRUE(cableSnapshot(*f.service, *second, {}).policyDenied);
    // A session on the network link reads only its own refusal: another's cable says nothing of it.
    f.service->addSession(TransportKind::networkLink);
    f.pump();
    auto network = f.service->sessions.get().back();
    network->link.transportKind.set(TransportKind::networkLink);
    EXPECT_FALSE(cableSnapshot(*f.service, *network, {}).policyDenied);
    // The network session's own refusal does count, so the answer moves from false to true with
    // nothing changed but its own flag.
    network->link.isCableLinkDeniedByPolicy.set(true);
    EXPECT_TRUE(cableSnapshot(*f.service, *network, {}).policyDenied);
}

// The steps build on one another: the session keeps each earlier change, so every check also shows
// which condition takes precedence over those already set.
TEST_F(SessionStatusTest, CableIssueReadsTheSessionAndTheCable) {
    auto session = addSession();
    session->link.receiverIP.set("169.254.7.7");
    session->link.localInterfaceIP.set("169.254.1.1");
    // The facts describe a cable in order: a peer is present, the bridge is active and holds the
    // session's own local address, and the readings have settled. What is left to report can then
    // only concern the receiver.
    CableFacts facts;
    facts.cable.peers = {"peer0"};
    facts.cable.bridgeActive = true;
    facts.cable.bridgeIPs = {"169.254.1.1"};
    facts.settled = true;
    EXPECT_EQ(cableIssue(*f.service, *session, facts), CableGuide::Issue::noReceiver);
    // A failed attempt at the receiver's port says more than an empty search, so it replaces
    // noReceiver although no receiver has been discovered in the meantime.
    session->link.cablePortOutcome.set(CablePortOutcome::failed);
    EXPECT_EQ(cableIssue(*f.service, *session, facts), CableGuide::Issue::receiverUnavailable);
    // The failed port outcome is still set, but a dial under way hides it; no issue is shown while
    // the attempt may yet succeed.
    session->setStatus(S::connecting("169.254.7.7"));
    EXPECT_EQ(cableIssue(*f.service, *session, facts), std::nullopt) << "a dial in progress";
    // With the transport changed, the failed outcome and the failed status no longer give a cable
    // issue, because a failure on the network link is not explained by the cable.
    session->link.transportKind.set(TransportKind::networkLink);
    session->setStatus(S::connectionFailed("refused"));
    EXPECT_EQ(cableIssue(*f.service, *session, facts), std::nullopt) << "not the cable";
    // The denial is the exception that crosses transports: the session that had no issue a moment
    // ago now reports one.
    session->link.isCableLinkDeniedByPolicy.set(true);
    EXPECT_EQ(cableIssue(*f.service, *session, facts), CableGuide::Issue::localNetworkDenied)
        << "rules refuse every link";
}

// The condition is a set of bits, 1 for locked and 2 for muted. The value 3 has both, and the line
// has room for one message, so locked is shown; 0 leaves the ordinary line of source and preset.
TEST_F(SessionStatusTest, DetailLineTellsLockedBeforeMuted) {
    auto session = addSession();
    auto& store = LocalizationStore::shared();
    // The session is set to German and the expected texts are looked up in German, so a line that
    // ignored the session's language would fail.
    session->capture.language.set(DisplaySenderLanguage::german);
    const auto german = DisplaySenderLanguage::german;
    // The ordinary line is put together here from the title of the capture source, a middle dot
    // with spaces and the detail of the preset. A change to the separator has to be made in both
    // places.
    const std::string plain = localizedTitle(session->capture.captureSource.get(), german) + " \u00B7 " +
                              titleAndDetail(session->capture.capturePreset.get()).detail;
    const struct {
        uint8_t flags;
        std::string want;
    } cases[] = {{0, plain},
                 {1, store.text("sender.panel.imac_locked", german)},
                 {2, store.text("sender.panel.imac_muted", german)},
                 {3, store.text("sender.panel.imac_locked", german)}};
    for (const auto& c : cases) {
        session->receiver.receiverCondition.set(c.flags);
        EXPECT_EQ(detailLine(*session), c.want) << int(c.flags);
    }
    // If the two texts were the same, the row with both bits could not tell which of them had won.
    EXPECT_NE(store.text("sender.panel.imac_locked", german), store.text("sender.panel.imac_muted", german));
}

// Without a profile the name falls back to the localised title with the session's number, here 1.
// A profile with a computer name replaces it, and no other change is needed for the new name to
// show.
TEST_F(SessionStatusTest, NamelessSessionTakesItsNumberedTitle) {
    auto session = addSession();
    EXPECT_EQ(displayName(*f.service, session),
              LocalizationStore::shared().text("sender.session_title", DisplaySenderLanguage::english, {{"index", "1"}}));
    MonitorDisplayProfile profile;
    profile.computerName = "Studio iMac";
    session->receiver.activeProfile = profile;
    EXPECT_EQ(displayName(*f.service, session), "Studio iMac");
}

// The step is 0 without a link, 1 when linked with no virtual display, and 2 once there is one.
TEST_F(SessionStatusTest, ConnectingStepFollowsTheVirtualDisplay) {
    auto session = addSession();
    // The step is read from the display text, so the not-created text is fetched from the store
    // rather than spelled out. A reworded translation then changes both sides together.
    const auto notCreated = LocalizationStore::shared().text("sender.virtual_display_not_created", DisplaySenderLanguage::english);
    EXPECT_EQ(connectingStep(*session), 0);
    session->link.isConnected.set(true);
    session->link.virtualDisplayText.set(notCreated);
    EXPECT_EQ(connectingStep(*session), 1);
    session->link.virtualDisplayText.set("Tarnwick 1 (display 2)");
    EXPECT_EQ(connectingStep(*session), 2);
}

// Leaving changes only the problem and idle rows. A session that is connecting or streaming keeps
// its own row phase even with the flag set, so live content is not shown as going away.
TEST(PanelRowPhase, FromTheSessionPhaseAndLeaving) {
    using P = PanelPhase;
    using R = PanelRowPhase;
    const struct {
        P phase;
        bool leaving;
        R want;
    } cases[] = {{P::connecting, true, R::connecting}, {P::streaming, true, R::live},  {P::problem, true, R::leaving},
                 {P::problem, false, R::problem},      {P::idle, true, R::leaving},    {P::idle, false, R::ready}};
    for (const auto& c : cases) EXPECT_EQ(panelRowPhase(c.phase, c.leaving), c.want);
}

}  // namespace
}  // namespace tarnwick
