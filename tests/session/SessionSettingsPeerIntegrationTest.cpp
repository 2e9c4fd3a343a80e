// The pane request and the fetch of the iMac's log against the receiver peer
// over a real, encrypted link: the peer reads the requests by the format's
// own rules and answers the log request itself.
#include <gtest/gtest.h>

#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/peer/PeerSettingsRequests.hpp"
#include "tests/session/InboundRecorder.hpp"
#include "tests/session/SessionLinkFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using K = MonitorPacketType;

// The profile of a receiver that offers pairing and the open-pane request.
Bytes paneProfile() {
    // Starts from the shared test profile so that only the spliced member differs. Parsing and
    // re-encoding gives the bytes as toJson writes them, and the extra member goes in at index 1,
    // just behind the opening brace. Its trailing comma is only valid JSON because other members
    // follow it, so the profile must not encode to an empty object.
    auto profile = MonitorDisplayProfile::fromJson(testProfile("Studio iMac", 1));
    Bytes json = profile.toJson();
    const std::string extra = "\"pairing\":2,";
    json.insert(json.begin() + 1, extra.begin(), extra.end());
    return json;
}

// Each test gets its session from linkedSession, which returns null when the peer does not start
// or a wait runs out. Callers must therefore assert the result before using it, and they print the
// peer's log to show how far the link came.
class SessionSettingsLink : public SessionLinkFixture {
protected:
    // A session paired with the peer and linked up (the person confirmed the code).
    std::shared_ptr<DisplaySenderSession> linkedSession(std::optional<std::string> receiverLog = std::nullopt) {
        peer::ReceiverPeerConfig config;
        config.displayProfile = paneProfile();
        // With nullopt the peer has no log, which leaves the answering to the test through
        // sendPacket.
        config.diagnosticsLog = std::move(receiverLog);
        if (!startPeer(std::move(config))) return nullptr;
        // The recorder goes into the host's neighbours before makeSession, so the session is built
        // from a host that already has it.
        recorder_.wire(host_.neighbours);
        auto session = makeSession(PairingPolicy::mandatory);
        session->connect();
        if (!pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) return nullptr;
        session->confirmPairingCode();
        // Both ends have to be ready: the peer's side of the link, and the receiver's profile on
        // the session's side, before a test sends requests that depend on what the receiver
        // offers.
        if (!pumpUntil([&] { return peer_->established() && session->receiver.activeProfile.has_value(); }, 10.0))
            return nullptr;
        return session;
    }
    // Filters everything the peer has received since it started, so counts grow over a test and a
    // second request shows up as size 2. The packets are copies and stay valid while more arrive.
    std::vector<MonitorPacket> received(K kind) const {
        std::vector<MonitorPacket> out;
        for (auto& p : peer_->receivedPackets())
            if (p.type == kind) out.push_back(p);
        return out;
    }
    InboundRecorder recorder_;
};

TEST_F(SessionSettingsLink, PaneRequestReachesTheReceiverSealedAndIsRecorded) {
    auto session = linkedSession();
    ASSERT_TRUE(session) << peer_->log();
    ASSERT_EQ(session->receiver.receiverOpenPaneVersion.get(), 1);
    // The request that must not go out is made first. If it were sent, it would be counted
    // together with the valid one below.
    session->requestIMacOpenPane("screenRecording");
    session->requestIMacOpenPane("inputMonitoring");
    ASSERT_TRUE(pumpUntil([&] { return !received(K::openPane).empty(); })) << peer_->log();
    // The wait above ends at the first packet. Pumping a little longer gives a wrongly sent second
    // one time to arrive before the count is taken.
    pumpFor(0.2);
    const auto requests = received(K::openPane);
    ASSERT_EQ(requests.size(), 1u) << "screen recording has no pane to ask for";
    EXPECT_EQ(peer::decodeOpenPaneRequest(requests[0].payload), peer::PeerPane::inputMonitoring);
    ASSERT_TRUE(pumpUntil([&] { return session->receiver.receiverOpenedPermissions.get().count(TarnPermission::inputMonitoring) == 1; }));
}

TEST_F(SessionSettingsLink, LogFetchIsAnsweredByTheReceiverAndRedacted) {
    auto session = linkedSession();
    ASSERT_TRUE(session) << peer_->log();
    std::optional<std::string> log;
    std::optional<std::string> note;
    // note doubles as the completion flag: success sets it to an empty string, not nullopt, so
    // has_value() tells that the callback ran. The lambda writes to locals by reference, which is
    // why the test waits for it before going on.
    session->fetchIMacLog(5.0, [&](std::optional<std::string> text, std::string why) {
        log = std::move(text);
        note = std::move(why);
    });
    ASSERT_TRUE(pumpUntil([&] { return !received(K::diagnosticsLog).empty(); })) << peer_->log();
    EXPECT_TRUE(peer::isDiagnosticsLogRequest(received(K::diagnosticsLog)[0].payload));
    // The answer carries a home directory path, so the expected text shows that only the user name
    // is replaced, while the rest of the path and the line breaks stay.
    ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(
        K::diagnosticsLog, peer::diagnosticsLogAnswer("receiver started\nprefs in /Users/anna/Library\n"))));
    ASSERT_TRUE(pumpUntil([&] { return note.has_value(); })) << peer_->log();
    EXPECT_EQ(note, "");
    EXPECT_EQ(log, "receiver started\nprefs in /Users/<user>/Library\n");

    // A receiver that keeps no log says so.
    note.reset();
    // note was cleared above because it still held the first fetch's empty string, which would end
    // the wait at once. log keeps its old text, so finding it empty later shows that the callback
    // handed over nullopt.
    session->fetchIMacLog(5.0, [&](std::optional<std::string> text, std::string why) {
        log = std::move(text);
        note = std::move(why);
    });
    ASSERT_TRUE(pumpUntil([&] { return received(K::diagnosticsLog).size() == 2; })) << peer_->log();
    ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(K::diagnosticsLog, peer::diagnosticsLogAnswer(std::nullopt))));
    ASSERT_TRUE(pumpUntil([&] { return note.has_value(); })) << peer_->log();
    EXPECT_FALSE(log);
    EXPECT_EQ(note, "the iMac app has no log of its own to send");
}

// A peer that keeps a log answers the request itself; the session hands the
// log on through the app's redaction.
TEST_F(SessionSettingsLink, APeerWithALogAnswersTheRequestItself) {
    // Set before linkedSession, which builds the session. The prefix makes the hook's work
    // visible: linkedSession wires the recorder into the same neighbours afterwards, and that must
    // leave this hook in place for the expected text to come out.
    host_.neighbours.diagnostics.redactReceiverLog = [](std::string_view log) { return "redacted " + std::string(log); };
    auto session = linkedSession(std::string("receiver ran\n"));
    ASSERT_TRUE(session) << peer_->log();
    std::optional<std::string> log, note;
    session->fetchIMacLog(5.0, [&](std::optional<std::string> text, std::string why) {
        log = std::move(text);
        note = std::move(why);
    });
    ASSERT_TRUE(pumpUntil([&] { return note.has_value(); })) << peer_->log();
    EXPECT_EQ(note, "");
    EXPECT_EQ(log, "redacted receiver ran\n");
}

}  // namespace
