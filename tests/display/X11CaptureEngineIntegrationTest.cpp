// The capture loop against a private Xvfb: after every drawing, once the loop
// has gone idle, its newest picture must be exactly the monitor's pixels as
// the server returns them (converted by the reference conversion), however
// the change was carried over; and a server that goes away is reported as a
// broken connection, not as a display that left.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "display/x11/X11CaptureConversion.hpp"
#include "display/x11/X11CaptureEngine.hpp"
#include "platform/x11/X11Server.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::x11 {
namespace {

using namespace std::chrono_literals;

// Draws filled rectangles on a screen-wide window of its own connection and
// reads the screen back.
class ScreenClient {
public:
    explicit ScreenClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        sync();
    }
    ~ScreenClient() { xcb_disconnect(c_); }

    void fill(uint32_t colour, int x, int y, int w, int h) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
        sync();
    }
    // The screen's pixels of a rectangle, packed BGRX.
    std::vector<uint8_t> read(int x, int y, int w, int h) {
        Reply<xcb_get_image_reply_t> image{xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
            nullptr)};
        if (!image) return {};
        const uint8_t* data = xcb_get_image_data(image.value);
        return std::vector<uint8_t>(data, data + xcb_get_image_data_length(image.value));
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0, window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// What the loop hands out: the newest picture, idle ticks since, the stop.
struct Frames {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const CaptureSurface> newest;
    int idleSince = 0;
    uint64_t complete = 0;
    std::optional<CaptureStopReason> stop;

    CaptureEngine::Sink sink() {
        return {[this](CaptureFrame frame) {
                    std::lock_guard guard(mutex);
                    if (frame.status == CaptureFrameStatus::complete) {
                        newest = frame.surface;
                        idleSince = 0;
                        ++complete;
                    } else {
                        ++idleSince;
                    }
                    changed.notify_all();
                },
                [this](CaptureStopReason reason) {
                    std::lock_guard guard(mutex);
                    stop = reason;
                    changed.notify_all();
                }};
    }
    // The newest picture once the loop saw nothing new for a few ticks (and,
    // when given, once it has that size: the loop reads the display's place a
    // few times a second).
    std::shared_ptr<const CaptureSurface> settled(uint32_t width = 0, uint32_t height = 0) {
        std::unique_lock lock(mutex);
        idleSince = 0;
        changed.wait_for(lock, 10s, [&] {
            return idleSince >= 4 && newest && (width == 0 || (newest->width == width && newest->height == height));
        });
        return newest;
    }
};

struct OutputCase {
    const char* name;
    uint32_t width, height;  // 0: the display's own
    friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class X11CaptureEngineTest : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override {
        xvfb_ = std::make_unique<testing::XvfbServer>(1024, 768);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        server_ = Server::connect(xvfb_->display());
        if (!server_) GTEST_SKIP() << "the X server lacks RandR 1.5";
        client_ = std::make_unique<ScreenClient>(xvfb_->display());
        monitor_.name = server_->atom("TW-CAPTURE-TEST");
        placeMonitor(100, 50, 400, 300);
    }
    void placeMonitor(int32_t x, int32_t y, uint32_t w, uint32_t h) {
        monitor_.x = x;
        monitor_.y = y;
        monitor_.width = w;
        monitor_.height = h;
        monitor_.widthMillimetres = w / 4;
        monitor_.heightMillimetres = h / 4;
        ASSERT_TRUE(server_->setMonitor(monitor_));
    }
    // The display at another place and size, and the next picture after it.
    void replaceMonitorAndWaitForAPicture(int32_t x, int32_t y, uint32_t w, uint32_t h) {
        uint64_t before = 0;
        {
            std::lock_guard guard(frames_.mutex);
            before = frames_.complete;
        }
        placeMonitor(x, y, w, h);
        std::unique_lock lock(frames_.mutex);
        frames_.changed.wait_for(lock, 10s, [&] { return frames_.complete > before; });
    }
    // The picture must be the monitor's pixels now.
    void expectPictureIsTheScreen(const std::string& step) {
        const uint32_t outW = GetParam().width ? GetParam().width : monitor_.width;
        const uint32_t outH = GetParam().height ? GetParam().height : monitor_.height;
        auto picture = frames_.settled(outW, outH);
        ASSERT_TRUE(picture) << step;
        ASSERT_EQ(picture->width, outW) << step;
        ASSERT_EQ(picture->height, outH) << step;
        auto pixels = client_->read(monitor_.x, monitor_.y, int(monitor_.width), int(monitor_.height));
        ASSERT_EQ(pixels.size(), size_t(monitor_.width) * monitor_.height * 4) << step;
        CaptureSurface expected;
        expected.width = outW;
        expected.height = outH;
        expected.bytesPerRow = outW * 4;
        expected.pixels.assign(size_t(outW) * outH * 4, 0);
        convertRectReference({pixels.data(), size_t(monitor_.width) * 4, {0, 0, monitor_.width, monitor_.height}},
                             {monitor_.width, monitor_.height, outW, outH}, {0, 0, outW, outH}, expected);
        size_t differing = 0;
        for (size_t i = 0; i < expected.pixels.size(); ++i) differing += expected.pixels[i] != picture->pixels[i];
        EXPECT_EQ(differing, 0u) << step;
    }
    std::unique_ptr<CaptureEngine> start(double frameInterval = 1.0 / 120) {
        auto engine = std::make_unique<CaptureEngine>(
            CaptureEngine::Options{xvfb_->display(), monitor_.name, frameInterval, 3, GetParam().width, GetParam().height},
            frames_.sink());
        auto error = engine->start();
        EXPECT_FALSE(error) << *error;
        return engine;
    }

    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::shared_ptr<Server> server_;
    std::unique_ptr<ScreenClient> client_;
    Monitor monitor_;
    Frames frames_;
};

