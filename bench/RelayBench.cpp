// relay_bench: from a click played into the iMac output "TarnwickAudio_iMac"
// to the sound block that carries it at the receiver peer, through the app's
// sound relay on a real session (the session tests' veth link fixture, a
// private PulseAudio started here), beside the latency PulseAudio reports for
// the playing stream at the moment of the click.
//
//   relay_bench [--clicks N]
//
// One click at a time: a stream plays silence in 10 ms writes, a click goes
// into the next write, and the next click waits for the block. Milliseconds
// from the click's write to its block at the peer, p50 and p99, and what the
// relay adds over PulseAudio's own figure. Our aim: the added p99 within one
// capture fragment (10 ms).

#include <benchmark/benchmark.h>

#include <pulse/simple.h>
#include <pulse/timeval.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/SessionServicesWiring.hpp"
#include "bench/BenchHome.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "session/SessionServices.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/ReceiverProfile.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kWriteFrames = kRate / 100;  // 10 ms
constexpr float kClick = 0.75f;

// Plays silence into the iMac output without a pause; a click asked for goes
// into the next write, and the write's time and the stream's reported latency
// are kept for it.
class ClickPlayer {
public:
    explicit ClickPlayer(const std::string& server) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(2 * kWriteFrames * 8);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(-1);
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "relay_bench", PA_STREAM_PLAYBACK, kIMacOutputUID, "clicks", &spec,
                                nullptr, &attributes, &error);
        if (stream_) thread_ = std::thread([this] { run(); });
    }
    ~ClickPlayer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool playing() const { return stream_ != nullptr; }
    void click() { asked_ = true; }
    // When the last click's write returned (uptime ns) and how long PulseAudio said it would take
    // from then to play it (µs); 0 before the first.
    uint64_t clickedAt() const { return clickedAt_; }
    uint64_t reportedMicroseconds() const { return reported_; }

