// tile_bench: the tile encoder over desktop scenarios at 5120 x 2880 and
// 2560 x 1440, with 1, 2, 4 and all threads, next to three baselines measured on
// the same frames in the same run: memcmp of the two frames (the floor of any
// change detection), single-threaded LZ4 on the changed tiles (the compression
// floor per core) and lossless libx264 (what a user would pick instead).
//
//   tile_bench [--quick] [--frames N] [--scenario NAME-PREFIX] [--width 5120|2560] [--verbose]
//
// Every frame is a candidate for the encoder (no dirty rectangles), which is the
// worst case the capture can hand it. The first two frames of each run are not
// counted: the full refresh, and the frame that first uses the residual and
// patch arenas.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BaselineEncoders.hpp"
#include "bench/BenchScenes.hpp"
#include "tiles/ConversionTables.hpp"
#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/RealtimeWorker.hpp"
#include "tiles/TileEncoder.hpp"

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds, so steps far below 1 ms still show; the steady clock keeps a change of
// the system time out of the figures.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds over one run's counted frames; stays all zeros when there was nothing to count.
struct Summary {
    double median = 0;
    double p99 = 0;
    double mean = 0;
};

// Works on its own copy, so sorting leaves the caller's order alone. With an even count the median
// is the upper of the two middle values, not their average: six frames give values[3], the fourth
// fastest.
Summary summarise(std::vector<double> values) {
    Summary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    // Nearest rank, counted from zero: 200 values give ceil(198) - 1 = 197. Below 100 values the
    // rank is the last one, so at the default 3, 6 or 10 frames the p99 printed is simply the
    // slowest frame.
    size_t p99 = static_cast<size_t>(std::max<double>(0, std::ceil(0.99 * values.size()) - 1));
    s.p99 = values[std::min(p99, values.size() - 1)];
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / values.size();
    return s;
}

// One row of the table: one scenario at one thread count. `bytes` is the mean packet size over the
// counted frames.
struct EncoderRun {
    int threads = 0;
    Summary ms;
    double bytes = 0;
    // Mean step times per frame (ms): shift votes, copy check, residual words,
    // tile step, packet assembly.
    double votesMs = 0, copyCheckMs = 0, residualWordsMs = 0, tileStepMs = 0, assembleMs = 0;
};

// What the encoder rows of a scenario are divided by. The byte and tile figures are means per
// counted frame.
struct Baselines {
    Summary memcmpMs;
    Summary lz4Ms;
    double lz4Bytes = 0;
    double changedTiles = 0;
    Summary x264Ms;
    double x264Bytes = 0;
};

// Draws frames + 1 pictures and counts all but the first, which has no predecessor to be compared
// with. `frames` must be above zero, since the sums are divided by it at the end; main passes only
// positive counts.
Baselines runBaselines(const SceneSequence& scene, int frames, X264Baseline& x264) {
    const int w = scene.width(), h = scene.height();
    const size_t words = static_cast<size_t>(w) * h;
    std::vector<uint32_t> previous(words), current(words), eight(words);
    std::vector<double> memcmpMs, lz4Ms, x264Ms;
    double lz4Bytes = 0, x264Bytes = 0, changed = 0;
    // Gives the segment count a use the compiler has to keep, so the comparison being timed cannot
    // be dropped as dead work.
    volatile int sink = 0;
    for (int k = 0; k <= frames; ++k) {
        scene.frame(k, current.data());
        const uint32_t* rgb = current.data();
        // Only libx264 gets the converted picture; memcmp and LZ4 below still compare the deep
        // words themselves. The conversion is done before encode() is called, so it is not part of
        // the time reported for x264.
        if (isDeep(scene.scenario())) {
            // libx264 takes the frame as 8-bit BGRA.
            deepTo8Bit(3, reinterpret_cast<const uint8_t*>(current.data()), static_cast<size_t>(w) * 4,
                       reinterpret_cast<uint8_t*>(eight.data()), w, h);
            rgb = eight.data();
        }
        // Frame 0 goes through x264 too, so the encoder gets the whole sequence in order; its time
        // and bytes are left out below.
        auto x = x264.encode(rgb);
        if (k > 0) {
            int segments = 0;
            memcmpMs.push_back(memcmpTileRows(previous.data(), current.data(), w, h, 64, &segments));
            sink = sink + segments;
            auto lz4 = lz4ChangedTiles(previous.data(), current.data(), w, h, 64);
            lz4Ms.push_back(lz4.ms);
            lz4Bytes += static_cast<double>(lz4.bytes);
            changed += lz4.changedTiles;
            x264Ms.push_back(x.ms);
            x264Bytes += static_cast<double>(x.bytes);
        }
        // Exchanges the buffers without copying 5K of pixels. `current` then holds the older
        // picture, so scene.frame() has to write every pixel of it on the next turn.
        std::swap(previous, current);
    }
    Baselines b;
    b.memcmpMs = summarise(memcmpMs);
    b.lz4Ms = summarise(lz4Ms);
    b.lz4Bytes = lz4Bytes / frames;
    b.changedTiles = changed / frames;
    b.x264Ms = summarise(x264Ms);
    b.x264Bytes = x264Bytes / frames;
    return b;
}

