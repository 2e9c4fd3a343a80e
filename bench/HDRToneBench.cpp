// The HDR tone mapper at 5K: Mpixel/s over a half-float frame with a tone-mapped
// window, against the 885 Mpixel/s a 5120 × 2880 stream at 60 Hz needs, and a
// plain copy of the same bytes as the floor of any per-pixel pass.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <thread>

#include "display/HDRToneMapper.hpp"
#include "display/PixelBuffer.hpp"

using namespace tarnwick;

namespace {

constexpr int kWidth = 5120;
constexpr int kHeight = 2880;
constexpr double kNeededMpixelsPerSecond = 5120.0 * 2880.0 * 60.0 / 1e6;

std::shared_ptr<PixelBuffer> makeFrame() {
    auto frame = PixelBuffer::make(kPixelFormatRGhA, kWidth, kHeight, 8);
    std::mt19937 random(7);
    // Desktop-like: most pixels SDR (halves 0 … 1.0), a bright video window up to 4.0.
    std::uniform_int_distribution<int> sdr(0, 0x3C00), bright(0x3C00, 0x4400);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(frame->row(y));
        for (int x = 0; x < kWidth; ++x) {
            const bool inWindow = x >= 1280 && x < 3840 && y >= 720 && y < 2160;
            for (int c = 0; c < 3; ++c) row[4 * x + c] = uint16_t(inWindow ? bright(random) : sdr(random));
            row[4 * x + 3] = 0x3C00;
        }
    }
    return frame;
}

const PixelBuffer& frame() {
    static const auto f = makeFrame();
    return *f;
}

void report(benchmark::State& state) {
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["x5K60"] = benchmark::Counter(pixels / 1e6 / kNeededMpixelsPerSecond, benchmark::Counter::kIsRate);
}

void BM_ToneMap(benchmark::State& state, bool withRegion) {
    auto mapper = HDRToneMapper::make(unsigned(state.range(0)));
    if (withRegion) mapper->setRegion(DisplayRect{1280, 720, 2560, 1440}, 4.0);
    (void)mapper->map(frame());  // warm-up: the frame, the output pool, the gain table and the workers
    for (auto _ : state) {
        auto out = mapper->map(frame());
        benchmark::DoNotOptimize(out);
    }
    report(state);
}

void BM_CopyFloor(benchmark::State& state) {
    std::vector<uint8_t> out(frame().bytes.size(), 1);
    for (auto _ : state) {
        std::memcpy(out.data(), frame().bytes.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}

const int kAllCores = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));

}  // namespace

BENCHMARK_CAPTURE(BM_ToneMap, clip_only, false)->Arg(1)->Arg(kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ToneMap, with_window, true)->Arg(1)->Arg(kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