TEST_P(X11CaptureEngineTest, ThePictureIsTheScreenAfterEveryChange) {
    auto engine = start();
    expectPictureIsTheScreen("first picture");
    struct Drawing {
        uint32_t colour;
        int x, y, w, h;  // on the X screen
    };
    // Inside, across the monitor's edges, one pixel, odd sizes, a large block.
    for (const Drawing& d : {Drawing{0xFF0000, 120, 60, 64, 64}, Drawing{0x00FF00, 90, 40, 30, 30},
                             Drawing{0x0000FF, 499, 349, 1, 1}, Drawing{0xFFFF00, 301, 151, 3, 77},
                             Drawing{0x00FFFF, 150, 100, 300, 200}, Drawing{0x808080, 480, 330, 40, 40}}) {
        client_->fill(d.colour, d.x, d.y, d.w, d.h);
        expectPictureIsTheScreen("drawing at " + std::to_string(d.x) + "," + std::to_string(d.y));
    }
    // A change after an idle period.
    std::this_thread::sleep_for(200ms);
    client_->fill(0x123456, 200, 200, 17, 9);
    expectPictureIsTheScreen("after idle");
    // The display changes size and place: a whole picture follows.
    replaceMonitorAndWaitForAPicture(150, 80, 320, 240);
    expectPictureIsTheScreen("after the resize");
    client_->fill(0xABCDEF, 160, 90, 64, 64);
    expectPictureIsTheScreen("drawing after the resize");
    engine->stop();
    std::lock_guard guard(frames_.mutex);
    EXPECT_EQ(frames_.stop, CaptureStopReason::requested);
}

TEST_P(X11CaptureEngineTest, AChangeOnAStillScreenGoesOutWithoutWaitingForTheNextTick) {
    using Clock = std::chrono::steady_clock;
    constexpr auto interval = 800ms;
    auto engine = start(std::chrono::duration<double>(interval).count());
    uint64_t pictures = 0;
    {
        // The first picture, then an idle tick: the screen is still and the
        // next tick is a whole interval away.
        std::unique_lock lock(frames_.mutex);
        ASSERT_TRUE(frames_.changed.wait_for(lock, 10s, [&] { return frames_.complete > 0; }));
        frames_.idleSince = 0;
        ASSERT_TRUE(frames_.changed.wait_for(lock, 10s, [&] { return frames_.idleSince > 0; }));
        pictures = frames_.complete;
    }
    const auto drawn = Clock::now();
    client_->fill(0x3366CC, 150, 100, 64, 64);
    std::unique_lock lock(frames_.mutex);
    ASSERT_TRUE(frames_.changed.wait_for(lock, 10s, [&] { return frames_.complete > pictures; }));
    EXPECT_LT(Clock::now() - drawn, interval / 2);
    lock.unlock();
    // Pictures stay a frame interval apart: a second change right away waits.
    const auto second = Clock::now();
    client_->fill(0x663399, 160, 110, 32, 32);
    lock.lock();
    ASSERT_TRUE(frames_.changed.wait_for(lock, 10s, [&] { return frames_.complete > pictures + 1; }));
    EXPECT_GT(Clock::now() - second, interval / 2);
    lock.unlock();
    // And a stop does not wait for the tick either.
    const auto stopping = Clock::now();
    engine->stop();
    EXPECT_LT(Clock::now() - stopping, interval / 2);
}

