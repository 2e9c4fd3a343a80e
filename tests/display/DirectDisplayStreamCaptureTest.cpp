/*
 * Drives DirectDisplayStreamCapture from start to stop without a real display, by calling the
 * frame handler it gave to a scripted platform. A report passes through that handler to the
 * capture, which notes it in the pipeline's CaptureHealth and, for a complete frame with a
 * surface, submits the surface unless the hold is set. The pipeline counts what reaches it, and
 * the tests read those counts right after each report. Further tests check what the system
 * services give under a test host and the stream settings of the capture presets.
 */
#include <gtest/gtest.h>

#include "display/DirectDisplayStreamCapture.hpp"
#include "display/x11/X11CaptureBackend.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// A display stream the test drives by hand.
struct ScriptedStreams : DisplayStreamPlatform {
    // The handler stays callable after stop(), so a test chooses when the closing stopped status
    // comes, and can send a late frame after it.
    struct Stream : DisplayStreamHandle {
        FrameHandler handler;
        bool started = false;
        int stops = 0;
        bool start() override { return started = true; }
        void stop() override { ++stops; }
    };
    // Holds each stream after the capture has let go of it, which lets reports be sent even once
    // the capture is gone.
    std::vector<std::shared_ptr<Stream>> made;
    DisplayStreamProperties lastProperties;
    DisplayStreamSize lastSize;
    std::shared_ptr<DisplayStreamHandle> create(DisplayID, DisplayStreamSize size, const DisplayStreamProperties& p,
                                                std::shared_ptr<DispatchQueue>, FrameHandler handler) override {
        lastProperties = p;
        lastSize = size;
        auto s = std::make_shared<Stream>();
        s->handler = std::move(handler);
        made.push_back(s);
        return s;
    }
};

struct Pipeline : DirectCapturePipeline {
    CaptureHealth health;
    int arrived = 0;
    int intraRefreshes = 0;
    int submitted = 0;
    void withCaptureHealth(const std::function<void(CaptureHealth&)>& body) override { body(health); }
    void markFrameArrived() override {
        ++arrived;
        // The arrival time is fixed because these tests count frames and do not ask about stalls.
        health.frameArrived(1);
    }
    void requestIntraRefresh() override { ++intraRefreshes; }
    void submitSurface(std::shared_ptr<const CaptureSurface>, uint64_t) override { ++submitted; }
};

struct DisplayStream : ::testing::Test {
    std::shared_ptr<ScriptedStreams> streams = std::make_shared<ScriptedStreams>();
    std::shared_ptr<Pipeline> pipeline = std::make_shared<Pipeline>();
    std::shared_ptr<StepAsideHold> hold = std::make_shared<StepAsideHold>();
    std::shared_ptr<CaptureSurface> surface = std::make_shared<CaptureSurface>();
    testing::TestHostOff real;
    std::shared_ptr<DirectDisplayStreamCapture> make() {
        return DirectDisplayStreamCapture::make(streams, pipeline, MainQueue::get(), hold);
    }
    void report(DisplayStreamFrameStatus status, bool withSurface = true) {
        // Reports go to the newest stream, so a start must have succeeded first: back() on an
        // empty vector is undefined.
        streams->made.back()->handler(status, 1234, withSurface ? surface : nullptr);
    }
};

TEST_F(DisplayStream, StartsOnceAndStaysAliveUntilTheStreamStops) {
    auto capture = make();
    std::weak_ptr<DirectDisplayStreamCapture> weak = capture;
    int stopsSeen = 0;
    capture->onStop = [&] { ++stopsSeen; };
    EXPECT_TRUE(capture->start(7, DisplayCapturePreset::native5k, true));
    EXPECT_FALSE(capture->start(7, DisplayCapturePreset::native5k, true));
    EXPECT_EQ(streams->made.size(), 1u);
    capture->stop();
    // stop() alone does not free the capture for another start; the stream has yet to report that
    // it stopped.
    EXPECT_FALSE(capture->start(7, DisplayCapturePreset::native5k, true));  // still stopping
    capture.reset();
    EXPECT_FALSE(weak.expired());  // kept alive by its pending stop
    EXPECT_EQ(streams->made[0]->stops, 1);
    // onStop has run by now, before the stream's own stopped status, so it marks the request to
    // stop and not its end.
    EXPECT_EQ(stopsSeen, 1);
    // This status ends the pending stop and with it the last reference. The handler still held by
    // the scripted stream must not own the capture, or weak would not expire.
    report(DisplayStreamFrameStatus::stopped, false);
    EXPECT_TRUE(weak.expired());
    report(DisplayStreamFrameStatus::frameComplete);  // a late report does nothing
    EXPECT_EQ(pipeline->submitted, 0);
}

