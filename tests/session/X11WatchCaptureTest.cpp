// The X11 port's capture across a watch-on-iMac episode, on a scripted
// capture backend and a manual main-queue clock: the pause stops the stream
// and drains the pipeline; the resume starts a fresh capture that counts as
// streaming once its first picture went out and the iMac reported a shown
// frame; a resume the iMac never confirms ends the session after 5 s with
// "watch_resume_timeout".
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"
#include "session/StreamingActivity.hpp"
#include "session/linux/X11StreamingPipeline.hpp"
#include "session/linux/X11StreamingPort.hpp"
#include "tests/session/QuietStreamingPipeline.hpp"
#include "tests/session/X11PortFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct DrainedPipeline : QuietStreamingPipeline {
    void pauseAndDrain(std::function<void()> done) override {
        ++drains;
        done();
    }
    int drains = 0;
};

// The machine kept awake (logind's inhibitor on Linux), recorded.
struct HeldActivity final : StreamingActivity {
    explicit HeldActivity(std::vector<bool>& log) : log_(log) {}
    bool begin(bool) override {
        held_ = true;
        log_.push_back(true);
        return true;
    }
    void end() override {
        if (held_) log_.push_back(false);
        held_ = false;
    }
    bool held() const override { return held_; }

private:
    std::vector<bool>& log_;
    bool held_ = false;
};

class X11WatchCapture : public X11PortFixture<SyntheticCaptureBackend> {
protected:
    void configureParts(X11StreamingParts& parts) override {
        parts.makeStreamingActivity = [this] { return std::make_unique<HeldActivity>(activity_); };
        parts.watchOnIMac = [] { return true; };
        parts.makePipeline = [this](StreamingPipelineSetup setup) {
            setups_.push_back(std::move(setup));
            pipelines_.push_back(std::make_shared<DrainedPipeline>());
            return pipelines_.back();
        };
    }
    // Streaming, then paused for the episode.
    void streamThenPause() {
        makeConnectedSession();
        ASSERT_TRUE(port().startPipeline(picture_, profile_));
        ASSERT_TRUE(port().startCaptureStream(picture_));
        MainQueue::pumped()->advance(0.0);
        auto& watch = session_->host().neighbours.watchCapture;
        std::optional<bool> paused;
        watch.pauseCapture([&](bool ok) { paused = ok; });
        MainQueue::pumped()->advance(0.0);
        ASSERT_EQ(paused, true);
    }
    std::optional<bool> resume() {
        std::optional<bool> started;
        session_->host().neighbours.watchCapture.resumeCapture([&](bool ok) { started = ok; });
        MainQueue::pumped()->advance(0.0);
        return started;
    }
    void shown(int64_t frames) {
        MonitorPresentFeedback report;
        report.frames = frames;
        port().pipelinePresentFeedback(report, 0);
    }
    bool paused() { return session_->host().neighbours.watchCapture.capturePaused(); }

    std::vector<StreamingPipelineSetup> setups_;
    std::vector<std::shared_ptr<DrainedPipeline>> pipelines_;
    std::vector<bool> activity_;  // each begin (true) and release (false) of the streaming activity
    LogRecorder logs_;
};

TEST_F(X11WatchCapture, TheResumeCountsOnlyOnceThePictureWentOutAndTheIMacShowedIt) {
    streamThenPause();
    EXPECT_EQ(pipelines_.front()->drains, 1);
    EXPECT_FALSE(backend_->streams.front()->isRunning());
    EXPECT_TRUE(paused());
    EXPECT_TRUE(session_->host().neighbours.capture.hasCapture()) << "the paused capture still belongs to the session";

    ASSERT_EQ(resume(), true);
    ASSERT_EQ(setups_.size(), 2u);
    EXPECT_TRUE(session_->watch.watchAudioFence);
    shown(3);  // a report before the fresh picture went out does not count
    EXPECT_TRUE(paused());
    setups_.back().firstPictureSent();
    MainQueue::pumped()->advance(0.0);
    EXPECT_TRUE(paused()) << "the picture went out but the iMac has not shown it";
    shown(0);
    EXPECT_TRUE(paused()) << "a report of no shown frame confirms nothing";
    shown(2);
    EXPECT_FALSE(paused());
    EXPECT_FALSE(session_->watch.watchAudioFence);
    MainQueue::pumped()->advance(6.0);
    EXPECT_EQ(logs_.count("connect: teardown"), 0u) << "the confirmed resume cancelled the deadline";
}

