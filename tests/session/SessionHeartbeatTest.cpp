// The heartbeat's pace, sequence and the facts each beat carries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Clock.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/SessionHeartbeat.hpp"

using namespace tarnwick;

namespace {

struct Beats {
    std::vector<MonitorHeartbeat> received;
    std::function<void(const Bytes&)> sink() {
        return [this](const Bytes& packet) {
            Bytes buffer = packet;
            auto framed = nextMonitorPacket(buffer, true);
            ASSERT_TRUE(framed);
            ASSERT_EQ(framed->type, MonitorPacketType::heartbeat);
            ASSERT_TRUE(buffer.empty());
            received.push_back(MonitorHeartbeat::fromJson(framed->payload));
        };
    }
};

TEST(SessionHeartbeat, BeatsEveryTwoSecondsWithSequenceOneTwoThree) {
    ManualClock clock;
    Beats beats;
    SessionHeartbeat heartbeat(clock.clock(), {}, beats.sink());
    heartbeat.start();
    clock.advance(1.999);
    EXPECT_TRUE(beats.received.empty());
    clock.advance(0.001);
    ASSERT_EQ(beats.received.size(), 1u);
    clock.advance(4.0);
    ASSERT_EQ(beats.received.size(), 3u);
    for (size_t i = 0; i < beats.received.size(); ++i) EXPECT_EQ(beats.received[i].sequence, i + 1);

    heartbeat.stop();
    clock.advance(10);
    EXPECT_EQ(beats.received.size(), 3u);
    // A restart goes on counting, and a stop and start within one interval
    // leaves one pace, not two.
    heartbeat.start();
    heartbeat.stop();
    heartbeat.start();
    clock.advance(2.0);
    ASSERT_EQ(beats.received.size(), 4u);
    EXPECT_EQ(beats.received.back().sequence, 4u);
}

TEST(SessionHeartbeat, FactsOfEachBeat) {
    struct Row {
        bool screensAsleep, sleepWithMac, sunrise, reduceMotion;
        bool wantAsleep, wantSunrise;
    };
    const Row rows[] = {
        {true, true, true, false, true, true},
        {true, false, true, false, false, true},   // sleepWithMac off: never asleep
        {false, true, true, true, false, false},   // reduce motion: no sunrise
        {true, true, false, false, true, false},
    };
    for (const Row& row : rows) {
        ManualClock clock;
        Beats beats;
        SessionHeartbeatFacts facts;
        facts.screensAsleep = [&] { return row.screensAsleep; };
        facts.sleepWithMac = [&] { return row.sleepWithMac; };
        facts.sunriseEnabled = [&] { return row.sunrise; };
        facts.reduceMotion = [&] { return row.reduceMotion; };
        facts.userIdleSeconds = [] { return std::optional<double>(12.5); };
        facts.garden = [] { return GardenReading{true, 2, 2.6}; };
        SessionHeartbeat heartbeat(clock.clock(), facts, beats.sink());
        heartbeat.sendNow();
        ASSERT_EQ(beats.received.size(), 1u);
        const MonitorHeartbeat& beat = beats.received[0];
        EXPECT_EQ(beat.displaysAsleep, row.wantAsleep);
        EXPECT_EQ(beat.sunrise, row.wantSunrise);
        EXPECT_EQ(beat.userIdleSeconds, 12.5);
        EXPECT_EQ(beat.wickStage, 2);
        EXPECT_EQ(beat.treeGrowth, 2.6);
        EXPECT_EQ(beat.night, true);
        EXPECT_FALSE(beat.clockOffset);
    }
}

TEST(SessionHeartbeat, AFailedEncodeSendsNothingButUsesItsNumber) {
    ManualClock clock;
    Beats beats;
    SessionHeartbeatFacts facts;
    bool broken = true;
    facts.userIdleSeconds = [&] {
        return broken ? std::optional<double>(std::numeric_limits<double>::quiet_NaN()) : std::optional<double>(1.0);
    };
    SessionHeartbeat heartbeat(clock.clock(), facts, beats.sink());
    EXPECT_EQ(heartbeat.sendNow().sequence, 1u);
    EXPECT_TRUE(beats.received.empty());
    broken = false;
    heartbeat.sendNow();
    ASSERT_EQ(beats.received.size(), 1u);
    EXPECT_EQ(beats.received[0].sequence, 2u);
    EXPECT_EQ(heartbeat.heartbeatsSent(), 2u);
}

// A beat still scheduled when its heartbeat goes (the session ended) finds
// nothing to run on.
TEST(SessionHeartbeat, ABeatScheduledAfterTheHeartbeatWentDoesNothing) {
    ManualClock clock;
    Beats beats;
    auto heartbeat = std::make_unique<SessionHeartbeat>(clock.clock(), SessionHeartbeatFacts{}, beats.sink());
    heartbeat->start();
    heartbeat.reset();
    clock.advance(5.0);
    EXPECT_TRUE(beats.received.empty());
}

}  // namespace
