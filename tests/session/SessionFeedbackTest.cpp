// The receiver's presentation feedback on a streaming session, on the pumped
// main queue's manual clock: the tick publishes what the feedback shows, live
// adapt steps and retunes the running capture, the 0.5 s capture tuning
// reconfigures it only on a change, the 30 s summary line and the genlock.
// The capture side is scripted through the session's streaming port.
#include <gtest/gtest.h>

#include <cmath>

#include "display/CaptureBackend.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/PresentReplay.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tiles/TileTunables.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A running capture stream that keeps every configuration it was given.
class RecordingStream final : public CaptureStream {
public:
    void addStreamOutput(std::shared_ptr<CaptureStreamOutput>, CaptureOutputType, std::shared_ptr<DispatchQueue>) override {}
    void removeStreamOutput(const std::shared_ptr<CaptureStreamOutput>&, CaptureOutputType) override {}
    // Completes inside the call with nullopt, which stands for success here, so starting the
    // stream needs no turn of the queue.
    void startCapture(CaptureCompletion completion) override { completion(std::nullopt); }
    void stopCapture(CaptureCompletion completion) override { completion(std::nullopt); }
    // Keeps the configuration before answering, so updates counts attempts, the failed ones
    // included. The answer comes inside the call as well: nullopt means applied, and a text in
    // failure ends up behind "failed" in the session's tuning log line.
    void updateConfiguration(const CaptureStreamConfiguration& configuration, CaptureCompletion completion) override {
        updates.push_back(configuration);
        completion(failure);
    }
    std::vector<CaptureStreamConfiguration> updates;
    std::optional<std::string> failure;
};

// Counts a missed frame as shown for two refreshes and the others for one, so the cadence counts
// add up to frames. For example, report(30, 3) gives cadence1 27 and cadence2 3, which is 90
// percent on time. The refresh of 16.667 ms is that of a 60 Hz display.
MonitorPresentFeedback report(int64_t frames, int64_t missed) {
    MonitorPresentFeedback f;
    f.frames = frames;
    f.missed = missed;
    f.p2g = 9.5;
    f.refresh = 16.667;
    f.cadence1 = frames - missed;
    f.cadence2 = missed;
    f.cadence34 = 0;
    return f;
}

class SessionFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        discoveredAlready(host_);
        host_.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
        // The same store the session reads its switches from, so a value a test sets here also
        // reaches a session that is already streaming.
        settings_ = host_.standardDefaults;
        // The base values that tuning starts from. A rate equal to this one is logged as "full",
        // and the depth of 3 stays until a setting, a decided value or live adapt replaces it.
        configuration_.minimumFrameInterval = 1.0 / 60.0;
        configuration_.queueDepth = 3;
        auto& streaming = host_.neighbours.streaming;
        streaming.createReceiverDisplay = [](const MonitorDisplayProfile&) { return std::optional<bool>(true); };
        streaming.virtualDisplayID = [] { return uint32_t{77}; };
        streaming.startPipeline = [](const CapturePicture&, const MonitorDisplayProfile&) { return true; };
        streaming.startCaptureStream = [this](const CapturePicture&) {
            // Set before streamingStarted(), so that a tuning set off by the start already finds
            // the capture through withRunningCapture.
            running_ = true;
            session_->streamingStarted();
            return true;
        };
        // Lends out the stream and the fixture's own configuration by reference, so a change made
        // to the configuration is still there at the next use. While no capture runs the callback
        // is skipped, and nothing is added to updates.
        streaming.withRunningCapture =
            [this](const std::function<void(CaptureStream&, CaptureStreamConfiguration&)>& use) {
                if (running_) use(stream_, configuration_);
            };
        streaming.pipelinePresentFeedback = [this](const MonitorPresentFeedback&, double now) {
            pipelineReports_.push_back(now);
        };
        // The line is built by make(), which is called only while tracing is on; with tracing off
        // neither the text nor an entry comes about.
        streaming.writeFrameTrace = [this](const std::function<std::string()>& make) {
            if (tracing_) trace_.push_back(make());
        };
        streaming.setPipelineGenlock = [this](double phaseNs, double periodNs) {
            genlocks_.emplace_back(phaseNs, periodNs);
        };
        host_.neighbours.capture.stopCapture = [this] { running_ = false; };
    }
    void TearDown() override {
        // Answers the sends still waiting on the connection before the session goes. The list is
        // swapped out first, so a completion that queues another send cannot change the vector
        // being walked.
        if (connection_)
            for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
        session_.reset();
        // The pumped queue is shared by the tests. Running it 10 s on lets leftover work come due
        // here, while the fixture members that the port lambdas use are still alive, and not in
        // the next test.
        MainQueue::pumped()->advance(10.0);
    }

    // Brings a new session to the streaming state without a handshake: the link is marked
    // connected by hand and the first encoded frame is reported directly. The first call in a test
    // does not move the clock, which the tests on exact times count on. A later call first answers
    // the last session's sends and gives it 3 s to wind down.
    void startStreaming() {
        if (connection_) {
            for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
            MainQueue::pumped()->advance(3.0);
        }
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        connection_ = std::make_shared<RecordingConnection>();
        session_->link.connection = connection_;
        session_->link.isConnected.set(true);
        MonitorDisplayProfile profile;
        profile.tileProtocol = 1;
        session_->startStreaming(profile);
        session_->firstEncodedFrameReceived();
        // A fatal assertion in a helper leaves only the helper, so after a failure here the test
        // body still goes on.
        ASSERT_TRUE(session_->link.isStreaming.get());
    }
    double now() const { return MainQueue::pumped()->now(); }

    // Declared ahead of host_ and session_, and so destroyed after them: the host was given the
    // bare pointer.
    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<UserDefaults> settings_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<RecordingConnection> connection_;
    bool running_ = false;
    RecordingStream stream_;
    CaptureStreamConfiguration configuration_;
    std::vector<double> pipelineReports_;
    std::vector<std::pair<double, double>> genlocks_;
    bool tracing_ = true;
    std::vector<std::string> trace_;
    LogRecorder logs_;
};

