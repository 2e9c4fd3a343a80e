// The X11 streaming port's choice of the captured display, on a scripted
// capture backend and display list: a display listed late is waited for off
// the main queue and then captured; a capture without its display ends the
// start with the right status; a soft restart rebuilds for the last picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "display/DirectDisplayStreamCapture.hpp"
#include "display/VirtualDisplayPlatform.hpp"
#include "platform/UserDefaults.hpp"
#include "display/fake/SyntheticCaptureBackend.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/linux/X11StreamingPipeline.hpp"
#include "session/linux/X11StreamingPort.hpp"
#include "tests/session/QuietStreamingPipeline.hpp"
#include "tests/session/X11PortFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

// Lists no display for the first `hiddenQueries` queries (from any thread).
class LateBackend : public SyntheticCaptureBackend {
public:
    std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() override {
        std::lock_guard lock(mutex);
        ++queries;
        if (queries <= hiddenQueries) return {};
        return SyntheticCaptureBackend::shareableDisplays();
    }
    std::mutex mutex;
    int queries = 0;
    int hiddenQueries = 0;
};

class X11PortDisplayChoice : public X11PortFixture<LateBackend> {
protected:
    void configureParts(X11StreamingParts& parts) override { parts.waits = {5, 0.001, 5, 0.001}; }

    // A connected session and a running pipeline for the picture.
    void makeSession(DisplayCaptureSource source) {
        makeConnectedSession();
        session_->capture.captureSource.set(source);
        ASSERT_TRUE(port().startPipeline(picture_, profile_));
    }
    // Pumps the main queue until `done` holds (the choice waits on a queue of its own).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            MainQueue::pumped()->advance(0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    LogRecorder logs_;
};

TEST_F(X11PortDisplayChoice, AMirrorSourceListedAtOnceStartsAtOnce) {
    makeSession(DisplayCaptureSource::desktopMirror);
    EXPECT_TRUE(port().startCaptureStream(picture_));
    ASSERT_EQ(backend_->streams.size(), 1u);
    EXPECT_EQ(backend_->streams[0]->display(), kMain);
    EXPECT_TRUE(logs_.contains("capture: using main display id=5"));
    EXPECT_FALSE(logs_.contains("capture: graphical session is waking"));
}

TEST_F(X11PortDisplayChoice, AMirrorSourceListedLateIsWaitedForAndThenCaptured) {
    backend_->hiddenQueries = 3;
    makeSession(DisplayCaptureSource::desktopMirror);
    EXPECT_TRUE(port().startCaptureStream(picture_)) << "the start counts as made while the display is waited for";
    EXPECT_TRUE(backend_->streams.empty());
    ASSERT_TRUE(pumpUntil([&] { return !backend_->streams.empty(); }));
    EXPECT_EQ(backend_->streams[0]->display(), kMain);
    EXPECT_EQ(logs_.count("capture: graphical session is waking; waiting for a shareable display"), 1u);
    ASSERT_TRUE(pumpUntil([&] { return session_->link.isStreaming.get(); }));
    // The captured display is the one the X11 capture reads, named in the session's line until the stop.
    EXPECT_EQ(session_->capture.capturedDisplayID, kMain);
    const auto language = session_->capture.language.get();
    const std::string line = LocalizationStore::shared().text("sender.capture_display.scdisplay", language, {{"id", "5"}});
    EXPECT_EQ(session_->link.captureDisplayText.get(), line);
    EXPECT_TRUE(logs_.contains("capture: " + line));
    session_->teardown(DisplaySenderStatusState::stopped(), false, "sender_user_stop", false, {});
    EXPECT_EQ(session_->capture.capturedDisplayID, 0u);
    EXPECT_EQ(session_->link.captureDisplayText.get(),
              LocalizationStore::shared().text("sender.capture_display.na", language));
}