private:
    void run() {
        std::vector<float> frames(2 * kWriteFrames, 0.0f);
        while (!stop_) {
            const bool click = asked_.exchange(false);
            frames[0] = frames[1] = click ? kClick : 0.0f;
            int error = 0;
            if (pa_simple_write(stream_, frames.data(), frames.size() * sizeof(float), &error) < 0) return;
            if (click) {
                // What is written plays after the reported latency; the click opens the last 10 ms of it.
                const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
                const pa_usec_t write = kWriteFrames * PA_USEC_PER_SEC / kRate;
                reported_ = latency > write ? latency - write : 0;
                clickedAt_ = uptimeNanoseconds();
            }
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> asked_{false};
    std::atomic<uint64_t> clickedAt_{0};
    std::atomic<uint64_t> reported_{0};
};

class SoundPath : public SessionLinkFixture {
public:
    void TestBody() override {}
    bool prepare(const std::string& server) {
        SetUp();
        if (!main_) return false;
        SessionServicesSystem system;
        system.outputs = makePulseSoundOutputs(server);
        system.soundQueue = DispatchQueue::make("app.tarnwick.sound");
        system.captureDevice = makePulseAudioCaptureDevice(server);
        wireSessionServices(host_, system);
        peer::ReceiverPeerConfig config;
        config.displayProfile = receiverProfileJson(receiverProfile("Studio", 2560, 1440, ReceiverTiles::none), 2, 0);
        config.keptPackets.packets = 256;
        if (!startPeer(std::move(config))) return failed("the receiver peer did not start");
        session_ = makeSession(PairingPolicy::mandatory);
        session_->connect();
        if (!pumpUntil([&] { return session_->pairing.pairingCode.get().has_value(); }, 10.0))
            return failed("no pairing code");
        session_->confirmPairingCode();
        if (!pumpUntil([&] { return session_->link.isConnected.get() && peer_->established(); }, 10.0))
            return failed("the pairing did not finish");
        session_->sound.audioEnabled.set(true);
        session_->sound.receiverAudioF32 = true;
        session_->services->startAudioRelay();
        if (!pumpUntil([&] { return session_->sound.usingAudioDevice; }, 10.0))
            return failed("the relay did not start on the iMac output");
        return true;
    }
    bool failed(const char* why) {
        std::printf("relay: %s\n", why);
        return false;
    }
    void finish() {
        if (session_ && session_->services) session_->services->stopSoundRelay();
        pumpFor(0.2);
        session_.reset();
        TearDown();
    }
    void pump() {
        connectionQueue_->runUntilIdle();
        main_->runUntilIdle();
    }
    // Pumps until a sound block with the click reaches the peer; its arrival (uptime ns) or 0.
    uint64_t waitForClick(uint64_t deadline) {
        while (uptimeNanoseconds() < deadline) {
            pump();
            const size_t count = peer_->packetsReceived(MonitorPacketType::audioFrameF32);
            if (count == seen_) continue;
            const size_t fresh = count - seen_;
            seen_ = count;
            const auto packets = peer_->receivedPackets();
            size_t left = fresh;
            for (auto it = packets.rbegin(); it != packets.rend() && left > 0; ++it) {
                if (it->type != MonitorPacketType::audioFrameF32) continue;
                --left;
                for (size_t at = 0; at + 4 <= it->payload.size(); at += 4) {
                    float sample = 0;
                    std::memcpy(&sample, it->payload.data() + at, 4);
                    if (sample > kClick / 2) return uptimeNanoseconds();
                }
            }
        }
        return 0;
    }

private:
    std::shared_ptr<DisplaySenderSession> session_;
    size_t seen_ = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    // The camera's half first (it needs no sound server): the decoder beside ffmpeg.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int clicks = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--clicks") == 0) clicks = std::clamp(std::atoi(argv[i + 1]), 10, 2000);
    const BenchHome home;

    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) {
        std::printf("relay_bench: no PulseAudio here: %s\n", pulse.failure().c_str());
        return 1;
    }
    SoundPath path;
    if (!path.prepare(pulse.server())) {
        std::printf("relay_bench: no relaying session here (root and iproute2 are needed)\n");
        return 1;
    }
    ClickPlayer player(pulse.server());
    if (!player.playing()) {
        std::printf("relay_bench: cannot play into %s\n", kIMacOutputUID);
        path.finish();
        return 1;
    }
    std::vector<double> total, reported, added;
    int missed = 0;
    for (int i = 0; i < clicks; ++i) {
        // Let the last click's blocks pass, then a fresh click.
        path.waitForClick(uptimeNanoseconds() + 60'000'000);
        const uint64_t before = player.clickedAt();
        player.click();
        const uint64_t arrived = path.waitForClick(uptimeNanoseconds() + 1'000'000'000);
        const uint64_t clicked = player.clickedAt();
        if (!arrived || clicked == before || arrived < clicked) {
            ++missed;
            continue;
        }
        total.push_back(double(arrived - clicked) / 1e6);
        reported.push_back(double(player.reportedMicroseconds()) / 1e3);
        added.push_back(total.back() - reported.back());
    }
    std::printf("relay_bench: ms from a click's write into %s to its block at the peer, %d clicks\n", kIMacOutputUID,
                clicks);
    std::printf("%-28s %9s %9s\n", "", "p50", "p99");
    std::printf("%-28s %9.3f %9.3f\n", "click to block", percentile(total, 0.5), percentile(total, 0.99));
    std::printf("%-28s %9.3f %9.3f\n", "PulseAudio's reported", percentile(reported, 0.5), percentile(reported, 0.99));
    std::printf("%-28s %9.3f %9.3f\n", "added by the relay", percentile(added, 0.5), percentile(added, 0.99));
    std::printf("missed: %d\n", missed);
    const double over = percentile(added, 0.99);
    std::printf("aim: the relay adds at most one fragment (10 ms) at p99: %s (%.3f ms)\n",
                std::isnan(over) ? "not measured" : over <= 10.0 ? "met" : "missed", over);
    path.finish();
    return 0;
}