TEST_F(SessionFeedback, TheTickPublishesTheShownRateAndCadenceOfTheFeedback) {
    startStreaming();
    int announced = 0;
    session_->live.onFiguresChanged = [&] { ++announced; };
    auto& metrics = *session_->live.liveMetrics;
    EXPECT_EQ(metrics.shownFPS.get(), std::nullopt);

    // A report every half second, 30 frames each, 3 of them shown twice; the
    // tick at 2 s publishes.
    for (int i = 0; i < 4; ++i) {
        // Sent as JSON through the packet dispatch, so the parsing is covered too; the tests
        // further down hand their reports straight to handlePresentFeedback().
        session_->dispatchControlPacket(MonitorPacketType::presentFeedback, report(30, 3).toJson());
        MainQueue::pumped()->advance(0.5);
    }
    EXPECT_EQ(pipelineReports_.size(), 4u) << "every report reaches the pipeline's copy-ahead lead";
    // Thirty frames every half second make 60 a second, and 27 of 30 shown for one refresh make 90
    // percent.
    EXPECT_EQ(metrics.shownFPS.get(), 60);
    EXPECT_EQ(metrics.cadencePercent.get(), 90);
    EXPECT_EQ(session_->live.tick.announcedFigures.shownFPS, 60);
    EXPECT_EQ(session_->live.tick.announcedFigures.cadencePercent, 90);
    EXPECT_GE(announced, 1);

    // The same figures on later ticks are not announced again.
    const int before = announced;
    // Two more reports of the same kind fill another second at 60 and 90, so the figures do not
    // move and the callback stays silent.
    session_->dispatchControlPacket(MonitorPacketType::presentFeedback, report(30, 3).toJson());
    MainQueue::pumped()->advance(0.5);
    session_->dispatchControlPacket(MonitorPacketType::presentFeedback, report(30, 3).toJson());
    MainQueue::pumped()->advance(0.5);
    EXPECT_EQ(announced, before);

    // A report the receiver cannot have meant is dropped before the session.
    session_->dispatchControlPacket(MonitorPacketType::presentFeedback, bytesOf(R"({"frames":"many"})"));
    // Four reports, then two: the packet whose frames is a string adds nothing.
    EXPECT_EQ(pipelineReports_.size(), 6u);
}