TEST_F(X11PortDisplayChoice, ACaptureWithoutItsDisplayEndsTheStartWithItsStatus) {
    struct Row {
        const char* what;
        DisplayCaptureSource source;
        int hidden;
        std::optional<Case> status;
        const char* line;
    };
    const Row rows[] = {
        // The extended desktop accepts only the virtual display: without one the wait fails at once.
        {"extended, no virtual display", DisplayCaptureSource::extendedDesktop, 0, Case::noShareableDisplay,
         "capture: no virtual SCDisplay available (target=0, baseline=[], available=[5], online=[5])"},
        // Nothing listed ever: the mirror wait ends, the direct fallback finds the main display unlisted.
        {"mirror, nothing listed", DisplayCaptureSource::desktopMirror, 1000, std::nullopt,
         "capture: no virtual ScreenCaptureKit display; using direct fallback id=5"},
    };
    for (const auto& c : rows) {
        backend_->hiddenQueries = c.hidden;
        makeSession(c.source);
        // The start counts as made; the choice fails off the main queue and the start ends there.
        EXPECT_TRUE(port().startCaptureStream(picture_)) << c.what;
        EXPECT_TRUE(pumpUntil([&] { return logs_.count("connect: teardown reason=sender_internal_stop") > 0; }))
            << c.what;
        EXPECT_TRUE(logs_.contains(c.line)) << c.what;
        if (c.status) {
            EXPECT_EQ(session_->link.statusState.kind, *c.status) << c.what;
        }
        EXPECT_TRUE(backend_->streams.empty()) << c.what;
        TearDown();
        logs_.clear();
    }
}

TEST_F(X11PortDisplayChoice, AStopDuringTheWaitCancelsIt) {
    backend_->hiddenQueries = 1000;
    makeSession(DisplayCaptureSource::desktopMirror);
    EXPECT_TRUE(port().startCaptureStream(picture_));
    session_->host().neighbours.capture.stopCapture();
    // The wait ends at its next pause; nothing starts and nothing is torn down.
    int queries = 0;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MainQueue::pumped()->advance(0.0);
        std::lock_guard lock(backend_->mutex);
        queries = backend_->queries;
    }
    std::lock_guard lock(backend_->mutex);
    EXPECT_EQ(backend_->queries, queries) << "no query after the stop";
    EXPECT_LT(backend_->queries, 5);
    EXPECT_TRUE(backend_->streams.empty());
    EXPECT_EQ(logs_.count("connect: teardown"), 0u);
}

TEST_F(X11PortDisplayChoice, ASoftRestartRebuildsForTheLastPictureOrStopsTheSession) {
    makeSession(DisplayCaptureSource::desktopMirror);
    ASSERT_TRUE(port().startCaptureStream(picture_));
    MainQueue::pumped()->advance(0.0);
    ASSERT_TRUE(session_->link.isStreaming.get());
    bool done = false;
    session_->softRestartCapture("system wake", [&] { done = true; });
    EXPECT_TRUE(done);
    ASSERT_EQ(backend_->streams.size(), 2u);
    EXPECT_FALSE(backend_->streams[0]->isRunning());
    EXPECT_TRUE(logs_.contains("capture: restarting the X11 capture (system wake)"));
    MainQueue::pumped()->advance(0.0);
    EXPECT_TRUE(session_->link.isStreaming.get());

    // The display has gone: the rebuild fails and the session stops in full.
    backend_->displays.clear();
    displays_->displays.clear();
    session_->softRestartCapture("system wake", [] {});
    EXPECT_TRUE(pumpUntil([&] { return logs_.count("connect: teardown reason=sender_internal_stop") > 0; }));
    EXPECT_TRUE(logs_.contains("Tarnwick: soft restart system wake failed — falling back to full stop"));
}

// The stream is made but its capture refuses to start (an X server without
// MIT-SHM): the person is told why and the session ends, never left
// connecting or streaming over a capture that does not run.
TEST_F(X11PortDisplayChoice, ACaptureThatDoesNotStartEndsTheSessionWithWhy) {
    const std::string why = "the X server lacks MIT-SHM";
    struct Row {
        const char* what;
        bool restart;  // refused at a soft restart of a running capture
        Case status;
        std::string text;
    };
    const Row rows[] = {
        {"the first start", false, Case::captureDesktopError, why},
        {"a live switch's restart", true, Case::captureError,
         "capture restart after the display mode changed failed: " + why},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makeSession(DisplayCaptureSource::desktopMirror);
        if (row.restart) {
            ASSERT_TRUE(port().startCaptureStream(picture_));
            MainQueue::pumped()->advance(0.0);
            ASSERT_TRUE(session_->link.isStreaming.get());
            backend_->startFailure = why;
            session_->softRestartCapture("after the display mode changed", {});
        } else {
            backend_->startFailure = why;
            EXPECT_TRUE(port().startCaptureStream(picture_)) << "the stream was made; its start answers later";
        }
        EXPECT_TRUE(pumpUntil([&] { return logs_.count("connect: teardown reason=sender_internal_stop") > 0; }));
        EXPECT_TRUE(logs_.contains("capture: the X11 capture did not start: " + why));
        EXPECT_EQ(session_->link.statusState.kind, row.status);
        EXPECT_EQ(session_->link.statusState.text, row.text);
        EXPECT_FALSE(session_->link.isStreaming.get());
        EXPECT_FALSE(session_->link.isConnected.get());
        EXPECT_FALSE(session_->capture.softRestartUnderway);
        backend_->startFailure.reset();
        TearDown();
        logs_.clear();
        backend_->streams.clear();
    }
}