// The receiver's "ready" (its first picture is up, as the desktop join hears
// it) confirms the resumed picture as a shown frame does: only once the fresh
// picture went out, and only while it is awaited.
TEST_F(X11WatchCapture, TheReceiversReadyConfirmsTheResumedPicture) {
    streamThenPause();
    auto& watch = session_->host().neighbours.watchCapture;
    watch.pictureArrived();  // paused: nothing to confirm
    EXPECT_TRUE(paused());
    ASSERT_EQ(resume(), true);
    watch.pictureArrived();  // before the fresh picture went out: it does not count
    setups_.back().firstPictureSent();
    MainQueue::pumped()->advance(0.0);
    EXPECT_TRUE(paused());
    watch.pictureArrived();
    EXPECT_FALSE(paused());
    EXPECT_TRUE(logs_.contains("[watch] the resumed picture is shown on the iMac"));
    MainQueue::pumped()->advance(6.0);
    EXPECT_EQ(logs_.count("connect: teardown"), 0u) << "the confirmed resume cancelled the deadline";
}

// While the iMac shows its own picture the machine may sleep: the pause's
// stop releases the streaming activity and the fresh capture begins it again.
TEST_F(X11WatchCapture, ThePauseReleasesTheStreamingActivityAndTheFreshCaptureTakesItBack) {
    makeConnectedSession();
    port().beginStreamingActivity(false);
    ASSERT_EQ(activity_, std::vector<bool>{true});
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    ASSERT_TRUE(port().startCaptureStream(picture_));
    MainQueue::pumped()->advance(0.0);
    std::optional<bool> paused;
    session_->host().neighbours.watchCapture.pauseCapture([&](bool ok) { paused = ok; });
    MainQueue::pumped()->advance(0.0);
    ASSERT_EQ(paused, true);
    EXPECT_EQ(activity_, (std::vector<bool>{true, false})) << "the paused episode kept the machine awake";
    ASSERT_EQ(resume(), true);
    EXPECT_EQ(activity_, (std::vector<bool>{true, false, true}));
}

TEST_F(X11WatchCapture, AResumeTheIMacNeverConfirmsEndsTheSessionAfterFiveSeconds) {
    streamThenPause();
    ASSERT_EQ(resume(), true);
    setups_.back().firstPictureSent();
    MainQueue::pumped()->advance(4.9);
    EXPECT_EQ(logs_.count("connect: teardown"), 0u);
    MainQueue::pumped()->advance(0.2);
    EXPECT_TRUE(logs_.contains("connect: teardown reason=watch_resume_timeout"));
    EXPECT_EQ(session_->link.statusState.kind, DisplaySenderStatusState::Case::connectionClosed);
    EXPECT_FALSE(paused());
}

// The sound relay as the app makes it, recording its starts and stops and
// keeping the block handler of the last start.
struct RecordingSoundRelay {
    int starts = 0, stops = 0;
    SessionSoundRelay::SoundBlockHandler onAudio;
    SessionSoundRelay relay() {
        SessionSoundRelay relay;
        relay.startRelay = [this](const SoundRelayStart&, SessionSoundRelay::SoundBlockHandler handler,
                                  std::function<void(std::optional<bool>)> started) {
            ++starts;
            onAudio = std::move(handler);
            started(true);
        };
        relay.stopRelay = [this] {
            ++stops;
            onAudio = nullptr;
        };
        return relay;
    }
};

