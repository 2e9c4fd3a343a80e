// pipeline_bench: the whole tile route of the video pipeline (intake, the slot
// and its drain on the tile thread, encode, packet assembly, sealing with the
// ChaCha20-Poly1305 suite, a write to a loopback TCP connection whose far end
// reads as fast as it can) at 5120 x 2880 and 2560 x 1440 over the tile_bench
// scenes, next to the encoder alone on the same frames in the same run.
//
//   pipeline_bench [--quick] [--frames N] [--scenario NAME-PREFIX] [--width 5120|2560]
//
// Per scene it prints the milliseconds per frame (median and p99) from intake
// to the last byte written, the encoder's own time, and their ratio. The first
// two frames of each run are not counted (the full refresh and the first use of
// the encoder's arenas). Sealing mirrors the secure transport's stream records:
// 5-byte record heads and at most 65519 bytes of plaintext per record.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchScenes.hpp"
#include "pairing/NoiseCipher.hpp"
#include "pairing/NoiseHandshake.hpp"
#include "pairing/PairingMessages.hpp"
#include "pipeline/TileRoute.hpp"
#include "pipeline/PipelineThreadQueue.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

using Steady = std::chrono::steady_clock;

struct Summary {
    double median = 0;
    double p99 = 0;
};

Summary summarise(std::vector<double> values) {
    Summary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    const size_t p99 = size_t(std::max<double>(0, std::ceil(0.99 * double(values.size())) - 1));
    s.p99 = values[std::min(p99, values.size() - 1)];
    return s;
}

