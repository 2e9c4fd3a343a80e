// The routes that send whole frames: the video route compresses each frame and
// sends it, preceded on key frames by its parameter sets; the raw route sends
// each frame's NV12 planes uncompressed. Both write through the counted packet
// write, so that admission holds back frames the link has not taken yet.
#include <algorithm>

#include "pipeline/CaptureClock.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "pipeline/VideoRoutePackets.hpp"
#include "pipeline/linux/LibavVideoEncoder.hpp"
#include "pipeline/linux/NV12Converter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

const Log routeLog("pipeline");
constexpr int64_t minimumPtsStepNs = 1'000'000'000 / 600;

int environmentInt(const VideoPipelineServices& s, std::string_view name, int fallback) {
    const auto text = s.environment(name);
    if (!text || text->empty()) return fallback;
    try {
        size_t used = 0;
        const int value = std::stoi(*text, &used);
        return used == text->size() ? value : fallback;
    } catch (...) {
        return fallback;
    }
}

void decrementFloor(std::atomic<int>& counter) {
    int value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
}

}  // namespace

bool VideoPipeline::startWholeFrameRoute() {
    std::lock_guard guard(wholeFrameLock_);
    if (config_.route == PipelineRoute::rawNV12) {
        nv12Converter_ = std::make_unique<NV12Converter>();
        return true;
    }
    VideoEncoderSettings settings = config_.videoSettings.value_or(VideoEncoderSettings{});
    if (settings.width == 0 || settings.height == 0) {
        settings.width = uint32_t(config_.width);
        settings.height = uint32_t(config_.height);
    }
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    auto queue = services_.queue;
    // The encoder delivers on the encoding thread; the handling moves to the pipeline queue.
    VideoEncoderOutput output = [weak, queue](VideoEncodeStatus status, std::optional<EncodedVideoFrame> frame) {
        queue->async([weak, status, frame = std::move(frame)]() mutable {
            if (auto self = weak.lock()) self->handleEncodedFrame(status, std::move(frame));
        });
    };
    auto make = services_.makeVideoEncoder ? services_.makeVideoEncoder : makeLibavVideoEncoder;
    videoEncoder_ = make(config_.videoCodec, settings, std::move(output));
    if (!videoEncoder_) {
        // The hardware encoder's probe stays in the log; that no encoder opened at all is said.
        routeLog.error("[capture] video route: no {} encoder opened at {} x {}, neither in hardware nor in software",
                       toString(config_.videoCodec), settings.width, settings.height);
        return false;
    }
    routeLog.info("[capture] video route: {} ({}, {})", toString(config_.videoCodec), videoEncoder_->encoderName(),
                  videoEncoder_->isSoftware() ? "software" : "hardware");
    return true;
}

void VideoPipeline::stopWholeFrameRoute() {
    forceIntraRefresh_ = false;
    std::lock_guard guard(wholeFrameLock_);
    videoEncoder_.reset();
}

bool VideoPipeline::videoEncoderIsSoftware() const {
    std::lock_guard guard(wholeFrameLock_);
    return videoEncoder_ && videoEncoder_->isSoftware();
}

void VideoPipeline::requestIntraRefresh() {
    if (config_.route == PipelineRoute::tiles) refresh();
    else forceIntraRefresh_ = true;
}

bool VideoPipeline::admitFrame() {
    const bool slipping = lastClockVerdict() == TarnClockRegime::Verdict::slipping;
    const int maxOutstanding =
        std::clamp(std::min(slipping ? 1 : 3, environmentInt(services_, "MPVP", 2)), 1, 64);
    const int maxInFlight = std::clamp(environmentInt(services_, "MIFEF", 5), 1, 64);
    const int pending = std::max(videoPending_.load(), 0);
    const int inFlight = std::max(videoInFlight_.load(), 0);
    const bool admit = receiverPresentationQueueDepth_.load() <= 2 && pending + inFlight < maxOutstanding &&
                       inFlight < maxInFlight;
    if (!admit) droppedPre_ += 1;
    return admit;
}

bool VideoPipeline::admitRawFrame() {
    const bool slipping = lastClockVerdict() == TarnClockRegime::Verdict::slipping;
    const int limit = std::min(environmentInt(services_, "MPVP", 2), slipping ? 1 : 3);
    const bool admit = videoPending_.load() < limit;
    if (!admit) droppedPre_ += 1;
    return admit;
}

