// The receiver's input reaches this computer through a real session: a
// session with the app's input relay wiring, paired with the receiver peer
// over bridge0, takes the peer's sealed input events and injects them into a
// private X server, where another client's window sees the pointer move and
// the key typed; the input debug log records kinds and counts only. With no
// move tap running, trackpad home's watch tells the relay's own moves from
// another client's, so a click lands where the relay's move put the pointer.
// However the iMac's input stops driving this computer, nothing it held stays
// down.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/InputRelayWiring.hpp"
#include "app/PointerRelaysWiring.hpp"
#include "input/InjectionBackend.hpp"
#include "input/InputDebugLog.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/input/HeldInputProbe.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

MonitorInputEvent inputEvent(const char* kind, std::optional<int64_t> dx = {}, std::optional<uint16_t> keyCode = {}) {
    MonitorInputEvent e;
    e.kind = kind;
    e.dx = dx;
    if (dx) e.dy = 0;
    e.keyCode = keyCode;
    return e;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class InputRelaySession : public SessionLinkFixture {
protected:
    // The app's relay into `display` (counting its motions in `ownMotions`),
    // its log in `logs`; then a session paired with the peer.
    std::shared_ptr<DisplaySenderSession> pairedSession(const std::string& display, const std::filesystem::path& logs,
                                                        bool offMain,
                                                        std::shared_ptr<InjectedMotionCount> ownMotions = nullptr) {
        auto parts = InputRelayParts::x11(display, ownMotions);
        parts.log = std::make_shared<InputDebugLog>(logs / "default", true);
        parts.log->setCustomFolder(logs);
        parts.watchBetaChannel = nullptr;
        wireInputRelay(host_, parts);
        log_ = parts.log;
        peer::ReceiverPeerConfig config;
        config.displayProfile = receiverProfileJson(receiverProfile("Studio", 2560, 1440, ReceiverTiles::none), 2, 0);
        if (!startPeer(std::move(config))) return nullptr;
        auto session = makeSession(PairingPolicy::mandatory);
        session->connect();
        session->link.readInputOffMain = offMain;
        if (!pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) return nullptr;
        return session;
    }
    std::shared_ptr<InputDebugLog> log_;

    // The same, once the person confirmed the code and the link is encrypted.
    std::shared_ptr<DisplaySenderSession> encryptedSession(const std::string& display, const std::filesystem::path& logs,
                                                           bool offMain) {
        auto session = pairedSession(display, logs, offMain);
        if (!session) return nullptr;
        session->confirmPairingCode();
        if (!pumpUntil([&] { return session->link.isConnected.get() && peer_->established(); }, 10.0)) return nullptr;
        return session;
    }

    // Input in the clear is never injected: not while the pairing is under
    // way, and over the encrypted link it ends the stream as a protocol violation.
    void clearInputIsNeverInjected(bool offMain) {
        XvfbServer xvfb(1920, 1080);
        if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
        inputtest::Observer observer(xvfb.display());
        ASSERT_TRUE(observer.ok());
        TempDir logs;
        auto session = pairedSession(xvfb.display(), logs.path(), offMain);
        ASSERT_TRUE(session) << (peer_ ? peer_->log() : "no peer");
        EXPECT_EQ(session->link.inputOffMainActive, offMain);
        const Bytes move = makeMonitorPacket(MonitorPacketType::inputEvent, inputEvent("move", 40).toJson());
        observer.take();
        const auto start = observer.query().first;
        peer_->sendClearPacket(move);  // during the handshake
        pumpFor(0.2);
        EXPECT_EQ(observer.query().first, start) << "moved during the handshake";
        if (session->link.isConnected.get() || session->link.connection) {
            session->confirmPairingCode();
            ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->established(); }, 10.0))
                << peer_->log();
            peer_->sendClearPacket(move);  // over the encrypted link
            EXPECT_TRUE(pumpUntil([&] { return !session->link.isConnected.get(); }, 5.0)) << "the stream went on";
        }
        EXPECT_TRUE(observer.take().empty());
        EXPECT_EQ(observer.query().first, start);
    }
};

TEST_F(InputRelaySession, ClearInputIsNeverInjectedOnTheMainPath) { clearInputIsNeverInjected(false); }
TEST_F(InputRelaySession, ClearInputIsNeverInjectedOffTheMainQueue) { clearInputIsNeverInjected(true); }

