// The X11 backends against a private Xvfb: the virtual display as a RandR
// monitor, capture with XShm and XDamage, and Mirror / Extend switches.
// `xrandr --listmonitors` is the independent observer.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "display/DisplayModeController.hpp"
#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "display/SenderExtendedDesktop.hpp"
#include "display/VirtualDisplayModeMemory.hpp"
#include "display/DirectDisplayStreamCapture.hpp"
#include "display/x11/X11CaptureBackend.hpp"
#include "display/x11/X11ColourProfilePlatform.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Returns what the shell command writes to standard output. Standard error is included only where
// the command itself ends in "2>&1", and the exit status is dropped, so callers judge by the text.
// If the pipe cannot be opened, the result is an empty string.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buf;
        while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
        ::pclose(pipe);
    }
    return out;
}

using testing::studioProfile;

// Xvfb with room to grow, its own output set to 2560 × 1440.
class X11Display : public ::testing::Test {
protected:
    // GTEST_SKIP and ASSERT return from here at once, so each step may count on the ones before
    // it: the program, then the server, then the mode, then the platform connection.
    void SetUp() override {
        if (!testing::hasProgram("xrandr")) GTEST_SKIP() << "xrandr is not installed";
        xvfb_ = std::make_unique<testing::XvfbServer>(8192, 4096);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        // The trailing space lets every command be appended directly, as a shell assignment that
        // holds for that one command.
        env_ = "DISPLAY=" + xvfb_->display() + " ";
        // xrandr wants a mode defined, then attached to the output, then selected, in that order.
        // The numbers are a clock of 0 and four timings per axis; the first of each four, 2560 and
        // 1440, is the visible size and the rest are the smallest steps above it.
        run(env_ + "xrandr --newmode 2560x1440 0 2560 2561 2562 2563 1440 1441 1442 1443 2>&1");
        run(env_ + "xrandr --addmode screen 2560x1440 2>&1");
        // The framebuffer shrinks to the output's own size here, while the server was started at
        // 8192 × 4096. That difference is the room in which the virtual display is placed beside
        // the main one.
        run(env_ + "xrandr --output screen --mode 2560x1440 --primary --fb 2560x1440 2>&1");
        // xrandr lists a monitor as pixels/millimetres on each axis, so the slash pins the number
        // to a width in pixels.
        ASSERT_NE(listMonitors().find("2560/"), std::string::npos) << listMonitors();
        platform_ = X11VirtualDisplayPlatform::connect(xvfb_->display());
        ASSERT_TRUE(platform_);
    }

    // Mode events posted to the main queue refer to this fixture's memory: run them now.
    void TearDown() override { testing::mainQueue()->runUntilIdle(); }

    // Starts a new xrandr process on each call, so the answer is the server's present state and
    // owes nothing to the connections under test.
    std::string listMonitors() { return run(env_ + "xrandr --listmonitors 2>&1"); }

    // Each session gets fresh defaults but shares the fixture's platform and mode memory. The
    // memory is passed as a bare pointer, so a session must not outlive the fixture. The clock
    // tells the real time but drops any delayed work it is given, so nothing scheduled through it
    // runs.
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> makeSession() {
        VirtualDisplayServices services;
        services.platform = platform_;
        services.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
        services.defaults = UserDefaults::ephemeral();
        services.modeMemory = &memory_;
        return std::make_shared<ReceiverBackedVirtualDisplaySession>(services);
    }

    // Product and serial numbers are both derived from the identity text, so two calls describe
    // the same receiver; the mode memory test relies on that. The creation is checked with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> createStudio() {
        auto session = makeSession();
        ReceiverBackedVirtualDisplaySession::CreateRequest request;
        request.profile = studioProfile();
        auto numbers = receiverIdentityHash("service:Tarnwick Studio");
        request.productID = numbers.productID;
        request.serialNumber = numbers.serialNumber;
        request.identity = "service:Tarnwick Studio";
        testing::TestHostOff real;
        EXPECT_TRUE(session->createDisplay(request));
        return session;
    }

    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::string env_;
    std::shared_ptr<X11VirtualDisplayPlatform> platform_;
    // Kept in the fixture and not in a session, so that a mode saved by one session is still there
    // for the next one in the same test.
    VirtualDisplayModeMemory memory_{UserDefaults::ephemeral()};
};

