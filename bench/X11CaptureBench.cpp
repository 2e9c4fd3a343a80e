// The X11 capture (XShm + XDamage) at 2560 × 1440 and 5120 × 2880 on a private
// Xvfb, for a change of a 64 × 64 square and for a change of the whole screen,
// next to a plain memcpy of the frame as the floor of any capture.
//
// Each round paints (and waits until the server drew it), then waits for the
// capture's picture of it; the loop ticks every 0.1 ms, so it starts on the
// change as soon as the server has drawn it. "capture_ms" is the time from
// the drawing done to the picture delivered (damage, fetch, conversion,
// carry-over), "ratio" that time over the memcpy of one frame. "round_ms" is
// the whole round, the X server's drawing included.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "display/x11/X11CaptureEngine.hpp"
#include "platform/x11/X11Server.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

using Clock = std::chrono::steady_clock;

double memcpyMilliseconds(size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    std::memcpy(to.data(), from.data(), bytes);  // touch the pages first
    constexpr int rounds = 20;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

// Paints a square (or the whole screen) from its own connection, in a new
// colour each time, and waits until the server drew it.
class Painter {
public:
    Painter(const std::string& display, int x, int y, int size, int width, int height)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const bool whole = size == 0;
        uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(whole ? 0 : x), int16_t(whole ? 0 : y),
                          uint16_t(whole ? width : size), uint16_t(whole ? height : size), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        area_ = {0, 0, uint16_t(whole ? width : size), uint16_t(whole ? height : size)};
        paint();
    }
    ~Painter() { xcb_disconnect(c_); }

    void paint() {
        colour_ += 0x010203;
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour_);
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &area_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // round trip: drawn
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_rectangle_t area_{};
    uint32_t colour_ = 0;
};

// Collects the capture loop's time per complete picture.
struct Timings {
    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t complete = 0;
    double drawn = 0;  // when the last change was drawn, seconds on Clock
    double captureSeconds = 0;

    static double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
    void frame(const CaptureFrame& frame) {
        const double at = now();
        std::lock_guard guard(mutex);
        if (frame.status == CaptureFrameStatus::complete) {
            if (drawn > 0) captureSeconds += at - drawn;
            drawn = 0;
            ++complete;
            arrived.notify_all();
        }
    }
    void markDrawn() {
        std::lock_guard guard(mutex);
        drawn = now();
    }
    bool waitForFrameAfter(uint64_t seen) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return complete > seen; });
    }
};

// Arguments: width, height, the changed square's side (0: the whole screen).
void captureBenchmark(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int size = static_cast<int>(state.range(2));
    testing::XvfbServer xvfb(width, height);
    if (!xvfb.started()) {
        state.SkipWithError(xvfb.failure().c_str());
        return;
    }
    auto server = x11::Server::connect(xvfb.display());
    if (!server || server->monitors().empty()) {
        state.SkipWithError("the X server has no RandR monitor");
        return;
    }
    const DisplayID display = server->monitors().front().name;
    Painter painter(xvfb.display(), width / 3, height / 3, size, width, height);

    Timings timings;
    x11::CaptureEngine::Sink sink;
    sink.frame = [&](CaptureFrame frame) { timings.frame(frame); };
    sink.stopped = [](x11::CaptureStopReason) {};
    x11::CaptureEngine engine({xvfb.display(), display, 1e-4, 3}, std::move(sink));
    if (auto error = engine.start()) {
        state.SkipWithError(error->c_str());
        return;
    }
    timings.waitForFrameAfter(0);  // the first, whole picture
    uint64_t counted = 0;
    {
        std::lock_guard guard(timings.mutex);
        timings.captureSeconds = 0;
        counted = timings.complete;
    }
    uint64_t rounds = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        uint64_t seen = 0;
        {
            std::lock_guard guard(timings.mutex);
            seen = timings.complete;
        }
        painter.paint();
        timings.markDrawn();
        if (!timings.waitForFrameAfter(seen)) {
            state.SkipWithError("no picture of the change within 5 s");
            break;
        }
        ++rounds;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    engine.stop();
    if (rounds == 0) return;

    double captureMs = 0;
    {
        std::lock_guard guard(timings.mutex);
        if (timings.complete > counted) captureMs = timings.captureSeconds * 1000.0 / double(timings.complete - counted);
    }
    const double floorMs = memcpyMilliseconds(static_cast<size_t>(width) * height * 4);
    state.counters["capture_ms"] = captureMs;
    state.counters["round_ms"] = seconds * 1000.0 / double(rounds);
    state.counters["memcpy_ms"] = floorMs;
    state.counters["ratio"] = captureMs / floorMs;
}

void memcpyBenchmark(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 4;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(captureBenchmark)
    ->ArgNames({"width", "height", "square"})
    ->Args({2560, 1440, 64})
    ->Args({2560, 1440, 0})
    ->Args({5120, 2880, 64})
    ->Args({5120, 2880, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120)
    ->UseRealTime();
BENCHMARK(memcpyBenchmark)->Args({2560, 1440})->Args({5120, 2880})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