TEST_F(InputRelaySession, SealedInputFromThePeerMovesThePointerAndTypes) {
    XvfbServer xvfb(1920, 1080);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::Observer observer(xvfb.display());
    ASSERT_TRUE(observer.ok());
    TempDir logs;
    auto session = encryptedSession(xvfb.display(), logs.path(), true);
    ASSERT_TRUE(session) << (peer_ ? peer_->log() : "no peer");
    ASSERT_EQ(session->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    observer.take();
    const auto start = observer.query().first;

    for (const auto& e : {inputEvent("move", 30), inputEvent("keyDown", std::nullopt, 0),
                          inputEvent("keyUp", std::nullopt, 0)})
        ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson())));
    std::vector<inputtest::Seen> seen;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& s : observer.take()) seen.push_back(s);
        return std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_RELEASE; });
    })) << "the key never arrived; seen " << seen.size();
    EXPECT_EQ(observer.query().first, (InputPoint{start.x + 30, start.y}));
    const auto keyPress = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_PRESS; });
    ASSERT_NE(keyPress, seen.end());
    EXPECT_EQ(keyPress->keysym, uint32_t('a'));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_MOTION_NOTIFY; }), 3);

    log_->flush();
    const std::string log = readAll(logs.path() / "input-debug.log");
    EXPECT_NE(log.find("sender received #1 kind=move dx=30 dy=0"), std::string::npos) << log;
    EXPECT_NE(log.find("kind=keyDown"), std::string::npos) << log;
    EXPECT_EQ(log.find("keyCode"), std::string::npos) << log;

    // The link ends, and with it the injection: the next move is not applied.
    session->stopByUser(false, {});
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }));
    const auto stopped = observer.query().first;
    MonitorInputEvent late = inputEvent("move", 10);
    session->host().neighbours.inputRelay.inject(late);
    EXPECT_EQ(observer.query().first, stopped);
}

// A receiver without the cursor lane: no move tap runs, and trackpad home's
// watch (started once the picture's pipeline runs) tells the session whose
// the last move was. Another client moves the pointer after the iMac's move
// (xdotool: a warp, then XTest motion of its own, as a remote-desktop server
// or a keyboard-and-mouse sharing tool sends): the iMac's click that follows,
// with no move before it, lands where the relay put the pointer; also when
// it comes right after a warp, before the watch's 50 ms quiet spell told of it.
TEST_F(InputRelaySession, WithoutAMoveTapAClickLandsAtTheRelaysPlaceAfterAnotherClientMovedThePointer) {
    XvfbServer xvfb(1920, 1080);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    ASSERT_TRUE(hasProgram("xdotool")) << "xdotool is missing (scripts/setup installs it)";
    inputtest::Observer observer(xvfb.display());
    ASSERT_TRUE(observer.ok());
    TempDir logs;
    // As the app assembles it: one count for the injection and the watch.
    auto ownMotions = std::make_shared<InjectedMotionCount>();
    wirePointerRelays(host_, PointerRelaysParts::x11(xvfb.display(), ownMotions));
    auto session = pairedSession(xvfb.display(), logs.path(), true, ownMotions);
    ASSERT_TRUE(session) << (peer_ ? peer_->log() : "no peer");
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->established(); }, 10.0))
        << peer_->log();
    session->startPipelineInputRelays();
    ASSERT_FALSE(session->forward.cursorPoll) << "a move tap may run";
    ASSERT_TRUE(session->forward.trackpadHome);
    ASSERT_TRUE(session->lastPointerMoveWasNative()) << "trackpad home's watch does not run";

    const auto send = [&](const MonitorInputEvent& e) {
        ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson())));
    };
    const auto lastMoveNative = [&](bool native) {
        return pumpUntil([&] { return session->lastPointerMoveWasNative() == std::optional<bool>(native); }, 2.0);
    };
    struct Row {
        const char* other;
        bool clickAtOnce;  // no wait for the watch between the other client's move and the click
    };
    for (const Row& row : {Row{"mousemove 700 600", false}, Row{"mousemove_relative 200 150", false},
                           Row{"mousemove 700 600", true}}) {
        const char* other = row.other;
        SCOPED_TRACE(std::string(other) + (row.clickAtOnce ? ", the click at once" : ""));
        const InputPoint before = observer.query().first;
        send(inputEvent("move", 30));
        ASSERT_TRUE(pumpUntil([&] { return observer.query().first != before; })) << "the move never arrived";
        const InputPoint relayPlace = observer.query().first;
        EXPECT_TRUE(lastMoveNative(false)) << "the relay's own move";
        // The watch has read every motion queued for it (it reads what is
        // left at its next 50 ms quiet spell), so the warp is news to it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        observer.take();
        ASSERT_EQ(std::system(("DISPLAY=" + xvfb.display() + " xdotool " + other).c_str()), 0);
        if (!row.clickAtOnce) {
            ASSERT_NE(observer.query().first, relayPlace) << "the other client moved it";
            EXPECT_TRUE(lastMoveNative(true)) << "another client's move";
            observer.take();
        }
        send(inputEvent("leftDown"));
        send(inputEvent("leftUp"));
        std::vector<inputtest::Seen> clicks;
        const auto up = [&] {
            for (const auto& s : observer.take()) clicks.push_back(s);
            return std::any_of(clicks.begin(), clicks.end(), [](const auto& s) { return s.type == XCB_BUTTON_RELEASE; });
        };
        ASSERT_TRUE(pumpUntil(up)) << "no click arrived";
        const auto down = std::find_if(clicks.begin(), clicks.end(), [](const auto& s) { return s.type == XCB_BUTTON_PRESS; });
        ASSERT_NE(down, clicks.end());
        EXPECT_EQ((InputPoint{double(down->x), double(down->y)}), relayPlace) << "the click landed where " << other << " left it";
    }
}