// The link ends while a soft restart waits for its display: the restart ends
// with it. The next link's capture that cannot start says why as a first
// start does, and names no restart.
TEST_F(X11PortDisplayChoice, ALinkThatEndsDuringARestartLeavesNoRestartToTheNextStart) {
    const std::string why = "the X server lacks MIT-SHM";
    makeSession(DisplayCaptureSource::desktopMirror);
    ASSERT_TRUE(port().startCaptureStream(picture_));
    MainQueue::pumped()->advance(0.0);
    ASSERT_TRUE(session_->link.isStreaming.get());
    auto hideDisplays = [&](bool hidden) {
        std::lock_guard lock(backend_->mutex);
        backend_->hiddenQueries = hidden ? backend_->queries + 1000000 : 0;
    };
    hideDisplays(true);  // the restart waits for its display
    session_->softRestartCapture("after the display mode changed", {});
    ASSERT_TRUE(logs_.contains("capture: restarting the X11 capture (after the display mode changed)"));
    session_->teardown(DisplaySenderStatusState::connectionClosed("the receiver went"), false, "sender_internal_stop",
                       false, {});
    MainQueue::pumped()->advance(0.0);
    hideDisplays(false);

    // The next link; the goodbye on the last one has gone out.
    for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
    connection_ = std::make_shared<RecordingConnection>();
    session_->link.connection = connection_;
    session_->link.isConnected.set(true);
    session_->receiver.activeProfile = profile_;
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    backend_->startFailure = why;
    EXPECT_TRUE(port().startCaptureStream(picture_));
    EXPECT_TRUE(pumpUntil([&] { return logs_.count("connect: teardown reason=sender_internal_stop") > 1; }));
    EXPECT_EQ(session_->link.statusState.kind, Case::captureDesktopError);
    EXPECT_EQ(session_->link.statusState.text, why);
    EXPECT_FALSE(logs_.contains("soft restart after the display mode changed failed"));
    backend_->startFailure.reset();
}