TEST_F(DisplayStream, BlanksAskOneIntraRefreshAndTheHoldKeepsFramesFromTheEncoder) {
    auto capture = make();
    ASSERT_TRUE(capture->start(7, DisplayCapturePreset::standard1440p, false));
    report(DisplayStreamFrameStatus::frameBlank, false);
    report(DisplayStreamFrameStatus::frameBlank, false);
    report(DisplayStreamFrameStatus::frameBlank, false);
    // The second blank reaches the two drops that raise a request, and it is passed on there; the
    // third belongs to the same run and asks for nothing more.
    EXPECT_EQ(pipeline->intraRefreshes, 1);
    report(DisplayStreamFrameStatus::frameComplete);
    EXPECT_EQ(pipeline->submitted, 1);
    EXPECT_EQ(pipeline->health.state, CaptureHealth::State::active);
    hold->set(true);
    report(DisplayStreamFrameStatus::frameComplete);
    report(DisplayStreamFrameStatus::frameComplete);
    // The hold stops submissions but not arrivals, so the count stays at 1 while the health goes
    // on hearing of frames. An active capture with no arrivals would in time count as stalled.
    EXPECT_EQ(pipeline->submitted, 1);
    EXPECT_EQ(pipeline->arrived, 2);
    EXPECT_EQ(pipeline->health.frameCount, 2u);
    report(DisplayStreamFrameStatus::frameComplete, false);  // complete without a surface: nothing
    EXPECT_EQ(pipeline->arrived, 2);
}

TEST_F(DisplayStream, UnderATestHostTheServicesAreStandInsAndNothingStarts) {
    // Brings the test host back over the fixture's TestHostOff, until the second one further down
    // lifts it again.
    testing::ScopedEnvironment host("XCTestConfigurationFilePath", "");
    // No display-stream platform: the capture cannot start.
    EXPECT_FALSE(systemDisplayStreamPlatform());
    auto capture = DirectDisplayStreamCapture::make(systemDisplayStreamPlatform(), pipeline, MainQueue::get(), hold);
    EXPECT_FALSE(capture->start(7, DisplayCapturePreset::native5k, true));
    // The capture backend refuses with the test-host refusal.
    try {
        systemCaptureBackend()->shareableDisplays();
        // A non-fatal failure, so the checks after the try block still run.
        ADD_FAILURE() << "no refusal";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.code(), CaptureErrorCode::testHostRefusal);
    }
    testing::TestHostOff real;
    // The cast checks which backend was chosen; no display is listed or captured through it.
    EXPECT_TRUE(std::dynamic_pointer_cast<X11CaptureBackend>(systemCaptureBackend(":999")));
    EXPECT_TRUE(std::dynamic_pointer_cast<X11DisplayStreamPlatform>(systemDisplayStreamPlatform(":999")));
}

TEST(DisplayStreamProperties, SizeQueueDepthAndFrameTimeByPreset) {
    EXPECT_EQ(displayStreamSize(DisplayCapturePreset::smooth1440p60), (DisplayStreamSize{2560, 1440}));
    EXPECT_EQ(displayStreamSize(DisplayCapturePreset::retina4k60), (DisplayStreamSize{4096, 2304}));
    EXPECT_EQ(displayStreamSize(DisplayCapturePreset::native5k60Experimental), (DisplayStreamSize{5120, 2880}));
    auto standard = displayStreamProperties(DisplayCapturePreset::standard1440p, true);
    // The depths of 3 and 5 are the presets' own and hold while QD is unset in the environment the
    // tests run in.
    EXPECT_EQ(standard.queueDepth, 3);
    EXPECT_DOUBLE_EQ(standard.minimumFrameTime, 1.0 / 30);
    EXPECT_DOUBLE_EQ(displayStreamProperties(DisplayCapturePreset::native5k, true).minimumFrameTime, 1.0 / 48);
    EXPECT_DOUBLE_EQ(displayStreamProperties(DisplayCapturePreset::crisp2160p60, true).minimumFrameTime, 1.0 / 60);
    EXPECT_EQ(displayStreamProperties(DisplayCapturePreset::crisp2160p60, true).queueDepth, 5);
    {
        testing::ScopedEnvironment qd("QD", "7");
        EXPECT_EQ(displayStreamProperties(DisplayCapturePreset::standard1440p, true).queueDepth, 7);
        // QD replaces the depth whatever the preset had: 3 becomes 7 above, and 5 becomes 7 here.
        EXPECT_EQ(displayStreamProperties(DisplayCapturePreset::native5k, true).queueDepth, 7);
    }
    testing::ScopedEnvironment qd("QD", "seven");
    // A value that is not a number is ignored and the preset's 5 is back.
    EXPECT_EQ(displayStreamProperties(DisplayCapturePreset::native5k, true).queueDepth, 5);
}

}  // namespace
}  // namespace tarnwick