TEST_F(X11Display, VirtualDisplayIsANamedMonitorOfThePanelSizeUntilDestroyed) {
    // The recorder has to exist before the session is created, because the line counted below is
    // logged during creation.
    testing::LogRecorder logs;
    auto session = createStudio();
    ASSERT_NE(session->displayID(), 0u);
    // Xvfb has no spare output: the monitor stays without one, and says so once.
    EXPECT_EQ(logs.count("Tarnwick: the virtual display Studio · 5K has no output of its own (the server has no spare "
                         "output); the pointer cannot enter it"),
              1u);
    auto monitors = listMonitors();
    // The monitor is 5120 × 2880 in pixels and starts at x = 2560, directly right of the main
    // display, which is 2560 wide.
    EXPECT_NE(monitors.find("Studio · 5K 5120/"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("x2880/"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("+2560+0"), std::string::npos) << monitors;
    EXPECT_EQ(session->identityDescription(),
              fmt::format("vendor=0xeeee product=0x{:x} serial=0x{:x}", receiverIdentityHash("service:Tarnwick Studio").productID,
                          receiverIdentityHash("service:Tarnwick Studio").serialNumber));
    // The mode was set (synchronously: the modes are there at once) and is tracked.
    EXPECT_EQ(platform_->currentMode(session->displayID()), (DisplayModeInfo{2560, 1440, 5120, 2880, 60}));
    EXPECT_EQ(memory_.trackedDisplays().count(session->displayID()), 1u);
    // Destroying must undo both sides: the monitor on the server and the entry in the mode memory,
    // which held one display just before.
    session->destroyDisplay();
    monitors = listMonitors();
    EXPECT_EQ(monitors.find("Studio"), std::string::npos) << monitors;
    EXPECT_EQ(memory_.trackedDisplays().size(), 0u);
}

// The same receiver is created twice around a mode change. The first display has 5120 × 2880
// pixels for a 2560 × 1440 desktop; the chosen mode has the same desktop with one pixel per point,
// and the second display must come up in it.
TEST_F(X11Display, ModeMemoryRestoresTheLastModeOfAReceiver) {
    auto session = createStudio();
    DisplayID id = session->displayID();
    // The user picks the low-resolution twin; the memory saves it on the set-mode event.
    ASSERT_TRUE(platform_->setDisplayMode(id, {2560, 1440, 2560, 1440, 60}));
    // The set-mode event waits on the main queue, so it has to run before the display is
    // destroyed; otherwise the memory would have had no chance to save the mode.
    testing::mainQueue()->runUntilIdle();
    EXPECT_NE(listMonitors().find("2560/"), std::string::npos);
    session->destroyDisplay();
    auto again = createStudio();
    EXPECT_EQ(platform_->currentMode(again->displayID()), (DisplayModeInfo{2560, 1440, 2560, 1440, 60}));
    auto monitors = listMonitors();
    // The name belongs to the search because the main display is 2560 pixels wide as well.
    EXPECT_NE(monitors.find("Studio · 5K 2560/"), std::string::npos) << monitors;
}

// A small X client that draws into a window.
class Painter {
public:
    // The window bypasses any window manager (override-redirect), so it stays exactly at x, y on
    // the X screen. The value list must follow the order of the mask bits, background pixel first
    // and override-redirect second. The final flush sends the requests without waiting for the
    // server to act on them.
    Painter(const std::string& display, int x, int y, int w, int h) {
        c_ = xcb_connect(display.c_str(), nullptr);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y), uint16_t(w),
                          uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        xcb_flush(c_);
    }
    ~Painter() { xcb_disconnect(c_); }
    // With the root window as destination the coordinates are absolute on the X screen, not
    // relative to the painter's window. Asking for the input focus forces a round trip, so the
    // warp has been processed on return; the reply is allocated by xcb and must be freed.
    void warpPointer(int x, int y) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_warp_pointer(c_, XCB_NONE, screen->root, 0, 0, 0, 0, int16_t(x), int16_t(y));
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // The rectangle is relative to the window, and the colour is a pixel value of the form
    // 0x00RRGGBB. The graphics context keeps the foreground between calls, so it is set anew each
    // time.
    void fill(uint32_t colour, int x, int y, int w, int h) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // round trip: drawn
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_gcontext_t gc_;
};

// Frames are added on the stream's queue and taken on the test's thread, so both sides go through
// the mutex.
struct Collector : CaptureStreamOutput {
    std::mutex mutex;
    std::vector<CaptureFrame> samples;
    void didOutputFrame(const CaptureFrame& sample, CaptureOutputType) override {
        std::lock_guard g(mutex);
        samples.push_back(sample);
    }
    std::vector<CaptureFrame> take() {
        std::lock_guard g(mutex);
        // Swapping in an empty vector hands each sample out once and keeps the lock short; the
        // caller inspects the pictures without holding up the capture.
        return std::exchange(samples, {});
    }
};

TEST_F(X11Display, CaptureDeliversDirtyFramesWhileDrawingAndIdleWhenStill) {
    // A 1440p display keeps the frames small enough for a loaded machine.
    auto session = makeSession();
    ReceiverBackedVirtualDisplaySession::CreateRequest request;
    request.profile = studioProfile();
    // Without HiDPI the panel size is the picture size too, which is why the frames below are
    // expected at 2560 × 1440.
    request.profile.hiDPI = false;
    request.profile.panelWidth = 2560;
    request.profile.panelHeight = 1440;
    request.identity = "capture";
    {
        testing::TestHostOff real;
        ASSERT_TRUE(session->createDisplay(request));
    }
    DisplayID id = session->displayID();
    testing::TestHostOff real;
    HomePaths::ensureDirectory(HomePaths::logs());
    std::ofstream(HomePaths::logs() / "Tarnwick.motionvideo") << "capturelog";
    testing::LogRecorder logs;

    X11CaptureBackend backend(xvfb_->display());
    std::shared_ptr<CaptureDisplay> target;
    for (auto& d : backend.shareableDisplays())
        if (d->displayID() == id) target = d;
    ASSERT_TRUE(target);
    CaptureStreamConfiguration config;
    config.minimumFrameInterval = 1.0 / 30;
    auto stream = backend.makeDisplayStream(target, config, {});
    ASSERT_TRUE(stream);
    auto collector = std::make_shared<Collector>();
    stream->addStreamOutput(collector, CaptureOutputType::screen, DispatchQueue::make("app.tarnwick.test.capture"));
    // The placeholder text tells a callback that was not made from one that reports success with
    // no error. The check follows directly, so the start has to report before startCapture
    // returns.
    std::optional<std::string> startError = std::string("not called");
    stream->startCapture([&](std::optional<std::string> e) { startError = e; });
    ASSERT_FALSE(startError) << *startError;

    // The virtual display begins at x = 2560 on the X screen, so this window sits at 100, 200
    // within the captured picture.
    Painter painter(xvfb_->display(), 2560 + 100, 200, 400, 300);
    CaptureHealth health;
    CaptureCadenceLog cadence;
    cadence.cadence.windowStart = uptimeSeconds();
    bool sawPaintedFrame = false;
    int frames = 0;
    // An ASSERT that fails in this lambda leaves the lambda alone, not the test; the loop goes on
    // to its deadline.
    auto inspect = [&](const CaptureFrame& sample, const CaptureFrame& a) {
        ASSERT_TRUE(sample.surface);
        EXPECT_EQ(sample.surface->width, 2560u);
        EXPECT_EQ(sample.surface->height, 1440u);
        for (const auto& r : a.dirtyRects) {
            EXPECT_GE(r.x, 0);
            EXPECT_LE(r.x + r.width, 2560);
        }
        // A dirty rectangle covering the painted spot, smaller than the display, and its pixels.
        for (const auto& r : a.dirtyRects)
            if (r.x <= 110 && r.x + r.width >= 160 && r.y <= 220 && r.y + r.height >= 260 && r.width < 2560) {
                // The fill at 10, 20 in a window at 100, 200 covers x 110 to 160 and y 220 to 260
                // of the picture, so the pixel at 120, 230 is well inside it. Bytes lie in the
                // order blue, green, red, alpha: 0x000000FF reads FF 00 00 and 0x00FF0000 reads 00
                // 00 FF. Rectangles as wide as the display are passed over, since they say nothing
                // about the painted spot.
                const uint8_t* px = sample.surface->row(230) + 120 * 4;
                bool blue = px[0] == 0xFF && px[1] == 0 && px[2] == 0;
                bool red = px[0] == 0 && px[1] == 0 && px[2] == 0xFF;
                EXPECT_TRUE(blue || red) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
                // The colours painted have a zero top byte, so an opaque alpha here must come from
                // the conversion.
                EXPECT_EQ(px[3], 0xFF);
                sawPaintedFrame = true;
            }
    };
    // Drawing: complete frames with dirty rectangles, and the cadence line once a second.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    int round = 0;
    // Ends as soon as the painted spot was seen and two cadence lines were logged; the 20 seconds
    // are a limit for slow machines, not a waiting time.
    while (std::chrono::steady_clock::now() < deadline && !(sawPaintedFrame && logs.count("[capture] complete ") >= 2)) {
        // The colour alternates, blue first and then red, so every fill changes the pixels it
        // covers.
        painter.fill(round++ % 2 ? 0x00FF0000 : 0x000000FF, 10, 20, 50, 40);
        std::this_thread::sleep_for(50ms);
        for (auto& sample : collector->take()) {
            const CaptureFrame& a = sample;
            // The cadence counts every sample whatever its status, while the health below hears of
            // an arrival only for complete ones.
            cadence.frame(static_cast<int64_t>(a.status), a.displayTime, 60, uptimeSeconds());
            ++frames;
            if (a.status == CaptureFrameStatus::complete) {
                health.frameArrived(uptimeSeconds());
                inspect(sample, a);
            }
        }
    }
    EXPECT_TRUE(sawPaintedFrame) << frames << " frames";
    EXPECT_GE(logs.count("[capture] complete "), 2u) << frames << " frames";

    // Still: idle frames without pictures, and idle after a frame is never a stall.
    int idleInARow = 0;
    deadline = std::chrono::steady_clock::now() + 20s;
    // Complete frames left over from the painting may still come in. They set the count back to
    // zero, so five in a row means the capture has settled.
    while (std::chrono::steady_clock::now() < deadline && idleInARow < 5) {
        std::this_thread::sleep_for(50ms);
        for (auto& sample : collector->take()) {
            health.note(CaptureHealth::stateFor(sample.status), uptimeSeconds());
            if (sample.status == CaptureFrameStatus::idle && !sample.surface) ++idleInARow;
            else idleInARow = 0;
        }
    }
    EXPECT_GE(idleInARow, 5);
    EXPECT_EQ(health.state, CaptureHealth::State::idle);
    // Asks as if 60 seconds had gone by since the last sample, far beyond the 8 passed as the
    // limit; being idle must still not count as a stall.
    EXPECT_FALSE(health.isStalled(uptimeSeconds() + 60, 8).first);


    // As at the start, the placeholder shows whether the callback was made before stopCapture
    // returned.
    std::optional<std::string> stopError = std::string("not called");
    stream->stopCapture([&](std::optional<std::string> e) { stopError = e; });
    EXPECT_FALSE(stopError);
    std::filesystem::remove(HomePaths::logs() / "Tarnwick.motionvideo");
}

// Walks one display through a chain of switches, each starting from the state the last one left.
// Every Extend after the first is preceded by a new saved place under the same arrangement key,
// and the refused one must leave the display mirrored for the step that follows.
TEST_F(X11Display, MirrorAndExtendMoveTheVirtualDisplayAndARefusalChangesNothing) {
    auto session = createStudio();
    DisplayID id = session->displayID();
    // A test copy of the app is handed a configuration that changes nothing.
    auto testCopy = X11DisplayConfiguration::connect(xvfb_->display());
    ASSERT_TRUE(testCopy);
    EXPECT_FALSE(testCopy->beginConfiguration());
    auto displays = X11DisplayConfiguration::connect(xvfb_->display(), X11DisplayConfiguration::Changes::allowed);
    ASSERT_TRUE(displays);
    DisplayID main = displays->mainDisplayID();
    ASSERT_NE(main, id);
    EXPECT_EQ(displays->bounds(main), (DisplayRect{0, 0, 2560, 1440}));

    auto defaults = UserDefaults::ephemeral();
    DisplaySessionContext context;
    context.captureSource = [] { return DisplayCaptureSource::extendedDesktop; };
    context.isStreaming = [] { return true; };
    context.lidOverrideActive = [] { return false; };
    context.activeProfile = [] { return std::optional(studioProfile()); };
    // Reports the virtual display's ID taken at creation, which holds because the session is not
    // recreated in this test.
    context.virtualDisplayID = [id] { return id; };
    context.pinReceiverDisplayIdentity = [](const MonitorDisplayProfile&) { return std::string("service:Tarnwick Studio"); };
    context.receiverDefaults = defaults;
    auto desktop = std::make_shared<SenderExtendedDesktop>(context, displays, ManualClock().clock());
    DisplayModeController controller(displays, DisplayModeController::appLog(), nullptr, [&] { return main; });
    auto repoint = std::make_shared<DisplayModeRepoint>();
    testing::LogRecorder logs;
    testing::TestHostOff real;

    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::mirror, controller, *repoint));
    EXPECT_TRUE(logs.contains(fmt::format("Tarnwick: [display-mode] display {} follows this Mac's screen ({})", id, main)));
    // Mirrored, the monitor takes the main display's 2560 × 1440 pixels and its place at 0, 0. The
    // physical size, 597 × 336 mm, stays that of the panel in both modes.
    EXPECT_NE(listMonitors().find("Studio · 5K 2560/597x1440/336+0+0"), std::string::npos) << listMonitors();
    EXPECT_TRUE(displays->isInMirrorSet(id));
    EXPECT_EQ(displays->mirrorsDisplay(id), main);

    // Extend without a saved place: beside the main display, at its own size.
    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::extend, controller, *repoint));
    EXPECT_NE(listMonitors().find("Studio · 5K 5120/597x2880/336+2560+0"), std::string::npos) << listMonitors();

    // With a saved offset it returns there.
    ASSERT_TRUE(switchDisplayMode(*desktop, DisplayMode::mirror, controller, *repoint));
    // The offset is from the main display, which stands at 0, 0, so dy = 100 shows up directly as
    // +100. The bottom edge lies at 100 + 2880 = 2980, within the 4096 the server can hold.
    std::string saved = R"({"dx":2560,"dy":100,"x":2560,"y":100})";
    defaults->set(desktop->extendedArrangementKey(studioProfile()), DefaultsValue(Bytes(saved.begin(), saved.end())));
    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::extend, controller, *repoint));
    EXPECT_NE(listMonitors().find("+2560+100"), std::string::npos) << listMonitors();

    // A place the X screen cannot hold (below the main display, where the
    // screen cannot grow as high) is refused whole: still mirrored, logged, false.
    ASSERT_TRUE(switchDisplayMode(*desktop, DisplayMode::mirror, controller, *repoint));
    // Taken while mirrored, so the comparison after the refusal covers the place and size of every
    // monitor, the main one included.
    std::string before = listMonitors();
    // The display would reach from 1440 down to 1440 + 2880 = 4320, and the X screen ends at 4096.
    std::string impossible = R"({"x":0,"y":1440})";
    defaults->set(desktop->extendedArrangementKey(studioProfile()), DefaultsValue(Bytes(impossible.begin(), impossible.end())));
    EXPECT_FALSE(switchDisplayMode(*desktop, DisplayMode::extend, controller, *repoint));
    EXPECT_EQ(listMonitors(), before);
    EXPECT_TRUE(logs.contains("Tarnwick: [display-mode] the desktop was refused: the display configuration refused: "
                              "the completion"));
    EXPECT_TRUE(logs.contains("reconnecting instead"));

    // A place to the left of the main display: an X screen begins at its top
    // left, so the main display moves right by as much and both keep their
    // places to each other.
    std::string left = R"({"dx":-5120,"dy":0,"x":-5120,"y":0})";
    defaults->set(desktop->extendedArrangementKey(studioProfile()), DefaultsValue(Bytes(left.begin(), left.end())));
    EXPECT_TRUE(switchDisplayMode(*desktop, DisplayMode::extend, controller, *repoint));
    EXPECT_NE(listMonitors().find("Studio · 5K 5120/597x2880/336+0+0"), std::string::npos) << listMonitors();
    EXPECT_EQ(displays->bounds(main), (DisplayRect{5120, 0, 2560, 1440})) << listMonitors();
    EXPECT_FALSE(displays->isInMirrorSet(id));

    // When the display goes, the main display goes back to the top left and
    // the screen back to its size: the person's screen is as it was.
    session->destroyDisplay();
    EXPECT_EQ(displays->bounds(main), (DisplayRect{0, 0, 2560, 1440})) << listMonitors();
    // The X screen itself has to shrink again from the 7680 × 2880 it needed, which the monitor
    // list would not show. The comma ends the height, so a longer number cannot match.
    EXPECT_NE(run(env_ + "xrandr 2>&1").find("current 2560 x 1440,"), std::string::npos) << run(env_ + "xrandr 2>&1");
}