// Both routes count the frame, observe its display time (the clock regime
// that admission reads) and pace it at the preset's rate before admission.
void VideoPipeline::submitWholeFrame(const PixelBuffer& pixels, std::optional<uint64_t> displayHost, uint64_t arrival) {
    markFrameArrived();
    if (services_.stepAsideHeld()) return;
    const bool taken = offerWholeFrame(pixels, displayHost, arrival);
    std::lock_guard guard(heldFrameLock_);
    heldWholeFrame_ = taken ? nullptr : pixels;
}

void VideoPipeline::captureIdleTick() {
    if (!running_ || config_.route == PipelineRoute::tiles || services_.stepAsideHeld()) return;
    PixelBuffer held;
    {
        std::lock_guard guard(heldFrameLock_);
        held = std::move(heldWholeFrame_);
    }
    if (!held) return;
    const uint64_t now = services_.hostNowNs();
    const bool taken = offerWholeFrame(held, std::nullopt, now);
    std::lock_guard guard(heldFrameLock_);
    // A newer picture that came meanwhile stays the one held.
    if (!taken && !heldWholeFrame_) heldWholeFrame_ = std::move(held);
}

bool VideoPipeline::offerWholeFrame(const PixelBuffer& pixels, std::optional<uint64_t> displayHost, uint64_t arrival) {
    const bool hasDisplayTime = displayHost && *displayHost != 0;
    if (hasDisplayTime) observeDisplayTime(*displayHost, double(*displayHost) * CaptureClock::millisecondsPerTick);
    int64_t pts = int64_t(hasDisplayTime ? *displayHost : services_.hostNowNs());
    if (!paceFrame(uint64_t(pts))) return false;
    if (config_.route == PipelineRoute::rawNV12) return sendRawFrame(*pixels, arrival);
    if (!admitFrame()) return false;
    std::lock_guard guard(wholeFrameLock_);
    if (!videoEncoder_ || pixels->format != CapturePixelFormat::bgra8) return true;
    if (lastPresentationNs_ >= 0 && pts <= lastPresentationNs_) pts = lastPresentationNs_ + minimumPtsStepNs;
    lastPresentationNs_ = pts;
    const BgraPicture picture{pixels->plane(0), uint32_t(pixels->width), uint32_t(pixels->height),
                              pixels->bytesPerRow(0)};
    videoInFlight_ += 1;
    const bool key = forceIntraRefresh_.exchange(false);
    if (!videoEncoder_->encode(picture, pts, key)) decrementFloor(videoInFlight_);
    return true;
}

bool VideoPipeline::sendRawFrame(const FramePixels& pixels, uint64_t arrival) {
    if (!running_ || pixels.format != CapturePixelFormat::bgra8) return true;
    if (!admitRawFrame()) return false;
    std::optional<Bytes> packet;
    {
        std::lock_guard guard(wholeFrameLock_);
        if (!nv12Converter_) return true;
        const BgraPicture picture{pixels.plane(0), uint32_t(pixels.width), uint32_t(pixels.height),
                                  pixels.bytesPerRow(0)};
        const auto planes = nv12Converter_->convert(picture);
        if (!planes || !planes->luma) return true;
        packet = makeRawFramePacket(*planes);
    }
    if (!packet) return true;
    latchFirstPicture();
    sendVideoPacket(*packet);
    const uint64_t now = services_.hostNowNs();
    if (now >= arrival) frameLatency_.record(double(now - arrival) / 1e6);
    return true;
}

void VideoPipeline::handleEncodedFrame(VideoEncodeStatus status, std::optional<EncodedVideoFrame> frame) {
    decrementFloor(videoInFlight_);
    if (status != VideoEncodeStatus::ok || !frame || !running_) return;
    latchFirstPicture();
    const auto packets = makeVideoFramePackets(*frame);
    if (packets.paramSets) writeUncounted(*packets.paramSets);
    if (packets.frame) sendVideoPacket(*packets.frame);
}

void VideoPipeline::writeUncounted(const Bytes& packet) {
    if (services_.writeSealedRecord(packet, [](std::optional<ConnectionError>) {}) ==
            SealedWriteOutcome::sealingFailed &&
        services_.cancelConnection)
        services_.cancelConnection();
}

void VideoPipeline::sendVideoPacket(const Bytes& packet) {
    videoPending_ += 1;
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    auto queue = services_.queue;
    auto completion = [weak, queue](std::optional<ConnectionError>) {
        queue->async([weak] {
            if (auto self = weak.lock()) decrementFloor(self->videoPending_);
        });
    };
    writeCompleted(packet, std::move(completion));
    std::lock_guard guard(polledLock_);
    polled_.sentFrames += 1;
}

}  // namespace tarnwick
