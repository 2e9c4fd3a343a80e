// The X11 stream under supervision: the session holds a handle on the port's
// running pipeline, so the receiver's refresh requests reach it, and the
// capture watchdog reads the port's capture health. On X11 an unchanged
// screen sends idle ticks and no picture: that is never a stall, while a
// capture that falls silent trips the watchdog once. Scripted capture on the
// pumped main queue (a manual clock).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "display/fake/SyntheticCaptureBackend.hpp"
#include "pipeline/AppliedKnobs.hpp"
#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/CaptureTickHealth.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/linux/X11StreamingPipeline.hpp"
#include "session/linux/X11StreamingPort.hpp"
#include "session/StreamSnapshot.hpp"
#include "tests/session/QuietStreamingPipeline.hpp"
#include "tests/session/X11PortFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using State = CaptureHealth::State;

// ---- the health the watchdog reads from the capture's ticks

TEST(CaptureTickHealthTest, TicksKeepTheCaptureHealthyAndSilenceStartsTheStallClock) {
    struct Row {
        const char* what;
        std::vector<std::pair<double, CaptureFrameStatus>> ticks;  // (uptime, status) after a start at 100
        double at;
        State state;
        bool stalled;
    };
    using S = CaptureFrameStatus;
    // The start is at 100 and the limit is 8 s, reached inclusively: 107.9 passes and 108.0
    // stalls. Until a picture has come the time runs from the start, so an idle tick at 107.9 does
    // not save the capture at 108.0. After a picture it runs from the last tick of either kind:
    // 101 gives 109, and an idle tick at 120 gives 128. A stopped capture counts as stalled at
    // once, 0.1 s after its tick.
    const Row rows[] = {
        {"no tick yet, within the limit", {}, 107.9, State::starting, false},
        {"no tick ever", {}, 108.0, State::starting, true},
        {"pictures flowing", {{101, S::complete}, {150, S::complete}}, 150.5, State::active, false},
        {"an unchanged screen ticks idle", {{101, S::complete}, {149.9, S::idle}}, 150, State::idle, false},
        {"idle ticks only, never a picture", {{100.1, S::idle}, {107.9, S::idle}}, 108.0, State::idle, true},
        {"silent after a picture, within the limit", {{101, S::complete}}, 108.9, State::unknown, false},
        {"silent after a picture", {{101, S::complete}}, 109.0, State::unknown, true},
        {"silent after idle ticks: timed from the last tick", {{101, S::complete}, {120, S::idle}}, 127.9,
         State::unknown, false},
        {"silent after idle ticks, past the limit", {{101, S::complete}, {120, S::idle}}, 128.0, State::unknown, true},
        {"the capture stopped", {{101, S::complete}, {102, S::stopped}}, 102.1, State::stopped, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CaptureTickHealth tick(100);
        for (const auto& [at, status] : row.ticks) tick.record(status, at);
        // The state depends on the moment asked about as well as on the ticks: a picture 0.5 s old
        // reads active, one 7.9 s old reads unknown though it is not yet a stall.
        const CaptureHealth seen = tick.view(row.at);
        EXPECT_EQ(seen.state, row.state);
        EXPECT_EQ(seen.isStalled(row.at, 8.0).first, row.stalled);
    }
}

// ---- the session's handle on the port's pipeline

// Records what the handle asks of the pipeline.
struct RecordingPipeline : QuietStreamingPipeline {
    void stop() override { calls.push_back("stop"); }
    void refresh() override { calls.push_back("refresh"); }
    void handleBatchRefusal(int reason) override { calls.push_back("refusal " + std::to_string(reason)); }
    void resetClockRegime() override { calls.push_back("clock reset"); }
    void noteSleep() override { calls.push_back("sleep"); }
    void handleWake() override { calls.push_back("wake"); }
    std::vector<std::string> calls;
};

// Capture ticks and timers share the pumped main queue, so an emitted tick is handled and time
// passes only when a test advances that queue. A pipeline's own work may run on real threads,
// which is why some tests also wait by the steady clock.
class X11StreamSupervision : public X11PortFixture<SyntheticCaptureBackend> {
protected:
    void SetUp() override {
        // The base goes first: it fills the host, backend and display list from which the session
        // is made.
        X11PortFixture::SetUp();
        makeConnectedSession();
    }
    void configureParts(X11StreamingParts& parts) override {
        parts.sampleQueue = MainQueue::pumped();  // frames arrive as the test pumps
        parts.watchOnIMac = [] { return true; };
    }
    bool pipelineRunning() {
        StreamSnapshotFigures figures;
        // Only the answer counts: the port returns false when it has no running pipeline, and the
        // figures are thrown away.
        return port().snapshotFigures(figures);
    }
    // A running capture watched by the session (its pipeline a stand-in).
    void startWatchedCapture() {
        // No startPipeline call comes before the capture here, so the session's handle is filled
        // by hand.
        session_->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
        // A failed ASSERT in a helper leaves the helper only; the calling test still runs on.
        ASSERT_TRUE(port().startCaptureStream(picture_));
        MainQueue::pumped()->advance(0.0);
        ASSERT_TRUE(session_->link.isStreaming.get());
        ASSERT_EQ(backend_->streams.size(), 1u);
    }
    // `seconds` of capture ticks every 0.25 s: a picture every `pictureEvery`
    // ticks (0: none), idle ticks otherwise.
    void tick(double seconds, int pictureEvery) {
        // Counting from 1 puts the first picture on tick number `pictureEvery`, not on the first
        // tick: tick(2, 4) sends 8 ticks with pictures at the 4th and 8th. A part of a step is cut
        // off, so less than 0.25 s sends nothing.
        for (int i = 1; i <= static_cast<int>(seconds / 0.25); ++i) {
            // The test for zero must come first, as it keeps the remainder from dividing by zero.
            const bool picture = pictureEvery > 0 && i % pictureEvery == 0;
            // The newest stream is looked up at each tick, so ticks follow the capture across a
            // restart.
            backend_->streams.back()->emit(picture ? CaptureFrameStatus::complete : CaptureFrameStatus::idle);
            MainQueue::pumped()->advance(0.25);
        }
    }
    void silent(double seconds) {
        // Time moves in the same 0.25 s steps as in tick, with nothing emitted: 14 s are 56 steps.
        for (int i = 0; i < static_cast<int>(seconds / 0.25); ++i) MainQueue::pumped()->advance(0.25);
    }

    LogRecorder logs_;
};

TEST_F(X11StreamSupervision, TheSessionHoldsAHandleOnTheRunningPipelineOnly) {
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    // The copy keeps the first handle alive after the session replaces it, so that it can be tried
    // as a stale one below.
    auto first = session_->capture.pipeline;
    ASSERT_NE(first, nullptr) << "the capture start gives the session its pipeline handle";
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    auto second = session_->capture.pipeline;
    ASSERT_NE(second, first);
    first->stop();
    EXPECT_TRUE(pipelineRunning()) << "a stale handle stops nothing";
    second->stop();
    EXPECT_FALSE(pipelineRunning());
    second->refreshForReceiver(VideoPipelinePort::RefreshReason::unspecified);  // gone: nothing, no crash
}

TEST_F(X11StreamSupervision, TheReceiversRefreshRequestReachesThePipelineWithItsReason) {
    struct Row {
        const char* what;
        Bytes payload;
        std::vector<std::string> calls;
    };
    // A single byte of 1 or 2 becomes reason 0 or 1; another value or an empty payload becomes 2.
    // The refusal must reach the pipeline before the refresh. A payload longer than one byte
    // causes neither call.
    const Row rows[] = {
        {"batch refused", Bytes{1}, {"refusal 0", "refresh"}},
        {"second request", Bytes{2}, {"refusal 1", "refresh"}},
        {"other byte", Bytes{7}, {"refusal 2", "refresh"}},
        {"empty", Bytes{}, {"refusal 2", "refresh"}},
        {"two bytes: dropped", Bytes{1, 1}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto pipeline = std::make_shared<RecordingPipeline>();
        int stops = 0;
        // The handle is put in directly, without the port, so the callback stands for the owner
        // and counts how often it is asked to end the pipeline.
        session_->capture.pipeline =
            makeSessionPipelineHandle(pipeline, [&](const StreamingPipeline&) { ++stops; });
        session_->dispatchControlPacket(MonitorPacketType::tileRefresh, row.payload);
        EXPECT_EQ(pipeline->calls, row.calls);
        session_->capture.pipeline->stop();
        session_->capture.pipeline->stop();
        EXPECT_EQ(stops, 1) << "the owner ends the pipeline, once";
    }
}

TEST_F(X11StreamSupervision, ScreensSleepingAndWakingReachThePipelineAndTheReceiverAtOnce) {
    auto pipeline = std::make_shared<RecordingPipeline>();
    session_->capture.pipeline = makeSessionPipelineHandle(pipeline, [](const StreamingPipeline&) {});
    auto heartbeats = [&] {
        size_t n = 0;
        // The packet type is read at index 4, so shorter packets are passed over before the index
        // is used. Each match adds one.
        for (const auto& packet : connection_->sent) n += packet.size() > 4 && packet[4] == uint8_t(MonitorPacketType::heartbeat);
        return n;
    };
    // Connecting may already have sent heartbeats, so only the growth from here is compared.
    const size_t before = heartbeats();
    session_->setMacScreensAsleep(true);
    session_->setMacScreensAsleep(true);  // no change: nothing
    EXPECT_EQ(pipeline->calls, std::vector<std::string>({"sleep"}));
    EXPECT_EQ(heartbeats(), before + 1);
    session_->setMacScreensAsleep(false);
    // The record still holds the earlier sleep. The clock regime is reset before the wake is
    // handled, and the order is part of the check.
    EXPECT_EQ(pipeline->calls, std::vector<std::string>({"sleep", "clock reset", "wake"}));
    EXPECT_EQ(heartbeats(), before + 2);
}

TEST_F(X11StreamSupervision, AWatchPauseEndsThePipelineOnceItsWireIsEmptyAndTheResumeStartsAgain) {
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    ASSERT_TRUE(port().startCaptureStream(picture_));
    MainQueue::pumped()->advance(0.0);
    auto& watch = session_->host().neighbours.watchCapture;
    std::optional<bool> paused;
    watch.pauseCapture([&](bool ok) { paused = ok; });
    // The pause is answered only after work off the main queue, so the limit is in real time;
    // advancing by 0.0 runs what is queued without moving the manual clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!paused && std::chrono::steady_clock::now() < end) {
        MainQueue::pumped()->advance(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An empty value means that no answer came within five seconds, which fails here just as a
    // refusal would.
    EXPECT_EQ(paused, std::optional<bool>(true));
    EXPECT_TRUE(watch.capturePaused());
    EXPECT_FALSE(pipelineRunning());
    EXPECT_FALSE(backend_->streams.back()->isRunning());
    std::optional<bool> pausedAgain;
    watch.pauseCapture([&](bool ok) { pausedAgain = ok; });
    EXPECT_EQ(pausedAgain, std::optional<bool>(false)) << "nothing runs to pause";

    std::optional<bool> resumed;
    watch.resumeCapture([&](bool ok) { resumed = ok; });
    // The answer is read without pumping, so the resume must report before resumeCapture returns.
    EXPECT_EQ(resumed, std::optional<bool>(true));
    EXPECT_TRUE(watch.capturePaused()) << "held until the iMac shows the fresh picture";
    EXPECT_TRUE(pipelineRunning());
    // The resume makes a new stream beside the stopped one instead of starting the old one again.
    EXPECT_EQ(backend_->streams.size(), 2u);
}

TEST_F(X11StreamSupervision, TheRunningPipelineTellsItsOwnKnobValues) {
    EXPECT_FALSE(port().reportAppliedKnobs([](const AppliedKnobs&) {})) << "no pipeline yet";
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    std::mutex lock;
    std::optional<AppliedKnobs> knobs;
    // True says only that a pipeline took the request. The values may come later from another
    // thread, hence the mutex around them.
    ASSERT_TRUE(port().reportAppliedKnobs([&](const AppliedKnobs& reported) {
        std::lock_guard guard(lock);
        knobs = reported;
    }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (bool seen = false; !seen && std::chrono::steady_clock::now() < end;) {
        // The sleep comes before the lock is taken, so the reporting thread can get in. The main
        // queue is not pumped here: the report must arrive without it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard guard(lock);
        seen = knobs.has_value();
    }
    std::lock_guard guard(lock);
    ASSERT_TRUE(knobs);
    // The fixture offers a tile protocol and marks the picture as tiled, which leads to this
    // transport.
    EXPECT_EQ(knobs->transport, "tiles");
    EXPECT_EQ(knobs->tileBands, 1);
}

TEST_F(X11StreamSupervision, TheWatchdogLeavesAFlowingOrUnchangedCaptureAlone) {
    struct Row {
        const char* what;
        int pictureEvery;
        const char* healthLine;
    };
    // Each row runs 30 s, or 120 ticks: 4 gives a picture every second, while 1000 is never
    // reached and leaves idle ticks only.
    const Row rows[] = {
        {"pictures every second", 4, "Tarnwick: capture health state=active"},
        {"one picture, then an unchanged screen", 1000, "Tarnwick: capture health state=idle"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        startWatchedCapture();
        // This first picture matters to the second row, since idle ticks with no picture before
        // them count as a stall.
        backend_->streams.back()->emit(CaptureFrameStatus::complete);
        tick(30, row.pictureEvery);
        EXPECT_TRUE(logs_.contains(row.healthLine));
        EXPECT_EQ(logs_.count("Tarnwick: capture health state=unknown"), 0u);
        EXPECT_EQ(logs_.count("Tarnwick: capture watchdog tripped"), 0u);
        EXPECT_EQ(backend_->streams.size(), 1u) << "no restart";
        // Each row needs a fresh backend, as startWatchedCapture expects exactly one stream. SetUp
        // runs after the last row too, so the framework's own TearDown finds a session to end.
        TearDown();
        SetUp();
        // Cleared last, so that lines from the teardown and the new set-up do not count for the
        // next row.
        logs_.clear();
    }
}

TEST_F(X11StreamSupervision, ASilentCaptureTripsOnceAndIsRestartedOnce) {
    startWatchedCapture();
    tick(2, 4);
    // Long enough for the trip and the delayed restart; a second trip within the same silence
    // would break the counts of one below.
    silent(14);
    EXPECT_EQ(logs_.count("Tarnwick: capture watchdog tripped — state=unknown"), 1u);
    EXPECT_EQ(logs_.count("Tarnwick: watchdog (unknown) — soft restart of capture pipeline"), 1u);
    EXPECT_TRUE(logs_.contains("capture: restarting the X11 capture (watchdog (unknown))"));
    ASSERT_EQ(backend_->streams.size(), 2u);
    EXPECT_FALSE(backend_->streams[0]->isRunning());
    ASSERT_NE(session_->capture.pipeline, nullptr) << "the rebuilt capture hands the session its new pipeline";
    // The new capture sends its first picture, then an unchanged screen: nothing more trips.
    backend_->streams.back()->emit(CaptureFrameStatus::complete);
    // 80 idle ticks over 20 s, well past the time in which the first silence tripped. The counts
    // below include that earlier trip and must not grow.
    tick(20, 0);
    EXPECT_EQ(logs_.count("Tarnwick: capture watchdog tripped"), 1u);
    EXPECT_EQ(backend_->streams.size(), 2u);
}

TEST_F(X11StreamSupervision, TicksResumingBeforeTheRestartCancelIt) {
    startWatchedCapture();
    tick(1, 4);
    // Silent until just before a pass trips, then ticking again within the 0.5 s delay.
    for (int i = 0; i < 80 && logs_.count("Tarnwick: capture watchdog tripped") == 0; ++i)
        MainQueue::pumped()->advance(0.25);
    // The loop also ends after 80 steps, or 20 s, without a trip, so the trip is confirmed before
    // going on.
    ASSERT_EQ(logs_.count("Tarnwick: capture watchdog tripped"), 1u);
    // One picture, sent at most one 0.25 s step after the trip and so inside the delay.
    tick(0.25, 1);
    // Two more seconds carry the clock past the delay, so a restart that was not cancelled would
    // show as a second stream.
    tick(2, 0);
    EXPECT_EQ(logs_.count("Tarnwick: capture watchdog recovery cancelled — capture is healthy"), 1u);
    EXPECT_EQ(backend_->streams.size(), 1u);
}

}  // namespace