// However the iMac's input stops driving this computer, nothing it held
// stays down: the modifier, the letter key (which the server would repeat
// into the focused window without end) and the button all go up.
struct InputEnd {
    const char* name;
    std::function<void(DisplaySenderSession&, peer::ReceiverPeer&)> end;
};

void PrintTo(const InputEnd& end, std::ostream* out) { *out << end.name; }

class InputRelaySessionEnd : public InputRelaySession, public ::testing::WithParamInterface<InputEnd> {};

TEST_P(InputRelaySessionEnd, NothingTheIMacHeldStaysDown) {
    XvfbServer xvfb(1920, 1080);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::HeldInputProbe probe(xvfb.display());
    ASSERT_TRUE(probe.ok());
    TempDir logs;
    auto session = encryptedSession(xvfb.display(), logs.path(), true);
    ASSERT_TRUE(session) << (peer_ ? peer_->log() : "no peer");
    for (const auto& e : {inputEvent("keyDown", std::nullopt, 59), inputEvent("keyDown", std::nullopt, 0),
                          inputEvent("leftDown")})
        ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson())));
    ASSERT_TRUE(pumpUntil([&] { return probe.keysDown().size() == 2 && probe.buttonsDown() == XCB_BUTTON_MASK_1; }))
        << "the iMac's keys and button never went down";

    GetParam().end(*session, *peer_);
    EXPECT_TRUE(pumpUntil([&] { return probe.keysDown().empty() && probe.buttonsDown() == 0; }))
        << probe.keysDown().size() << " keys down, buttons " << probe.buttonsDown();
    EXPECT_TRUE(probe.records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InputRelaySessionEnd,
    ::testing::Values(
        InputEnd{"TheIMacEndsTheLink", [](DisplaySenderSession&, peer::ReceiverPeer& p) { p.sendTeardown("receiver_quit"); }},
        InputEnd{"TheLinkDrops", [](DisplaySenderSession&, peer::ReceiverPeer& p) { p.dropConnection(); }},
        InputEnd{"ThePersonDisconnects", [](DisplaySenderSession& s, peer::ReceiverPeer&) { s.stopByUser(false, {}); }},
        InputEnd{"InputControlLeavesTheIMac",
                 [](DisplaySenderSession& s, peer::ReceiverPeer&) { s.setInputControlRole(InputControlRole::off); }},
        // As a watch relay, a desktop visit or a prompt relay does before it borrows this computer's input.
        InputEnd{"ARelayBorrowsTheKeyboard", [](DisplaySenderSession& s, peer::ReceiverPeer&) { s.releaseHeldButtons(); }}),
    [](const ::testing::TestParamInfo<InputEnd>& info) { return std::string(info.param.name); });