// Stands in for the receiving end of the stream and records how many surfaces came and the size of
// the last. One mutex guards all of it, and withCaptureHealth holds that mutex while the body
// runs, so a body must not call back into either locking method.
struct CountingPipeline : DirectCapturePipeline {
    std::mutex mutex;
    CaptureHealth health;
    int surfaces = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    void withCaptureHealth(const std::function<void(CaptureHealth&)>& body) override {
        std::lock_guard g(mutex);
        body(health);
    }
    void markFrameArrived() override {}
    void requestIntraRefresh() override {}
    void submitSurface(std::shared_ptr<const CaptureSurface> surface, uint64_t) override {
        std::lock_guard g(mutex);
        ++surfaces;
        width = surface->width;
        height = surface->height;
        health.frameArrived(uptimeSeconds());
    }
};

TEST_F(X11Display, DisplayStreamHandsSurfacesToThePipelineUntilItStops) {
    // The 5K display through the 1440p preset: pictures come at the preset's size.
    auto session = createStudio();
    DisplayID studio = session->displayID();
    auto pipeline = std::make_shared<CountingPipeline>();
    auto queue = DispatchQueue::make("app.tarnwick.test.displaystream");
    auto capture = DirectDisplayStreamCapture::make(std::make_shared<X11DisplayStreamPlatform>(xvfb_->display()),
                                                    pipeline, queue);
    // Watches the capture's lifetime without prolonging it.
    std::weak_ptr<DirectDisplayStreamCapture> weak = capture;
    testing::TestHostOff real;
    ASSERT_TRUE(capture->start(studio, DisplayCapturePreset::standard1440p, true));
    Painter painter(xvfb_->display(), 2560 + 10, 10, 100, 100);
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        // XDamage reports drawing, not differences in the pixels, so the same white can be filled
        // each time.
        painter.fill(0x00FFFFFF, 0, 0, 20, 20);
        std::this_thread::sleep_for(50ms);
        // Taken after the sleep and released at the end of each turn, so the capture can submit
        // surfaces while this thread waits.
        std::lock_guard g(pipeline->mutex);
        if (pipeline->surfaces >= 3) break;
    }
    {
        // The block ends the lock before stop() is called; the stopped state is written under the
        // same mutex, and holding it here could block that report.
        std::lock_guard g(pipeline->mutex);
        EXPECT_GE(pipeline->surfaces, 3);
        EXPECT_EQ(pipeline->width, 2560u);
        EXPECT_EQ(pipeline->height, 1440u);
    }
    capture->stop();
    // Gives up the test's own reference. The object may live a little longer while the stream
    // winds down, hence the wait below.
    capture.reset();
    deadline = std::chrono::steady_clock::now() + 10s;
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(weak.expired());  // the stopped report released it
    std::lock_guard g(pipeline->mutex);
    EXPECT_EQ(pipeline->health.state, CaptureHealth::State::stopped);
}

