// The tile encoder's own benchmark (ten full-change 5120 x 2880 frames, every
// tile changed) under Google Benchmark, with LZ4 on the same frames, one
// thread, as the public baseline of the same run.

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <vector>

#include "tiles/TileEncoderBenchmark.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace {

using namespace tarnwick;

void tileEncoderBenchmark(benchmark::State& state) {
    const bool deep = state.range(0) != 0;
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        auto mean = benchmarkTileEncoder(deep, 1, 1, systemUptime() + 60);
        if (!mean) {
            state.SkipWithError("the benchmark did not finish or a frame missed tiles");
            return;
        }
        total += *mean;
        ++runs;
    }
    state.counters["ms_per_frame"] = total / runs;
}
BENCHMARK(tileEncoderBenchmark)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// LZ4 alone on every 64 x 64 tile of the same frames: packing rows and
// compressing, one thread. The floor a per-tile encoder pays per core.
void lz4OnBenchmarkFrames(benchmark::State& state) {
    const int width = benchmarkWidth, height = benchmarkHeight, tile = benchmarkTile;
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    std::vector<uint8_t> packed(static_cast<size_t>(tile) * tile * 4);
    std::vector<char> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(packed.size()))));
    int index = 1;
    size_t bytes = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillBenchmarkFrame(frame.data(), width, height, index, false);
        index = index % 10 + 1;
        state.ResumeTiming();
        for (int y = 0; y < height; y += tile) {
            for (int x = 0; x < width; x += tile) {
                for (int r = 0; r < tile; ++r) {
                    std::memcpy(packed.data() + static_cast<size_t>(r) * tile * 4,
                                frame.data() + static_cast<size_t>(y + r) * width + x, static_cast<size_t>(tile) * 4);
                }
                bytes += static_cast<size_t>(LZ4_compress_default(reinterpret_cast<const char*>(packed.data()),
                                                                  out.data(), static_cast<int>(packed.size()),
                                                                  static_cast<int>(out.size())));
            }
        }
        ++frames;
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / frames;
}
BENCHMARK(lz4OnBenchmarkFrames)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