// A screen still for half a second ticks only as often as the display's place
// is read (about four times a second, each an idle frame), not 120 times; a
// change then still goes out.
TEST_P(X11CaptureEngineTest, AStillScreenRestsAndItsNextChangeStillGoesOut) {
    auto engine = start(1.0 / 120);
    expectPictureIsTheScreen("first picture");
    std::this_thread::sleep_for(1500ms);
    int ticks = 0;
    {
        std::unique_lock lock(frames_.mutex);
        const int before = frames_.idleSince;
        lock.unlock();
        std::this_thread::sleep_for(1s);
        lock.lock();
        ticks = frames_.idleSince - before;
    }
    EXPECT_GE(ticks, 1) << "a resting capture still reports idle frames";
    EXPECT_LE(ticks, 10) << "idle ticks in a second of a still screen";
    client_->fill(0x3366CC, 150, 100, 64, 64);
    expectPictureIsTheScreen("a change after the rest");
}

TEST_P(X11CaptureEngineTest, ADisplayThatLeavesAndAServerThatGoesAreToldApart) {
    auto engine = start();
    ASSERT_TRUE(frames_.settled());
    ASSERT_TRUE(server_->deleteMonitor(monitor_.name));
    {
        std::unique_lock lock(frames_.mutex);
        frames_.changed.wait_for(lock, 10s, [&] { return frames_.stop.has_value(); });
        EXPECT_EQ(frames_.stop, CaptureStopReason::displayLeft);
    }
    frames_.stop.reset();
    placeMonitor(100, 50, 400, 300);
    auto again = start();
    ASSERT_TRUE(frames_.settled());
    xvfb_.reset();  // the server goes away
    std::unique_lock lock(frames_.mutex);
    frames_.changed.wait_for(lock, 10s, [&] { return frames_.stop.has_value(); });
    EXPECT_EQ(frames_.stop, CaptureStopReason::connectionBroken);
}

// At its own shape in a 16:9 picture, a 4:3 display stands between bars at
// its sides; made 2:1 it fills the width between bars above and below, and
// what the 4:3 picture showed there is gone: the bars are black.
// (One picture size: the fixture's own, without its parameter.)
TEST_F(X11CaptureEngineTest, ADisplayOfAnotherShapeMovesTheBlackBars) {
    client_->fill(0xFFFFFF, 0, 0, 1024, 768);
    CaptureEngine::Options options{xvfb_->display(), monitor_.name, 1.0 / 120, 3, 800, 450};
    options.keepsAspect = true;
    CaptureEngine engine(options, frames_.sink());
    ASSERT_FALSE(engine.start());
    const auto pixelAt = [](const CaptureSurface& picture, uint32_t x, uint32_t y) {
        uint32_t p;
        std::memcpy(&p, picture.pixels.data() + size_t(y) * picture.bytesPerRow + size_t(x) * 4, 4);
        return p & 0xFFFFFF;
    };
    auto picture = frames_.settled(800, 450);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelAt(*picture, 400, 10), 0xFFFFFFu) << "the 4:3 display fills the height";
    EXPECT_EQ(pixelAt(*picture, 20, 225), 0u) << "a bar at the side";
    replaceMonitorAndWaitForAPicture(100, 50, 400, 200);
    picture = frames_.settled(800, 450);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelAt(*picture, 400, 10), 0u) << "the picture of the old shape is left in the bar above";
    EXPECT_EQ(pixelAt(*picture, 400, 440), 0u) << "the picture of the old shape is left in the bar below";
    EXPECT_EQ(pixelAt(*picture, 20, 225), 0xFFFFFFu) << "the 2:1 display fills the width";
    engine.stop();
}

INSTANTIATE_TEST_SUITE_P(Outputs, X11CaptureEngineTest,
                         ::testing::Values(OutputCase{"ownSize", 0, 0}, OutputCase{"halfSize", 200, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::x11