// A minimal ICC profile with a 'desc' tag of the given text.
std::vector<uint8_t> iccWithDescription(const std::string& text) {
    // The header is 128 zero bytes. The tag count takes the next 4 and the single table entry 12,
    // so the tag's data starts at 128 + 4 + 12 = 144, the offset written below.
    std::vector<uint8_t> b(128, 0);
    // ICC numbers are big-endian, so the highest byte is pushed first, whatever the machine's own
    // order.
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    };
    be32(1);                                     // one tag
    be32(0x64657363);                            // 'desc'
    be32(144);                                   // its offset
    // Type, reserved word and text length take 12 bytes, then come the text and its closing zero.
    // "Display P3" has 10 characters, giving a size of 23 and a text length of 11.
    be32(uint32_t(12 + text.size() + 1));        // its size
    be32(0x64657363);                            // type 'desc'
    be32(0);
    be32(uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

TEST_F(X11Display, ColourProfileIsPublishedForTheMonitorAndReadBack) {
    auto session = createStudio();
    auto colour = X11ColourProfilePlatform::connect(xvfb_->display());
    ASSERT_TRUE(colour);
    testing::TempDir dir;
    auto bytes = iccWithDescription("Display P3");
    // The stream is a temporary, closed at the end of this statement, so the whole profile is on
    // disk before it is read by the next call.
    std::ofstream(dir / "Display P3.icc", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    ASSERT_TRUE(colour->setCustomDisplayProfile(dir / "Display P3.icc", session->displayID()));
    auto read = colour->displayProfile(session->displayID());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->description, "Display P3");
    EXPECT_EQ(read->file, dir / "Display P3.icc");
    // The virtual display is the second monitor: "_ICC_PROFILE_1" on the root window.
    auto props = run(env_ + "xprop -root _ICC_PROFILE_1 2>&1");
    // Without xprop the text above is merely the shell's complaint, so this outside check is left
    // out; reading the profile back has already been tested.
    if (testing::hasProgram("xprop")) {
        EXPECT_NE(props.find("_ICC_PROFILE_1(CARDINAL)"), std::string::npos) << props;
    }
    EXPECT_FALSE(colour->setCustomDisplayProfile(dir / "missing.icc", session->displayID()));
    // Ten bytes are less than the 128-byte header; such input must give no description.
    EXPECT_EQ(iccProfileDescription(std::vector<uint8_t>(10, 0)), std::nullopt);
}

TEST_F(X11Display, ThePointerIsDrawnAndItsMovesAreDamage) {
    // The pointer stays on the server's own outputs, so this captures the main display.
    auto displays = X11DisplayConfiguration::connect(xvfb_->display());
    ASSERT_TRUE(displays);
    testing::TestHostOff real;
    X11CaptureBackend backend(xvfb_->display());
    std::shared_ptr<CaptureDisplay> target;
    for (auto& d : backend.shareableDisplays())
        if (d->displayID() == displays->mainDisplayID()) target = d;
    ASSERT_TRUE(target);
    CaptureStreamConfiguration config;
    config.showsCursor = true;
    auto stream = backend.makeDisplayStream(target, config, {});
    auto collector = std::make_shared<Collector>();
    stream->addStreamOutput(collector, CaptureOutputType::screen, DispatchQueue::make("app.tarnwick.test.pointer"));
    stream->startCapture([](std::optional<std::string> e) { ASSERT_FALSE(e); });
    // Needed for its connection, which moves the pointer; the 10 × 10 window in the corner lies
    // far from the place checked.
    Painter painter(xvfb_->display(), 0, 0, 10, 10);
    // Gives the stream time to start, so the pointer's move happens during the capture.
    std::this_thread::sleep_for(300ms);
    painter.warpPointer(1000, 700);
    bool sawPointer = false;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && !sawPointer) {
        std::this_thread::sleep_for(50ms);
        for (auto& sample : collector->take()) {
            const CaptureFrame& a = sample;
            // Samples without a new picture may carry no surface, so they are passed over before
            // any pixel is read.
            if (a.status != CaptureFrameStatus::complete) continue;
            for (const auto& r : a.dirtyRects)
                if (r.x <= 1000 && r.x + r.width >= 1000 && r.y <= 700 && r.y + r.height >= 700 && r.width < 200) {
                    // The rectangle contains the pointer's new position and is narrower than 200
                    // pixels, so a whole-display picture does not count as having seen the move.
                    sawPointer = true;
                    // Some pixel of the pointer differs from the black screen around it.
                    bool drawn = false;
                    for (int y = int(r.y); y < int(r.y + r.height); ++y)
                        for (int x = int(r.x); x < int(r.x + r.width); ++x) {
                            const uint8_t* px = sample.surface->row(uint32_t(y)) + 4 * x;
                            // Alpha is left out of the test, as it is opaque on the black
                            // background too and would make every pixel seem drawn.
                            drawn = drawn || px[0] || px[1] || px[2];
                        }
                    EXPECT_TRUE(drawn);
                }
        }
    }
    EXPECT_TRUE(sawPointer);
    stream->stopCapture([](std::optional<std::string>) {});
}

}  // namespace
}  // namespace tarnwick
