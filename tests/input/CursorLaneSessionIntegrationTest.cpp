// The cursor reaches the receiver: a session paired with the receiver peer
// over bridge0 follows the pointer of a private X server (moved with XTest);
// the peer gets lane datagrams in the form its profile asked for, sealed for
// the encrypted session, and `cursor` messages with the same sequence numbers;
// with the idle slow-down on, the poll drops to 20 a second once the pointer
// rests and comes back to 120 on the next move.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/InputWiring.hpp"
#include "platform/Environment.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/peer/CursorLaneReceiver.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

bool inNamespace(const std::string& name, const std::function<void()>& work) {
    bool entered = false;
    std::thread inside([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered) work();
    });
    inside.join();
    return entered;
}

std::vector<MonitorCursor> cursorMessages(const peer::ReceiverPeer& receiver) {
    std::vector<MonitorCursor> out;
    for (const auto& p : receiver.receivedPackets())
        if (p.type == MonitorPacketType::cursor) out.push_back(MonitorCursor::fromJson(p.payload));
    return out;
}

struct LaneCase {
    const char* name;
    std::optional<int64_t> cursorV3;
    std::string magic;
    size_t size;
};

// A pairing receiver offering a version-2 cursor lane (and version-3 cursors when asked).
Bytes laneProfile(std::optional<int64_t> cursorV3) {
    MonitorDisplayProfile p = receiverProfile("Studio", 2560, 1440, ReceiverTiles::none);
    p.cursorUDP = 2;
    p.cursorV3 = cursorV3;
    return receiverProfileJson(p, 2, 0);
}

class CursorLaneSession : public SessionLinkFixture, public ::testing::WithParamInterface<LaneCase> {
protected:
    void TearDown() override {
        if (lane_) lane_->stop();
        SessionLinkFixture::TearDown();
        Environment::unset("TK_CURSOR_IDLE");
        Environment::unset("TK_CURSOR_HZ");
    }
    // The session follows this X server's pointer over the whole screen (no
    // virtual display here); the count of its looks at the pointer.
    std::shared_ptr<std::atomic<int>> followWholeScreen(const XvfbServer& xvfb) {
        wireInput(host_, InputWiringParts::x11(xvfb.display()));
        host_.neighbours.cursor.displayBounds = [](uint32_t) { return std::optional<DisplayRect>({0, 0, 1280, 800}); };
        host_.neighbours.streaming.virtualDisplayID = [] { return uint32_t{1}; };
        auto samples = std::make_shared<std::atomic<int>>(0);
        host_.neighbours.cursor.pointer = [samples, read = host_.neighbours.cursor.pointer] {
            ++*samples;
            return read();
        };
        return samples;
    }
    // Starts the peer with `profile` and its lane listener, and pairs a session with it.
    void pairWithLane(Bytes profile, std::shared_ptr<DisplaySenderSession>& session) {
        peer::ReceiverPeerConfig config;
        config.displayProfile = std::move(profile);
        ASSERT_TRUE(startPeer(std::move(config)));
        lane_ = std::make_unique<peer::CursorLaneReceiver>(
            kPeerIP, 54321, [p = peer_.get()] { return p->laneReceiveKey(); }, peer_->suite());
        bool listening = false;
        ASSERT_TRUE(inNamespace(peerNs_, [&] { listening = lane_->start(); }));
        ASSERT_TRUE(listening);
        session = makeSession(PairingPolicy::mandatory);
        session->connect();
        ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
        session->confirmPairingCode();
        ASSERT_TRUE(pumpUntil([&] { return session->link.isConnected.get() && peer_->laneReceiveKey().has_value(); },
                              10.0))
            << peer_->log();
        ASSERT_TRUE(pumpUntil([&] { return session->receiver.activeProfile.has_value(); }, 5.0));
    }
    std::unique_ptr<peer::CursorLaneReceiver> lane_;
};

