// The X11 capture (XShm + XDamage) at 2560 × 1440 and 5120 × 2880 on a private
// Xvfb: frames per second and milliseconds per frame while a client keeps
// damaging the screen, next to a plain memcpy of the same bytes as the floor of
// any capture. The "ratio" counter is capture time over memcpy time.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "display/x11/X11CaptureEngine.hpp"
#include "display/x11/X11Server.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

double memcpyMilliseconds(size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    std::memcpy(to.data(), from.data(), bytes);  // touch the pages first
    constexpr int rounds = 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Keeps damaging a small spot of the screen from its own connection.
class Damager {
public:
    explicit Damager(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 64, 64, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        xcb_flush(c_);
        thread_ = std::thread([this] {
            uint32_t colour = 0;
            while (!stop_) {
                colour += 0x010203;
                xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
                xcb_rectangle_t r{0, 0, 64, 64};
                xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
                xcb_flush(c_);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~Damager() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void captureBenchmark(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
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
    DisplayID display = server->monitors().front().name;

    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t complete = 0;
    x11::CaptureEngine engine({xvfb.display(), display, 1e-4, 3}, [&](x11::EngineFrame frame) {
        if (frame.status != CaptureFrameStatus::complete) return;
        std::lock_guard guard(mutex);
        ++complete;
        arrived.notify_all();
    });
    Damager damager(xvfb.display());
    if (auto error = engine.start()) {
        state.SkipWithError(error->c_str());
        return;
    }
    auto waitFrame = [&] {
        std::unique_lock lock(mutex);
        uint64_t seen = complete;
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return complete > seen; });
    };
    waitFrame();  // the first full frame

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) waitFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.stop();

    const double frames = static_cast<double>(state.iterations());
    const double msPerFrame = seconds * 1000.0 / frames;
    const double floorMs = memcpyMilliseconds(static_cast<size_t>(width) * height * 4);
    state.counters["fps"] = frames / seconds;
    state.counters["ms_per_frame"] = msPerFrame;
    state.counters["memcpy_ms"] = floorMs;
    state.counters["ratio"] = msPerFrame / floorMs;
    state.SetBytesProcessed(static_cast<int64_t>(frames * width * height * 4));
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

BENCHMARK(captureBenchmark)->Args({2560, 1440})->Args({5120, 2880})->Unit(benchmark::kMillisecond)->Iterations(120)->UseRealTime();
BENCHMARK(memcpyBenchmark)->Args({2560, 1440})->Args({5120, 2880})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