TEST_F(SessionFeedback, SustainedMissesStepLiveAdaptAndRetuneTheCapture) {
    settings_->set(HealthAdaptor::kSettingKey, true);
    startStreaming();
    // Two periods of the 0.5 s tuning timer pass without an update, so the updates counted below
    // come from live adapt.
    MainQueue::pumped()->advance(1.0);
    EXPECT_TRUE(stream_.updates.empty()) << "nothing differs from the capture as it started";

    // A third of the frames missed, in three reports within 0.75 s, is enough for one step and not
    // for two.
    for (int i = 0; i < 3; ++i) {
        session_->handlePresentFeedback(report(60, 20));
        MainQueue::pumped()->advance(0.25);
    }
    EXPECT_EQ(logs_.count("Tarnwick: live adapt step 1: capture queue depth 1, max fps 60"), 1u);
    EXPECT_EQ(session_->feedback.healthAdaptor.step, 1);
    ASSERT_EQ(stream_.updates.size(), 1u);
    EXPECT_EQ(stream_.updates[0].queueDepth, 1);
    EXPECT_DOUBLE_EQ(stream_.updates[0].minimumFrameInterval, 1.0 / 60.0);
    // Step 1 lowers the depth from 3 to 1 and leaves the rate at 60. That equals the base rate, so
    // this line says "full" where the live adapt line says 60.
    EXPECT_EQ(logs_.count("Tarnwick: capture tuning max fps full, queue depth 1, frame phase -1, deadline 0: applied"),
              1u);

    // Still missing 5 s later: step 2 halves the rate as well.
    MainQueue::pumped()->advance(5.0);
    session_->handlePresentFeedback(report(60, 20));
    EXPECT_EQ(logs_.count("Tarnwick: live adapt step 2: capture queue depth 1, max fps 30"), 1u);
    // The clock has not moved since the report, so the retune belongs to the handling of the
    // report and does not wait for the timer.
    ASSERT_EQ(stream_.updates.size(), 2u);
    EXPECT_DOUBLE_EQ(stream_.updates[1].minimumFrameInterval, 1.0 / 30.0);
    MainQueue::pumped()->advance(2.0);
    EXPECT_EQ(stream_.updates.size(), 2u) << "the tuning timer sends no unchanged values";
}

// Only a stored boolean true turns live adapt on; the string "true" counts as off, like a missing
// value. The log and the stream are shared by the rows, so a step taken in one row would fail the
// rows after it as well.
TEST_F(SessionFeedback, WithoutTheSwitchNoSampleReachesLiveAdapt) {
    const std::vector<std::pair<const char*, std::optional<DefaultsValue>>> switches = {
        {"missing", std::nullopt},
        {"a string", DefaultsValue(std::string("true"))},
        {"false", DefaultsValue(false)},
    };
    for (const auto& [name, value] : switches) {
        SCOPED_TRACE(name);
        settings_->removeObject(HealthAdaptor::kSettingKey);
        if (value) settings_->set(HealthAdaptor::kSettingKey, *value);
        startStreaming();
        // Half the frames missed over 12 s, a heavier and longer load than the one that brings
        // live adapt to step 2 in the test above.
        for (int i = 0; i < 6; ++i) {
            session_->handlePresentFeedback(report(60, 30));
            MainQueue::pumped()->advance(2.0);
        }
        // Zero samples says more than the absence of a step: the reports were not even collected.
        EXPECT_EQ(session_->feedback.healthAdaptor.samples, 0);
        EXPECT_FALSE(logs_.contains("Tarnwick: live adapt step"));
        EXPECT_TRUE(stream_.updates.empty());
        session_->teardown(std::nullopt, false, "sender_user_stop", false, {});
    }
}