double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A loopback TCP connection whose far end reads and drops everything.
class LoopbackSink {
public:
    LoopbackSink() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        writer_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(writer_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        const int one = 1;
        ::setsockopt(writer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reader_ = ::accept(listener_, nullptr, nullptr);
        drain_ = std::thread([this] {
            std::vector<uint8_t> buffer(1 << 20);
            while (::recv(reader_, buffer.data(), buffer.size(), 0) > 0) received_ += 1;
        });
    }
    ~LoopbackSink() {
        if (writer_ >= 0) ::shutdown(writer_, SHUT_RDWR);
        if (drain_.joinable()) drain_.join();
        for (int fd : {writer_, reader_, listener_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return reader_ >= 0; }
    bool writeAll(const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(writer_, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

private:
    int listener_ = -1;
    int writer_ = -1;
    int reader_ = -1;
    std::atomic<uint64_t> received_{0};
    std::thread drain_;
};

// Seals a framed packet into stream records and writes them; notes when the
// last byte was written.
class SealedWriter {
public:
    explicit SealedWriter(LoopbackSink& sink) : sink_(sink), cipher_(NoiseCipherSuite::chachaPoly, systemRandomBytes(32)) {}

    SealedWriteOutcome write(ByteView packet, const SendCompletion::Callback& completion) {
        sealed_.clear();
        for (size_t offset = 0; offset < packet.size(); offset += kNoiseMaxTransportPlaintext) {
            const size_t length = std::min(kNoiseMaxTransportPlaintext, packet.size() - offset);
            const Bytes head = packetHeader(0x51, length + 16);
            sealed_.insert(sealed_.end(), head.begin(), head.end());
            cipher_.encryptAppending(packet.subspan(offset, length), sealed_);
        }
        const bool ok = sink_.writeAll(sealed_.data(), sealed_.size());
        lastWrite_.store(Steady::now().time_since_epoch().count());
        if (completion) completion(ok ? std::nullopt : std::optional<ConnectionError>(ConnectionError::posix(EPIPE)));
        return SealedWriteOutcome::handedOver;
    }
    Steady::time_point lastWrite() const { return Steady::time_point(Steady::duration(lastWrite_.load())); }

private:
    LoopbackSink& sink_;
    NoiseCipherState cipher_;
    Bytes sealed_;
    std::atomic<Steady::rep> lastWrite_{0};
};

struct Options {
    int frames = 40;
    std::string scenario;
    int width = 0;
};

VideoPipelineConfig configFor(const SceneSequence& scene) {
    VideoPipelineConfig config;
    config.width = scene.width();
    config.height = scene.height();
    config.deepTileFormat = isDeep(scene.scenario()) ? 3 : 0;
    config.patchCapability = 1;
    config.scrollCopyMode = 1;
    config.firstFrameDelivered = true;
    return config;
}

std::vector<std::shared_ptr<FramePixels>> framesOf(const SceneSequence& scene, int count) {
    std::vector<std::shared_ptr<FramePixels>> frames;
    const auto format = isDeep(scene.scenario()) ? CapturePixelFormat::argb2101010 : CapturePixelFormat::bgra8;
    for (int k = 0; k < count; ++k) {
        auto pixels = FramePixels::packed(scene.width(), scene.height(), format);
        scene.frame(k, reinterpret_cast<uint32_t*>(pixels->storage.data()));
        frames.push_back(std::move(pixels));
    }
    return frames;
}

// The encoder alone, through the same route and the options the pipeline pushes.
class EncoderAlone {
public:
    explicit EncoderAlone(const SceneSequence& scene)
        : route_(scene.width(), scene.height(), 64, configFor(scene).deepTileFormat) {
        const auto config = configFor(scene);
        route_.configureLink(0, config.scrollCopyMode);
        TileRouteOptions options;
        options.copyMode = config.scrollCopyMode;
        options.usePool = EncoderTuning::Values{}.pool;
        options.allMovingExact = true;
        options.perTileWireDeferral = false;
        options.tilePatch = true;
        route_.apply(options);
    }
    double encode(const FramePixels& frame, uint64_t sweep) {
        const auto start = Steady::now();
        const uint64_t stamp = uint64_t(wallClockSeconds() * 1e9);
        const auto encoded = route_.encode(frame.plane(0), frame.bytesPerRow(), {}, stamp, 1, sweep, {});
        const double ms = msBetween(start, Steady::now());
        (void)encoded;
        return ms;
    }

private:
    TileRoute route_;
};

// The whole route: a pipeline on its own tile thread writing sealed packets to
// the loopback sink.
class WholeRoute {
public:
    explicit WholeRoute(const SceneSequence& scene) : writer_(sink_) {
        // The app's queues and clocks (the tile route on its own thread); no
        // trace, no switches, default tunables.
        VideoPipelineServices s = VideoPipelineServices::standard();
        s.trace = nullptr;
        s.writeSealedRecord = [this](ByteView packet, SendCompletion::Callback completion) {
            return writer_.write(packet, completion);
        };
        s.settings = UserDefaults::ephemeral();
        s.settings->set("app.tarnwick.preferences.tilePatch", "on");
        s.environment = [](std::string_view) { return std::optional<std::string>(); };
        s.encoderTuning = [] { return EncoderTuning::Values{}; };
        s.captureTuning = [] { return CaptureTuning::Values{}; };
        tileQueue_ = s.tileQueue;
        if (sink_.ok()) pipeline_ = VideoPipeline::make(configFor(scene), s);
    }
    ~WholeRoute() {
        if (pipeline_) pipeline_->stop();
    }
    bool ok() const { return pipeline_ != nullptr; }
    // Intake to the last byte written (or to the end of the route's work when
    // the frame changed nothing).
    double send(const std::shared_ptr<FramePixels>& frame) {
        const auto before = writer_.lastWrite();
        const auto start = Steady::now();
        pipeline_->submitFrame(frame, uptimeNanoseconds(), {});
        tileQueue_->sync([] {});
        const auto last = writer_.lastWrite();
        return msBetween(start, last > before && last > start ? last : Steady::now());
    }

private:
    LoopbackSink sink_;
    SealedWriter writer_;
    std::shared_ptr<DispatchQueue> tileQueue_;
    std::shared_ptr<VideoPipeline> pipeline_;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") o.frames = 12;
        else if (a == "--frames" && i + 1 < argc) o.frames = std::max(3, std::atoi(argv[++i]));
        else if (a == "--scenario" && i + 1 < argc) o.scenario = argv[++i];
        else if (a == "--width" && i + 1 < argc) o.width = std::atoi(argv[++i]);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    Log::setStandardErrorEnabled(false);  // the pipeline's clock lines would interleave with the table
    std::printf("pipeline_bench: ms per frame from intake to the last byte written, beside the encoder alone\n");
    std::printf("%-11s %-11s %9s %9s %9s %9s %7s %7s\n", "size", "scene", "pipe p50", "pipe p99", "enc p50",
                "enc p99", "ratio", "p99 r.");
    for (const auto& [w, h] : {std::pair{5120, 2880}, std::pair{2560, 1440}}) {
        if (options.width && options.width != w) continue;
        for (const auto scenario : allScenarios()) {
            const std::string name = scenarioName(scenario);
            if (!options.scenario.empty() && name.rfind(options.scenario, 0) != 0) continue;
            SceneSequence scene(scenario, w, h);
            const auto frames = framesOf(scene, options.frames);
            // Frame by frame, one then the other, so that the load of the
            // machine falls on both alike.
            EncoderAlone alone(scene);
            WholeRoute whole(scene);
            if (!whole.ok()) {
                std::printf("%4dx%-6d %-11s no loopback connection\n", w, h, name.c_str());
                continue;
            }
            std::vector<double> encoderMs, routeMs;
            for (size_t k = 0; k < frames.size(); ++k) {
                const double e = alone.encode(*frames[k], k);
                const double r = whole.send(frames[k]);
                if (k >= 2) {
                    encoderMs.push_back(e);
                    routeMs.push_back(r);
                }
            }
            const Summary encoder = summarise(encoderMs);
            const Summary route = summarise(routeMs);
            const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("%4dx%-6d %-11s %9.2f %9.2f %9.2f %9.2f %7.3f %7.3f\n", w, h, name.c_str(), route.median,
                        route.p99, encoder.median, encoder.p99, ratio(route.median, encoder.median),
                        ratio(route.p99, encoder.p99));
            std::fflush(stdout);
        }
    }
    return 0;
}
