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

class X11WatchCapture : public X11PortFixture<SyntheticCaptureBackend> {
protected:
    void configureParts(X11StreamingParts& parts) override {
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

TEST_F(X11WatchCapture, ATeardownWhilePausedEndsTheEpisodesHoldAndItsDeadline) {
    streamThenPause();
    ASSERT_EQ(resume(), true);
    session_->teardown(DisplaySenderStatusState::stopped(), false, "sender_user_stop", false, {});
    EXPECT_FALSE(paused());
    MainQueue::pumped()->advance(6.0);
    EXPECT_FALSE(logs_.contains("connect: teardown reason=watch_resume_timeout"));
}

}  // namespace