TEST_P(CursorLaneSession, PointerMovesReachThePeerOnBothPathsAndThePollRestsWhenThePointerDoes) {
    const LaneCase& c = GetParam();
    XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    Environment::set("TK_CURSOR_IDLE", "1");
    Environment::set("TK_CURSOR_HZ", "0");  // the session's own writer; the sampler has its own test

    const auto samples = followWholeScreen(xvfb);

    std::shared_ptr<DisplaySenderSession> session;
    ASSERT_NO_FATAL_FAILURE(pairWithLane(laneProfile(c.cursorV3), session));

    inputtest::FakePointer fake(xvfb.display());
    fake.moveTo(10, 10);
    session->link.isStreaming.set(true);
    session->startCursorUpdates();
    const std::vector<std::pair<int16_t, int16_t>> moves = {{100, 100}, {400, 300}, {1279, 799}, {640, 20}};
    for (auto [x, y] : moves) {
        fake.moveTo(x, y);
        ASSERT_TRUE(pumpUntil([&] {
            auto sent = cursorMessages(*peer_);
            return !sent.empty() && sent.back().x == x * 2 && sent.back().y == y * 1800 / 1000;
        })) << "no cursor message for " << x << "," << y;
    }
    const auto messages = cursorMessages(*peer_);
    ASSERT_TRUE(pumpUntil([&] { return lane_->cursors().size() >= messages.size(); }));
    const auto datagrams = lane_->cursors();
    EXPECT_TRUE(lane_->rejected().empty()) << lane_->rejected().front();
    ASSERT_EQ(datagrams.size(), messages.size());
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const auto& d = datagrams[i];
        const auto& m = messages[i];
        EXPECT_EQ(d.magic, c.magic);
        EXPECT_EQ(d.size, c.size);
        EXPECT_TRUE(d.sealed);
        ASSERT_TRUE(m.s);
        EXPECT_EQ(d.sequence, *m.s);
        EXPECT_EQ(d.x, m.x);
        EXPECT_EQ(d.y, m.y);
        EXPECT_EQ(d.width, 2560);
        EXPECT_EQ(d.height, 1440);
        EXPECT_EQ(d.visible, m.visible);
        if (i > 0) {
            EXPECT_EQ(d.sequence, datagrams[i - 1].sequence + 1);
        }
    }

    // The poll's pace, counted in samples over windows of the manual clock.
    auto count = [&](double seconds) {
        const int before = *samples;
        for (double t = 0; t < seconds - 1e-9; t += 0.05) advance(0.05);
        return *samples - before;
    };
    const int firstHalfSecond = count(0.5);
    count(0.5);
    const int restingSecond = count(1.0);
    EXPECT_GE(firstHalfSecond, 50);
    EXPECT_LE(firstHalfSecond, 70);
    EXPECT_GE(restingSecond, 15);
    EXPECT_LE(restingSecond, 25);
    const int before = *samples;
    fake.moveTo(700, 500);
    ASSERT_TRUE(pumpUntil([&] { return *samples > before; }));
    const int afterMove = count(0.25);
    EXPECT_GE(afterMove, 24);
    EXPECT_LE(afterMove, 36);
    EXPECT_EQ(session->pointer.cursorTimerHz, 120);

    session->teardown(std::nullopt, false, "sender_user_stop", false, {});
    const int stopped = *samples;
    count(0.5);
    EXPECT_EQ(*samples, stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CursorLaneSession,
    ::testing::Values(LaneCase{"lane2", std::nullopt, "TKC1", 28}, LaneCase{"lane3", 1, "TKC3", 36}),
    [](const auto& info) { return std::string(info.param.name); });

