// relay_bench, the camera's half (run first by its main): one second of a 1280 x 720 camera clip
// (made by ffmpeg at start) decoded through the camera decoder into NV12
// pictures, packet by packet as the receiver sends them, beside ffmpeg
// decoding the same clip with one thread (`ffmpeg -benchmark -threads 1`,
// its own user time). Aim: within 1.2 x ffmpeg.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "relays/CameraDecoder.hpp"
#include "relays/H264Units.hpp"

namespace {

using tarnwick::Bytes;

struct Clip {
    std::filesystem::path file;
    std::vector<Bytes> payloads;  // version-1 cameraFrame payloads, one picture each
};

const Clip& clip() {
    static const Clip made = [] {
        Clip c;
        c.file = std::filesystem::temp_directory_path() / "tarnwick-camera-bench.h264";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 30 "
            "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 30 -x264-params aud=1 -f h264 '" + c.file.string() + "'";
        if (std::system(command.c_str()) != 0) return c;
        std::ifstream in(c.file, std::ios::binary);
        Bytes bytes(std::filesystem::file_size(c.file));
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        for (tarnwick::ByteView unit : tarnwick::splitNALUnits(bytes)) {
            if (tarnwick::nalUnitType(unit) == 9 || c.payloads.empty()) c.payloads.push_back(Bytes{1});
            c.payloads.back().insert(c.payloads.back().end(), {0, 0, 0, 1});
            c.payloads.back().insert(c.payloads.back().end(), unit.begin(), unit.end());
        }
        return c;
    }();
    return made;
}

void BM_CameraDecoder(benchmark::State& state) {
    const Clip& c = clip();
    if (c.payloads.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    for (auto _ : state) {
        tarnwick::CameraDecoder decoder;
        for (const Bytes& payload : c.payloads) benchmark::DoNotOptimize(decoder.decode(payload));
    }
    state.counters["pictures/s"] =
        benchmark::Counter(double(c.payloads.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// ffmpeg's own decode of the same clip: the user time its -benchmark line reports.
void BM_FFmpegOneThread(benchmark::State& state) {
    const Clip& c = clip();
    if (c.payloads.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::string command = "ffmpeg -hide_banner -benchmark -threads 1 -i '" + c.file.string() +
                                "' -pix_fmt nv12 -f null - 2>&1";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        std::string output;
        std::array<char, 512> chunk{};
        while (std::fgets(chunk.data(), int(chunk.size()), pipe)) output += chunk.data();
        ::pclose(pipe);
        const auto at = output.find("utime=");
        if (at == std::string::npos) {
            state.SkipWithError("no -benchmark line");
            return;
        }
        state.SetIterationTime(std::strtod(output.c_str() + at + 6, nullptr));
    }
    state.counters["pictures/s"] =
        benchmark::Counter(double(c.payloads.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CameraDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegOneThread)->Unit(benchmark::kMillisecond)->UseManualTime();