TEST_F(SessionFeedback, CaptureTuningReconfiguresTheRunningCaptureOnAChange) {
    startStreaming();
    settings_->set(TunableKeys::captureMaxFPS, int64_t{30});
    // The setting is changed after the start and no report arrives, so the change waits for the
    // timer: nothing at 0.4 s, one update at 0.5 s.
    MainQueue::pumped()->advance(0.4);
    EXPECT_TRUE(stream_.updates.empty());
    MainQueue::pumped()->advance(0.1);  // the 0.5 s tuning timer
    ASSERT_EQ(stream_.updates.size(), 1u);
    EXPECT_DOUBLE_EQ(stream_.updates[0].minimumFrameInterval, 1.0 / 30.0);
    EXPECT_EQ(stream_.updates[0].queueDepth, 3) << "the base depth stays";
    EXPECT_EQ(logs_.count("Tarnwick: capture tuning max fps 30, queue depth 3, frame phase -1, deadline 0: applied"), 1u);
    MainQueue::pumped()->advance(3.0);
    EXPECT_EQ(stream_.updates.size(), 1u);

    // A failed reconfiguration is logged and the same values are not sent again.
    stream_.failure = "the stream is gone";
    settings_->set(TunableKeys::captureQueueDepth, int64_t{12});
    MainQueue::pumped()->advance(0.5);
    ASSERT_EQ(stream_.updates.size(), 2u);
    EXPECT_EQ(stream_.updates[1].queueDepth, 8) << "capped at 8";
    EXPECT_TRUE(logs_.contains(
        "Tarnwick: capture tuning max fps 30, queue depth 8, frame phase -1, deadline 0: failed the stream is gone"));
    // Four more timer periods without a new attempt: values count as sent even when the stream
    // refused them.
    MainQueue::pumped()->advance(2.0);
    EXPECT_EQ(stream_.updates.size(), 2u);

    session_->teardown(std::nullopt, false, "sender_user_stop", false, {});
    // Taken after the teardown, so an update made by the teardown itself would not disturb the
    // comparison.
    const size_t afterStop = stream_.updates.size();
    settings_->set(TunableKeys::captureMaxFPS, int64_t{20});
    MainQueue::pumped()->advance(2.0);
    EXPECT_EQ(stream_.updates.size(), afterStop) << "the teardown ends the tuning timer";
}

// The decided values must be on the host before the session is made. As 60 is the base rate, the
// depth of 6 against the base 3 is the one difference, and it alone is enough for an update.
TEST_F(SessionFeedback, TheAutomaticConfigurationsDecisionsTuneTheCaptureAtItsStart) {
    // A decided rate equal to the base rate keeps the base interval; the decided depth applies.
    host_.neighbours.autoConfig.decidedCaptureMaxFPS = [] { return std::optional<double>(60); };
    host_.neighbours.autoConfig.decidedCaptureQueueDepth = [] { return std::optional<double>(6); };
    startStreaming();
    // startStreaming() has not moved the clock here, so this update cannot come from the 0.5 s
    // timer.
    ASSERT_EQ(stream_.updates.size(), 1u) << "the first tuning comes with the capture start";
    EXPECT_DOUBLE_EQ(stream_.updates[0].minimumFrameInterval, 1.0 / 60.0);
    EXPECT_EQ(stream_.updates[0].queueDepth, 6);
    EXPECT_TRUE(logs_.contains("Tarnwick: capture tuning max fps full, queue depth 6, frame phase -1, deadline 0: applied"));
}

TEST_F(SessionFeedback, SummaryLineEveryThirtySecondsCountsEveryReport) {
    // From a whole second on, thirty 1 s steps add up to exactly 30 s whatever
    // the earlier tests left the shared clock at.
    MainQueue::pumped()->advance(std::ceil(now()) - now());
    startStreaming();
    // Reports arrive at 0 to 29 s and the clock then stands at 30 s. The line still has not
    // appeared, because it is written when a report comes in, not by a timer: the 31st report
    // brings it. In its figures, 56 of 58 frames on time is 96.6 percent, printed as 97.
    for (int i = 0; i < 30; ++i) {
        session_->handlePresentFeedback(report(58, 2));
        MainQueue::pumped()->advance(1.0);
    }
    EXPECT_FALSE(logs_.contains("[feedback]"));
    session_->handlePresentFeedback(report(58, 2));
    const auto lines = logs_.lines();
    size_t summaries = 0;
    for (const auto& line : lines)
        if (line.find("[feedback] 31 packets in 30 s; last: frames 58 missed 2 p2g 9.50 refresh 16.667; shown 58, on "
                      "time 97; ") != std::string::npos &&
            line.find("; replay missed -") != std::string::npos)
            ++summaries;
    EXPECT_EQ(summaries, 1u);
    // The summary starts a new period: the count goes back to 0 and the next 30 s run from this
    // report.
    EXPECT_EQ(session_->feedback.feedbackCount, 0);
    EXPECT_EQ(session_->feedback.feedbackLogAt, now());
}