// With the lane sampler on (the default 240 a second), the sampler writes the
// lane: the peer gets "TKC3" datagrams at the stream's pixel scale from the
// sampler's generation, their sequence numbers taken from the same counter as
// the `cursor` messages, and the lane's start is logged.
TEST_F(CursorLaneSession, TheSamplerWritesTheLaneWithTheSessionsSequence) {
    XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    LogRecorder log;
    followWholeScreen(xvfb);

    std::shared_ptr<DisplaySenderSession> session;
    ASSERT_NO_FATAL_FAILURE(pairWithLane(laneProfile(1), session));

    inputtest::FakePointer fake(xvfb.display());
    fake.moveTo(10, 10);
    session->link.isStreaming.set(true);
    session->startCursorUpdates();
    EXPECT_TRUE(log.contains(std::string("cursor lane: UDP to ") + kPeerIP + ":54321")) << "no lane start line";
    // The sampler runs on its own clock: real time passes here.
    for (auto [x, y] : std::vector<std::pair<int16_t, int16_t>>{{100, 100}, {400, 300}, {1279, 799}}) {
        fake.moveTo(x, y);
        ASSERT_TRUE(pumpUntil([&] {
            auto got = lane_->cursors();
            return !got.empty() && got.back().x == x * 2 && got.back().y == y * 1800 / 1000;
        })) << "no datagram for " << x << "," << y << " (" << lane_->cursors().size() << " datagrams, "
                << lane_->rejected().size() << " rejected"
                << (lane_->rejected().empty() ? std::string() : ": " + lane_->rejected().front()) << ")";
    }
    const auto datagrams = lane_->cursors();
    EXPECT_TRUE(lane_->rejected().empty()) << lane_->rejected().front();
    ASSERT_GE(datagrams.size(), 3u);
    for (size_t i = 0; i < datagrams.size(); ++i) {
        EXPECT_EQ(datagrams[i].magic, "TKC3");
        EXPECT_EQ(datagrams[i].size, 36u);
        EXPECT_TRUE(datagrams[i].sealed);
        EXPECT_EQ(datagrams[i].width, 2560);
        EXPECT_EQ(datagrams[i].generation % 2, 1) << "the sampler's odd generation, not the session writer's 0";
        if (i > 0) {
            EXPECT_GT(datagrams[i].sequence, datagrams[i - 1].sequence);
        }
    }
    // One counter: no number appears both as a datagram and as a message.
    for (const auto& m : cursorMessages(*peer_))
        for (const auto& d : datagrams) EXPECT_NE(d.sequence, m.s.value_or(0));

    session->teardown(std::nullopt, false, "sender_user_stop", false, {});
    const size_t stopped = lane_->cursors().size();
    fake.moveTo(600, 600);
    advance(0.2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the sampler's own clock, were it still running
    EXPECT_EQ(lane_->cursors().size(), stopped);
}

// With no idle setting, the poll and the lane sampler take the idle pace
// while the pointer's raw motion is heard and the pointer rests; an explicit
// "0" keeps the poll's full pace. The poll is counted on the manual clock, the
// sampler (its own clock) over a second of real time with the manual clock
// standing: only an upper bound, which a loaded machine cannot miss.
struct RestingPace {
    int pollSecond = 0;     // the poll's looks in a second of rest (manual clock)
    int samplerSecond = 0;  // the sampler's looks in a real second of rest
};

class CursorLaneRest : public CursorLaneSession {
protected:
    RestingPace restingPace(const std::optional<std::string>& idleSetting) {
        XvfbServer xvfb(1280, 800);
        if (!xvfb.started()) {
            skipped_ = xvfb.failure();
            return {};
        }
        if (idleSetting) Environment::set("TK_CURSOR_IDLE", *idleSetting);
        const auto samples = followWholeScreen(xvfb);
        std::shared_ptr<DisplaySenderSession> session;
        pairWithLane(laneProfile(1), session);
        if (!session) return {};
        inputtest::FakePointer fake(xvfb.display());
        fake.moveTo(10, 10);
        session->link.isStreaming.set(true);
        session->startCursorUpdates();
        fake.moveTo(300, 200);
        EXPECT_TRUE(pumpUntil([&] {
            auto got = lane_->cursors();
            return !got.empty() && got.back().x == 600;
        })) << "the move did not reach the lane";
        RestingPace pace;
        auto count = [&](double seconds) {
            const int before = *samples;
            for (double t = 0; t < seconds - 1e-9; t += 0.05) advance(0.05);
            return *samples - before;
        };
        count(1.0);
        pace.pollSecond = count(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int before = *samples;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        pace.samplerSecond = *samples - before;
        session->teardown(std::nullopt, false, "sender_user_stop", false, {});
        return pace;
    }
    std::string skipped_;
};

TEST_F(CursorLaneRest, WithNoIdleSettingARestingPointerSlowsThePollAndTheLane) {
    const RestingPace pace = restingPace(std::nullopt);
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    EXPECT_GE(pace.pollSecond, 15);
    EXPECT_LE(pace.pollSecond, 25) << "the poll's looks in a second of rest";
    EXPECT_LE(pace.samplerSecond, 40) << "the lane sampler's looks in a second of rest";
}

TEST_F(CursorLaneRest, AnIdleSettingOfZeroKeepsThePollsFullPace) {
    const RestingPace pace = restingPace(std::string("0"));
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    EXPECT_GE(pace.pollSecond, 110) << "the poll's looks in a second of rest";
}

}  // namespace