// One encoder per scenario, configured the way a stream with every technique on
// would be; each thread count starts it afresh with reset() (the next frame is a
// full refresh), which spares making a 5K encoder per run.
std::unique_ptr<TileEncoder> makeEncoder(const SceneSequence& scene) {
    // The same 64 that runBaselines passes to memcmp and LZ4, so all of them cut the picture
    // alike.
    auto encoder = std::make_unique<TileEncoder>(scene.width(), scene.height(), 64);
    encoder->options.packetType = 0x24;
    // 3 is also the format runBaselines gives deepTo8Bit; the two have to agree, as both read the
    // same deep frames.
    encoder->options.deepFormat = isDeep(scene.scenario()) ? 3 : 0;
    encoder->options.copyMode = 1;
    encoder->options.tilePatch = true;
    encoder->options.hshiftMode = HorizontalShift::Mode::on;
    encoder->options.tileResidual = 1;
    encoder->options.residualMode = TileResidual::Mode::on;
    // Only switches the pool on; the pool itself is set by runEncoder for each run.
    encoder->options.usePool = true;
    return encoder;
}

// Encodes frames + 2 pictures and counts from the third on: for 6 frames k runs from 0 to 7, and 2
// to 7 are counted. `threads` must be at least 1.
EncoderRun runEncoder(const SceneSequence& scene, TileEncoder& encoder, int frames, int threads) {
    const int w = scene.width(), h = scene.height();
    std::vector<uint32_t> current(static_cast<size_t>(w) * h);
    // The calling thread counts as one of `threads`, so 4 means three workers and 1 means a pool
    // with none.
    EncoderPool pool(threads - 1, WorkerPriority::raised);
    pool.setInlineOverride(0);
    encoder.options.pool = &pool;
    encoder.reset();
    std::vector<double> ms;
    double bytes = 0;
    EncoderRun run;
    for (int k = 0; k <= frames + 1; ++k) {
        scene.frame(k, current.data());
        // Started after the scene is drawn, so making the picture is not charged to the encoder.
        auto start = Clock::now();
        auto result = encoder.encodeFrame(reinterpret_cast<const uint8_t*>(current.data()),
                                          static_cast<size_t>(w) * 4, nullptr, nullptr, 0, 1);
        double elapsed = msSince(start);
        if (k > 1) {
            ms.push_back(elapsed);
            bytes += static_cast<double>(result.packet.size());
            const auto& s = result.stats;
            // Dividing each share by `frames` as it is added leaves the mean at the end of the
            // loop. The three shift searches are reported as one figure.
            run.votesMs += (s.copyShiftMs + s.hshiftMs + s.residualShiftMs) / frames;
            run.copyCheckMs += s.copyCheckMs / frames;
            run.residualWordsMs += s.residualWordsMs / frames;
            run.tileStepMs += s.parallelMs / frames;
            run.assembleMs += s.assembleMs / frames;
        }
    }
    // The pool dies with this function while the encoder goes on to the next thread count; without
    // this it would keep a pointer to a destroyed pool.
    encoder.options.pool = nullptr;
    run.threads = threads;
    run.ms = summarise(ms);
    run.bytes = bytes / frames;
    return run;
}

// Decimal units, chosen before rounding: 1,500 gives "1.5 kB" and 2,345,678 gives "2.35 MB", while
// 999,999 is still below the limit and prints as "1000.0 kB".
std::string bytesText(double bytes) {
    char text[32];
    if (bytes >= 1e6) {
        std::snprintf(text, sizeof text, "%.2f MB", bytes / 1e6);
    } else if (bytes >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    }
    return text;
}

