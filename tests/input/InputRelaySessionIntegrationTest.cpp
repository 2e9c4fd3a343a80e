// The receiver's input reaches this computer through a real session: a
// session with the app's input relay wiring, paired with the receiver peer
// over bridge0, takes the peer's sealed input events and injects them into a
// private X server, where another client's window sees the pointer move and
// the key typed; the input debug log records kinds and counts only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/InputRelayWiring.hpp"
#include "input/InjectionBackend.hpp"
#include "input/InputDebugLog.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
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

class InputRelaySession : public SessionLinkFixture {};

TEST_F(InputRelaySession, SealedInputFromThePeerMovesThePointerAndTypes) {
    XvfbServer xvfb(1920, 1080);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::Observer observer(xvfb.display());
    ASSERT_TRUE(observer.ok());
    TempDir logs;
    auto parts = InputRelayParts::x11(xvfb.display());
    parts.log = std::make_shared<InputDebugLog>(logs.path() / "default", true);
    parts.log->setCustomFolder(logs.path());
    parts.watchBetaChannel = nullptr;
    wireInputRelay(host_, parts);

    peer::ReceiverPeerConfig config;
    config.displayProfile = receiverProfileJson(receiverProfile("Studio", 2560, 1440, ReceiverTiles::none), 2, 0);
    ASSERT_TRUE(startPeer(std::move(config)));
    auto session = makeSession(PairingPolicy::mandatory);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->established(); }, 10.0))
        << peer_->log();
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

    parts.log->flush();
    const std::string log = readAll(logs.path() / "input-debug.log");
    EXPECT_NE(log.find("sender received #1 kind=move dx=30 dy=0"), std::string::npos) << log;
    EXPECT_NE(log.find("kind=keyDown"), std::string::npos) << log;
    EXPECT_EQ(log.find("keyCode"), std::string::npos) << log;

    // The link ends: nothing more is injected.
    session->stopByUser(false, {});
    ASSERT_TRUE(pumpUntil([&] { return !session->link.connection; }));
    observer.take();
}