size_t soundPackets(const RecordingConnection& connection) {
    Bytes buffer;
    for (const auto& s : connection.sent) buffer.insert(buffer.end(), s.begin(), s.end());
    size_t count = 0;
    while (auto packet = nextMonitorPacket(buffer, false))
        if (packet->type == MonitorPacketType::audioFrameF32 || packet->type == MonitorPacketType::audioFrame) ++count;
    return count;
}

// The pause stops the side work of the stream (the tick, the tuning and
// health timers, the cursor updates and the sound relay); the fresh capture
// streams at once but holds its side starts and its sound back until the
// iMac shows the resumed picture.
TEST_F(X11WatchCapture, TheEpisodeHoldsTheSideWorkAndTheSoundUntilTheResumedPictureIsShown) {
    RecordingSoundRelay sound;
    host_.neighbours.services.makeSoundRelay = [&](const SessionSoundRelayContext&) { return sound.relay(); };
    struct StillPoll final : SessionCursorPoll {
        void update(bool, bool) override {}
        void noteActivity() override {}
        double hz() const override { return 120; }
    };
    host_.neighbours.cursor.start = [](SessionCursorSetup) { return std::make_shared<StillPoll>(); };
    streamThenPause();
    // streamThenPause ran the stream's start; the relay starts like the capture start's.
    ASSERT_TRUE(session_->link.isStreaming.get());
    EXPECT_FALSE(session_->link.timers.fps) << "the tick went on during the pause";
    EXPECT_FALSE(session_->feedback.captureTuningTimer);
    EXPECT_FALSE(session_->forward.cursorPoll) << "the cursor updates went on during the pause";

    session_->sound.audioEnabled.set(true);
    ASSERT_EQ(resume(), true);
    MainQueue::pumped()->advance(0.0);
    EXPECT_FALSE(session_->link.timers.fps) << "the fresh capture started its tick before its picture was shown";
    EXPECT_FALSE(session_->feedback.captureTuningTimer);
    EXPECT_EQ(sound.starts, 0) << "the sound relay started before the picture was shown";
    // Sound that reaches the session before the picture is shown stays here.
    connection_->sent.clear();
    session_->services->sendSoundBlock(Bytes(64, 1), true);
    EXPECT_EQ(soundPackets(*connection_), 0u);

    setups_.back().firstPictureSent();
    MainQueue::pumped()->advance(0.0);
    shown(2);
    MainQueue::pumped()->advance(0.0);
    EXPECT_TRUE(session_->link.timers.fps) << "the tick did not start again";
    EXPECT_TRUE(session_->feedback.captureTuningTimer);
    EXPECT_TRUE(session_->forward.cursorPoll);
    ASSERT_EQ(sound.starts, 1);
    ASSERT_TRUE(sound.onAudio);
    sound.onAudio(Bytes(64, 1), true);
    EXPECT_EQ(soundPackets(*connection_), 1u) << "sound after the return does not reach the iMac";

    // A second pause stops the running relay.
    std::optional<bool> paused;
    session_->host().neighbours.watchCapture.pauseCapture([&](bool ok) { paused = ok; });
    MainQueue::pumped()->advance(0.0);
    ASSERT_EQ(paused, true);
    EXPECT_EQ(sound.stops, 1);
    EXPECT_FALSE(session_->link.timers.fps);
}

TEST_F(X11WatchCapture, ATeardownWhilePausedEndsTheEpisodesHoldAndItsDeadline) {
    streamThenPause();
    ASSERT_EQ(resume(), true);
    session_->teardown(DisplaySenderStatusState::stopped(), false, "sender_user_stop", false, {});
    EXPECT_FALSE(paused());
    MainQueue::pumped()->advance(6.0);
    EXPECT_FALSE(logs_.contains("connect: teardown reason=watch_resume_timeout"));
}

}  // namespace