// Above 1 the encoder is slower or larger than the baseline. A baseline of zero gives 0 instead of
// an infinity in the table.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool verbose = false;
    int framesOverride = 0;
    std::string only;
    int onlyWidth = 0;
    // An option that takes a value is skipped when it comes last, and unknown words are ignored.
    // atoi turns text that is no number into 0, which for --frames and --width means the defaults.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--quick") quick = true;
        if (arg == "--verbose") verbose = true;
        if (arg == "--frames" && i + 1 < argc) framesOverride = std::atoi(argv[++i]);
        if (arg == "--scenario" && i + 1 < argc) only = argv[++i];
        if (arg == "--width" && i + 1 < argc) onlyWidth = std::atoi(argv[++i]);
    }
    const int all = activeProcessorCount();
    // What the workers get from the scheduler (a raised priority needs privileges).
    RealtimePolicyOutcome policy = RealtimePolicyOutcome::notAsked;
    // A short-lived thread asks for the policy and reads the outcome itself, leaving main's own
    // thread out of it. join() orders the write to `policy` before the read below, so a plain
    // variable is enough.
    std::thread([&] {
        setTimeConstraintPolicy(encoderWorkerPeriodNs, encoderWorkerComputationNs, encoderWorkerConstraintNs);
        policy = lastRealtimePolicyOutcome();
    }).join();
    const char* policyText =
        policy == RealtimePolicyOutcome::normalRaised ? "a raised priority (nice -10)" : "the normal priority";
    std::vector<int> threadCounts{1, 2, 4};
    // Drops the counts that reach or pass the processor count, then adds that count once, so the
    // list rises without duplicates: 8 processors give 1, 2, 4, 8; 4 give 1, 2, 4; a single one
    // gives just 1.
    threadCounts.erase(std::remove_if(threadCounts.begin(), threadCounts.end(), [&](int t) { return t >= all; }),
                       threadCounts.end());
    threadCounts.push_back(all);

    struct Size {
        int width, height, frames;
    };
    std::vector<Size> sizes{{5120, 2880, quick ? 3 : 6}, {2560, 1440, quick ? 3 : 10}};
    auto benchStart = Clock::now();
    std::printf("tile_bench: %d processors, encoder workers on %s; times in ms per frame (median / p99), bytes "
                "per frame\n",
                all, policyText);
    for (const auto& size : sizes) {
        if (onlyWidth > 0 && size.width != onlyWidth) continue;
        int frames = framesOverride > 0 ? framesOverride : size.frames;
        // Made only for the description in the heading; every scenario below encodes with an
        // instance of its own.
        X264Baseline probe(size.width, size.height);
        std::printf("\n== %d x %d, %d frames per run; x264: %s\n", size.width, size.height, frames,
                    probe.description().c_str());
        std::printf("%-15s %-22s %-22s %-28s %-28s\n", "scenario", "memcmp floor", "changed tiles", "LZ4 1 thread",
                    "libx264 lossless");
        for (Scenario scenario : allScenarios()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (!only.empty() && scenarioName(scenario).rfind(only, 0) != 0) continue;
            auto sectionStart = Clock::now();
            SceneSequence scene(scenario, size.width, size.height);
            // A new instance per scenario, so no pictures of the previous one are left in the
            // encoder.
            X264Baseline x264(size.width, size.height);
            auto base = runBaselines(scene, frames, x264);
            // Verbose timings go to stderr, which keeps the table on stdout whole when it is
            // redirected.
            if (verbose) std::fprintf(stderr, "baselines %.0f ms\n", msSince(sectionStart));
            char memcmpText[64], lz4Text[64], x264Text[64];
            std::snprintf(memcmpText, sizeof memcmpText, "%.2f / %.2f", base.memcmpMs.median, base.memcmpMs.p99);
            std::snprintf(lz4Text, sizeof lz4Text, "%.2f / %.2f, %s", base.lz4Ms.median, base.lz4Ms.p99,
                          bytesText(base.lz4Bytes).c_str());
            std::snprintf(x264Text, sizeof x264Text, "%.1f / %.1f, %s", base.x264Ms.median, base.x264Ms.p99,
                          x264.available() ? bytesText(base.x264Bytes).c_str() : "n/a");
            std::printf("%-15s %-22s %-22.0f %-28s %-28s\n", scenarioName(scenario).c_str(), memcmpText,
                        base.changedTiles, lz4Text, x264Text);
            auto encoder = makeEncoder(scene);
            for (int threads : threadCounts) {
                auto runStart = Clock::now();
                // Each thread count replays the same scene from frame 0 and is set against the one
                // set of baselines measured above.
                auto run = runEncoder(scene, *encoder, frames, threads);
                if (verbose)
                    std::fprintf(stderr,
                                 "encoder run %.0f ms; per frame: votes %.2f, copy check %.2f, residual words %.2f, "
                                 "tile step %.2f, assembly %.2f ms\n",
                                 msSince(runStart), run.votesMs, run.copyCheckMs, run.residualWordsMs, run.tileStepMs,
                                 run.assembleMs);
                // Time ratios compare medians, the byte ratio compares means. LZ4 ran on one
                // thread, so its ratio falls as the encoder gets more threads to spread the work
                // over.
                std::printf("  encoder %2d thr: %7.2f / %7.2f ms, %10s | enc/memcmp %6.2fx  enc/LZ4 %6.2fx  "
                            "enc/x264 time %5.2fx bytes %6.3fx\n",
                            threads, run.ms.median, run.ms.p99, bytesText(run.bytes).c_str(),
                            ratio(run.ms.median, base.memcmpMs.median), ratio(run.ms.median, base.lz4Ms.median),
                            ratio(run.ms.median, base.x264Ms.median), ratio(run.bytes, base.x264Bytes));
            }
            // Redirected output is usually buffered in blocks; this shows each scenario as soon as
            // it is done.
            std::fflush(stdout);
        }
    }
    std::printf("\ntile_bench finished in %.1f s\n", msSince(benchStart) / 1000);
    return 0;
}
