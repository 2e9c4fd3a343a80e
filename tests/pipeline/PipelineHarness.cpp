/*
 * Wires a real pipeline to services that read the harness's own fields through closures, so a test
 * sets a public field and the next service call sees it. Frames enter through submit, which stamps
 * them with the pumped queue's time and runs that queue until idle. Packets come out at the
 * sealed-write closure, which records or refuses them by write mode. Held completions wait for
 * completeHeld, and applyTilePackets later feeds the recorded tiles to the receiver model. The
 * closures keep a bare pointer to the harness, so it must stay in place while the pipeline can
 * still call them.
 */
#include "tests/pipeline/PipelineHarness.hpp"

#include <cstring>

namespace tarnwick::testing {

// One block copy does for the whole image because neither side pads its rows: 640 pixels of 4
// bytes make 2560 bytes per row in both.
PixelBuffer pixelsOf(const Frame& frame) {
    auto pixels = FramePixels::packed(frame.width, frame.height);
    std::memcpy(pixels->storage.data(), frame.pixels(), frame.data.size());
    return pixels;
}

PipelineHarness::PipelineHarness(VideoPipelineConfig config, std::map<std::string, std::string> environment,
                                 std::shared_ptr<FrameTrace> trace, EncoderFactory encoders)
    : tileQueue_(std::make_shared<PumpedQueue>("app.tarnwick.test.tiles", true)),
      settings_(UserDefaults::ephemeral()),
      model_(config.width, config.height, 64) {
    VideoPipelineServices s;
    // One pumped queue plays both queues, so that both keep the same manual time.
    s.queue = tileQueue_;
    s.tileQueue = tileQueue_;
    auto tiles = tileQueue_;
    s.uptime = [tiles] { return tiles->now(); };
    // Time spent in writes is added to the host clock only: after one write of 0.5 s at uptime 2,
    // this reads 2.5e9 while uptime still says 2.
    s.hostNowNs = [this, tiles] { return uint64_t((tiles->now() + writeClock_.load()) * 1e9); };
    // The parts are added as integers, since a double near 1.7e18 moves in steps of 256 ns. The
    // base matches the 1.7e12 ms in wallMsAt.
    s.wallNowNs = [tiles] { return uint64_t(1.7e18) + uint64_t(tiles->now() * 1e9); };
    s.writeSealedRecord = [this](ByteView packet, SendCompletion::Callback completion) {
        // Byte 4 is taken as the packet's kind, and a shorter packet counts as kind 0. The hook
        // runs before the mode is looked at, so it also sees writes that are then refused.
        if (onWrite) onWrite(packet.size() > 4 ? packet[4] : uint8_t(0));
        if (writeSeconds > 0) writeClock_.store(writeClock_.load() + writeSeconds);
        // A refused write returns from here, so it is neither recorded nor completed.
        switch (writeMode) {
            case WriteMode::sealingFails: return SealedWriteOutcome::sealingFailed;
            case WriteMode::heldBack: return SealedWriteOutcome::heldBack;
            case WriteMode::encryptedLink:
                if (packet.size() > 4 && packet[4] == 0x22) return SealedWriteOutcome::sealingFailed;
                break;
            default: break;
        }
        written_.push_back(Written{packet.size() > 4 ? packet[4] : uint8_t(0), Bytes(packet.begin(), packet.end())});
        auto recorded = [this, completion](std::optional<ConnectionError> error) {
            completions.push_back(error);
            completion(error);
        };
        // Unless held, the completion runs inside the write call, before the pipeline receives
        // handedOver.
        if (writeMode == WriteMode::hold) held_.push_back(recorded);
        else recorded(std::nullopt);
        return SealedWriteOutcome::handedOver;
    };
    s.cancelConnection = [this] { ++cancels; };
    s.onClockRegime = [this](TarnClockRegime::Verdict verdict) { verdicts.push_back(verdict); };
    s.healthSessionID = "health-session";
    s.healthClockEvent = [this](const HealthClockEvent& event) { clockRows.push_back(event); };
    s.settings = settings_;
    s.environment = [environment](std::string_view name) -> std::optional<std::string> {
        auto it = environment.find(std::string(name));
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
    s.trace = std::move(trace);
    s.encoderTuning = [this] { return encoder; };
    s.isScreenLocked = [this] { return screenLocked; };
    s.lateCatchDesktop.displayBounds = [this](uint32_t id) {
        return desktop.displayBounds ? desktop.displayBounds(id) : std::nullopt;
    };
    s.lateCatchDesktop.windows = [this] { return desktop.windows ? desktop.windows() : std::vector<OwnedWindow>{}; };
    s.utilityWork = [](std::function<void()> work) { work(); };
    s.makeVideoEncoder = std::move(encoders);
    s.predictSwitch = [this](double) { return predict; };
    s.lastScrollEvent = [this] { return scrollEvent; };
    s.scrollEvents = scrollRing;
    s.publishDisplayTime = [this](uint64_t displayTime) { publishedDisplayTimes.push_back(displayTime); };
    s.captureTuning = [this] { return capture; };
    s.observeFrame = [this](const HDRProbeFrame& frame, std::optional<uint64_t> displayTime) {
        if (observeFrame) observeFrame(frame, displayTime);
    };
    // The pipeline is the last member declared and so the first released, while the fields its
    // services use still exist.
    pipeline_ = VideoPipeline::make(std::move(config), std::move(s));
}

void PipelineHarness::submit(const Frame& frame, std::vector<PixelRect> dirty) {
    pipeline_->submitFrame(pixelsOf(frame), uint64_t(tileQueue_->now() * 1e9), std::move(dirty));
    pump();
}

void PipelineHarness::completeHeld() {
    // The list is moved out first because a completion may make the pipeline write again; in hold
    // mode that write joins held_ and waits for the next call.
    auto held = std::move(held_);
    held_.clear();
    for (auto& completion : held) completion(std::nullopt);
    pump();
}

size_t PipelineHarness::count(uint8_t kind) const {
    size_t n = 0;
    for (const auto& w : written_) n += w.kind == kind ? 1 : 0;
    return n;
}

// applied_ survives between calls, so a later call continues after the last packet looked at and
// no tile packet is applied twice.
std::vector<ReceivedPacket> PipelineHarness::applyTilePackets() {
    std::vector<ReceivedPacket> out;
    for (; applied_ < written_.size(); ++applied_) {
        if (written_[applied_].kind == 0x24) out.push_back(model_.apply(written_[applied_].packet));
    }
    return out;
}

}  // namespace tarnwick::testing