TEST_F(X11PortDisplayChoice, AStreamStoppingWhileTheScreensSleepKeepsTheSessionForTheWake) {
    // The stop is judged 0.6 s after it: screens reported asleep meanwhile count.
    struct Row {
        const char* what;
        bool asleepAtStop;
        bool asleepWithinTheWait;
        bool kept;
    };
    const Row rows[] = {
        {"asleep at the stop", true, true, true},
        {"asleep within the wait", false, true, true},
        {"awake", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makeSession(DisplayCaptureSource::desktopMirror);
        ASSERT_TRUE(port().startCaptureStream(picture_));
        MainQueue::pumped()->advance(0.0);
        session_->capture.macScreensAsleep = row.asleepAtStop;
        backend_->streams.back()->fail("the X server went away");
        MainQueue::pumped()->advance(0.5);
        EXPECT_FALSE(session_->capture.captureStoppedBySleep);
        EXPECT_EQ(logs_.count("connect: teardown reason=sender_internal_stop"), 0u) << "judged before 0.6 s";
        session_->capture.macScreensAsleep = row.asleepWithinTheWait;
        MainQueue::pumped()->advance(0.15);
        EXPECT_EQ(session_->capture.captureStoppedBySleep, row.kept);
        EXPECT_EQ(logs_.contains("Tarnwick: capture stopped by screen sleep; session kept, capture restarts on wake"),
                  row.kept);
        EXPECT_EQ(logs_.count("connect: teardown reason=sender_internal_stop"), row.kept ? 0u : 1u);
        if (!row.kept) {
            EXPECT_EQ(session_->link.statusState.kind, Case::captureError);
        }
        TearDown();
        logs_.clear();
        backend_->streams.clear();
    }
}

// ---- the extended desktop: a virtual display that came up mirrored

constexpr DisplayID kMirroredVirtual = 42;

// Makes the one virtual display kMirroredVirtual.
struct OneVirtualDisplay final : VirtualDisplayPlatform {
    struct Display final : VirtualDisplayObject {
        bool applySettings(const VirtualDisplaySettings&) override { return true; }
        DisplayID displayID() const override { return kMirroredVirtual; }
    };
    std::shared_ptr<VirtualDisplayObject> createDisplay(const VirtualDisplayDescriptor&) override {
        return std::make_shared<Display>();
    }
    bool isModeInitialiserWithTransferFunctionAvailable() override { return false; }
    bool canMakeMode(const VirtualDisplayModeSpec&) override { return true; }
    std::vector<DisplayModeInfo> copyAllModes(DisplayID) override { return {}; }
    bool setDisplayMode(DisplayID, const DisplayModeInfo&) override { return false; }
    std::optional<DisplayModeInfo> currentMode(DisplayID) override { return std::nullopt; }
    uint32_t bitsPerSample(DisplayID) override { return 8; }
    bool supportsHDRMode(DisplayID) override { return false; }
    uint64_t registerReconfigurationCallback(std::function<void(DisplayID, uint32_t)>) override { return 1; }
    void removeReconfigurationCallback(uint64_t) override {}
};

// Lists the virtual display only while it mirrors nothing, as a mirrored
// display is no capture target of its own.
class MirrorHidingBackend : public SyntheticCaptureBackend {
public:
    std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() override {
        std::lock_guard lock(mutex);
        auto listed = SyntheticCaptureBackend::shareableDisplays();
        if (mirrored) std::erase_if(listed, [](const auto& d) { return d->displayID() == kMirroredVirtual; });
        return listed;
    }
    std::mutex mutex;
    bool mirrored = true;
};

class X11PortMirroredVirtualDisplay : public X11PortFixture<MirrorHidingBackend> {
protected:
    // One look of the wait: it must see what the unmirroring did.
    void configureParts(X11StreamingParts& parts) override {
        parts.waits = {5, 0.001, 1, 0.001};
        parts.displayServices.platform = std::make_shared<OneVirtualDisplay>();
        parts.displayServices.defaults = UserDefaults::ephemeral();
    }
    LogRecorder logs_;
};

TEST_F(X11PortMirroredVirtualDisplay, TheWaitLooksOnlyOnceTheUnmirroringRan) {
    backend_->displays = {kMain, kMirroredVirtual};
    // The unmirroring runs on the main queue (as the desktop join does).
    host_.neighbours.virtualDisplay.unmirrorIfNeeded = [this] {
        EXPECT_TRUE(MainQueue::get()->isCurrent());
        std::lock_guard lock(backend_->mutex);
        backend_->mirrored = false;
    };
    makeConnectedSession();
    session_->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    profile_.panelWidth = 1280;
    profile_.panelHeight = 800;
    profile_.refreshRate = 60;
    session_->receiver.activeProfile = profile_;
    ASSERT_EQ(port().createReceiverDisplay(profile_), std::optional<bool>(true));
    ASSERT_EQ(port().virtualDisplayID(), kMirroredVirtual);
    picture_.displayID = kMirroredVirtual;
    ASSERT_TRUE(port().startPipeline(picture_, profile_));
    EXPECT_TRUE(port().startCaptureStream(picture_));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (backend_->streams.empty() && logs_.count("connect: teardown") == 0 &&
           std::chrono::steady_clock::now() < end) {
        MainQueue::pumped()->advance(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(backend_->streams.size(), 1u) << "the wait looked before the unmirroring ran";
    EXPECT_EQ(backend_->streams[0]->display(), kMirroredVirtual);
    EXPECT_EQ(logs_.count("connect: teardown"), 0u);
}

// ---- the last resort: a display stream of a display the backend does not list

// Display streams the test drives by hand.
struct ScriptedDisplayStreams : DisplayStreamPlatform {
    struct Stream : DisplayStreamHandle {
        DisplayID display = 0;
        DisplayStreamSize size;
        DisplayStreamProperties properties;
        FrameHandler handler;
        int stops = 0;
        bool start() override { return true; }
        // As the X11 stream does, though at once: the stop is reported.
        void stop() override {
            ++stops;
            handler(DisplayStreamFrameStatus::stopped, 0, nullptr);
        }
    };
    std::shared_ptr<DisplayStreamHandle> create(DisplayID display, DisplayStreamSize size,
                                                const DisplayStreamProperties& properties,
                                                std::shared_ptr<DispatchQueue>, FrameHandler handler) override {
        auto stream = std::make_shared<Stream>();
        stream->display = display;
        stream->size = size;
        stream->properties = properties;
        stream->handler = std::move(handler);
        made.push_back(stream);
        return stream;
    }
    std::vector<std::shared_ptr<Stream>> made;
};

// Records what reaches the pipeline (from the stream's queue).
struct FedPipeline : QuietStreamingPipeline {
    void submit(std::shared_ptr<const CaptureSurface>, const std::vector<DisplayRect>& dirty) override {
        std::lock_guard guard(lock);
        calls.push_back(dirty.empty() ? "whole picture" : "rectangles");
    }
    void noteCaptureStatus(int64_t status, std::optional<uint64_t> displayTime) override {
        std::lock_guard guard(lock);
        calls.push_back("status " + std::to_string(status) + " at " + std::to_string(displayTime.value_or(0)));
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

class X11PortDirectStream : public X11PortDisplayChoice {
protected:
    void configureParts(X11StreamingParts& parts) override {
        X11PortDisplayChoice::configureParts(parts);
        parts.displayStreams = streams_;
        parts.makePipeline = [this](StreamingPipelineSetup) { return pipeline_; };
    }
    std::shared_ptr<ScriptedDisplayStreams> streams_ = std::make_shared<ScriptedDisplayStreams>();
    std::shared_ptr<FedPipeline> pipeline_ = std::make_shared<FedPipeline>();
};

TEST_F(X11PortDirectStream, AnOnlineDisplayTheBackendNeverListsIsCapturedThroughADisplayStream) {
    backend_->hiddenQueries = 1000;
    makeSession(DisplayCaptureSource::desktopMirror);
    session_->pointer.tileCursorOverlay = true;
    EXPECT_TRUE(port().startCaptureStream(picture_));
    ASSERT_TRUE(pumpUntil([&] { return !streams_->made.empty(); }));
    MainQueue::pumped()->advance(0.0);
    EXPECT_TRUE(logs_.contains("capture: no virtual ScreenCaptureKit display; using direct fallback id=5"));
    EXPECT_TRUE(logs_.contains("capture: display stream of display 5 started"));
    EXPECT_EQ(session_->capture.capturedDisplayID, kMain);
    EXPECT_EQ(session_->link.captureDisplayText.get(),
              LocalizationStore::shared().text("sender.capture_display.cgdisplaystream",
                                               session_->capture.language.get(), {{"id", "5"}}));
    const auto& stream = *streams_->made.back();
    EXPECT_EQ(stream.display, kMain);
    EXPECT_EQ(stream.size, displayStreamSize(picture_.preset));
    EXPECT_FALSE(stream.properties.showCursor) << "the receiver draws the pointer";
    EXPECT_TRUE(session_->link.isStreaming.get());
    EXPECT_TRUE(session_->host().neighbours.capture.hasCapture());
    EXPECT_EQ(logs_.count("connect: teardown"), 0u);

    // Each tick reaches the capture health and the pipeline; a picture goes on whole.
    stream.handler(DisplayStreamFrameStatus::frameIdle, 7, nullptr);
    stream.handler(DisplayStreamFrameStatus::frameComplete, 9, std::make_shared<CaptureSurface>());
    {
        std::lock_guard guard(pipeline_->lock);
        EXPECT_EQ(pipeline_->calls, (std::vector<std::string>{"status 1 at 7", "status 0 at 9", "whole picture"}));
    }
    const auto health = port().captureHealth();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->state, CaptureHealth::State::active);

    session_->host().neighbours.capture.stopCapture();
    EXPECT_EQ(stream.stops, 1);
    EXPECT_FALSE(session_->host().neighbours.capture.hasCapture());
}

}  // namespace