TEST_F(SessionFeedback, ReplayCoversTheFramesSentBetweenTwoReports) {
    // The pipeline's clock in nanoseconds, captured by reference, so raising it moves the time the
    // session sees. The frames below carry their times in seconds: 5.001, 5.002 and 5.003.
    uint64_t hostNs = 5'000'000'000;
    std::vector<uint64_t> asked;
    host_.neighbours.streaming.pipelineHostNowNs = [&] { return std::optional<uint64_t>(hostNs); };
    host_.neighbours.streaming.pipelineSentFramesSince = [&](uint64_t since, std::vector<PresentReplayFrame>& frames) {
        asked.push_back(since);
        // Three frames 1 ms apart just after the window opened: one shown, two superseded.
        for (int64_t s = 0; s < 3; ++s) frames.push_back({s, 5.001 + 0.001 * double(s), 5.001 + 0.001 * double(s)});
    };
    startStreaming();
    MonitorPresentFeedback noRefresh = report(60, 0);
    noRefresh.refresh = 0;
    session_->handlePresentFeedback(noRefresh);
    EXPECT_EQ(session_->feedback.presentReplayWindowStartNs, 0u) << "a report without a refresh leaves the window";
    session_->handlePresentFeedback(report(60, 0));
    EXPECT_EQ(session_->feedback.presentReplayWindowStartNs, hostNs);
    EXPECT_FALSE(session_->feedback.presentReplayLast) << "the first report only opens the window";
    EXPECT_TRUE(asked.empty());

    hostNs += 20'000'000;  // 20 ms later: one refresh of 16.667 ms fell inside
    session_->handlePresentFeedback(report(1, 1));
    // The frames are asked for from the start of the window, the time of the previous usable
    // report, and the window then moves up to now.
    EXPECT_EQ(asked, std::vector<uint64_t>{5'000'000'000});
    EXPECT_EQ(session_->feedback.presentReplayWindowStartNs, hostNs);
    ASSERT_TRUE(session_->feedback.presentReplayLast);
    // Three frames compete for the one refresh inside the window, so two of them are superseded:
    // the 2 expected.
    EXPECT_EQ(session_->feedback.presentReplayLast->missedSummary(), "2 expected, 3 actual");
    EXPECT_EQ(trace_, std::vector<std::string>{"R,2,3,2,2,1,1\n"}) << "one trace line, for the second report";
}

TEST_F(SessionFeedback, GenlockFollowsTheDeadlinePickerSwitch) {
    startStreaming();
    session_->handlePresentFeedback(report(60, 0));
    EXPECT_TRUE(genlocks_.empty()) << "genlock off: the pipeline's phase is left alone";
    EXPECT_FALSE(logs_.contains("Tarnwick: genlock"));
    EXPECT_TRUE(trace_.empty());

    settings_->set(TunableKeys::deadlinePicker, true);
    // A value the session would not have by itself, so the 0 below proves a reset.
    session_->feedback.genlock.resyncs = 5;  // reset when the switch flips
    // The switch is read while a report is handled: it takes effect here without a restart and
    // without the clock moving.
    session_->handlePresentFeedback(report(60, 0));
    ASSERT_FALSE(genlocks_.empty());
    EXPECT_EQ(genlocks_.front().second, 0.0) << "switching on sets the pipeline's period to 0 first";
    EXPECT_EQ(session_->feedback.genlock.resyncs, 0);
    EXPECT_TRUE(session_->feedback.genlockActive);
    EXPECT_TRUE(logs_.contains("Tarnwick: genlock phase "));
    EXPECT_TRUE(logs_.contains(" edge - p2g 9.5 missed 0/60"));
    const size_t genlockLines = logs_.count("Tarnwick: genlock phase ");
    MainQueue::pumped()->advance(0.5);
    session_->handlePresentFeedback(report(60, 0));
    EXPECT_EQ(logs_.count("Tarnwick: genlock phase "), genlockLines) << "at most one line a second";
    // The limit of one line a second holds for the log and not for the trace, which has gained a
    // line for both reports.
    ASSERT_EQ(trace_.size(), 2u) << "a trace line for every report while genlock is on";
    EXPECT_TRUE(trace_[1].starts_with("G,")) << trace_[1];
    EXPECT_TRUE(trace_[1].ends_with(",9.50,0,60,-1.00,0\n")) << trace_[1];
    tracing_ = false;
    session_->handlePresentFeedback(report(60, 0));
    EXPECT_EQ(trace_.size(), 2u);
}

}  // namespace
