#include "bench/PipelineToPicture.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "pipeline/VideoPipeline.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/peer/PeerPicture.hpp"

namespace tarnwick::bench {

struct PipelineToPicture::State {
    int width = 0, height = 0;
    peer::PeerPicture picture;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<VideoPipeline> pipeline;
    std::shared_ptr<FramePixels> current;
    // Frames the pipeline let go of, written again, as the capture reuses its
    // pictures: a frame made afresh for each change would be mapped (and
    // unmapped when let go) each time, which the app's capture never does.
    std::vector<std::shared_ptr<FramePixels>> frames;

    std::shared_ptr<FramePixels> freeFrame() {
        for (const auto& frame : frames)
            if (frame != current && frame.use_count() == 1) {
                // The pipeline's last reads of it come before these writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                return frame;
            }
        frames.push_back(FramePixels::packed(width, height));
        return frames.back();
    }

    bool holds(int x, int y, uint32_t colour) const {
        const auto pixel = picture.pixel(x, y);
        return pixel && (*pixel & 0xFFFFFFu) == colour;
    }
};

PipelineToPicture::PipelineToPicture(int width, int height, uint32_t background) : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.width = width;
    s.height = height;
    VideoPipelineConfig config;
    config.route = PipelineRoute::tiles;
    config.width = width;
    config.height = height;
    config.firstFrameDelivered = true;
    VideoPipelineServices services = VideoPipelineServices::standard();
    services.settings = UserDefaults::ephemeral();
    services.writeSealedRecord = [state = state_.get()](ByteView packet, SendCompletion::Callback completion) {
        MonitorPacketReader reader(false);
        reader.append(packet);
        while (auto p = reader.next())
            if (p->type == MonitorPacketType::tileFrame) state->picture.apply(p->payload);
        { std::lock_guard lock(state->mutex); }  // a waiter is either waiting or sees the new picture
        state->changed.notify_all();
        if (completion) completion(std::nullopt);
        return SealedWriteOutcome::handedOver;
    };
    s.pipeline = VideoPipeline::make(config, services);
    if (!s.pipeline) return;
    s.current = s.freeFrame();
    auto* base = reinterpret_cast<uint32_t*>(s.current->mutablePlane(0));
    std::fill(base, base + size_t(width) * size_t(height), 0xFF000000u | background);
    s.pipeline->submitFrame(s.current, std::nullopt, {});
}

PipelineToPicture::~PipelineToPicture() {
    if (state_->pipeline) state_->pipeline->stop();
}

bool PipelineToPicture::ok() const { return state_->pipeline != nullptr; }

std::optional<double> PipelineToPicture::change(int x, int y, int width, int height, uint32_t colour) {
    auto& s = *state_;
    auto next = s.freeFrame();
    std::memcpy(next->mutablePlane(0), s.current->mutablePlane(0), size_t(s.width) * size_t(s.height) * 4);
    for (int row = y; row < y + height; ++row) {
        auto* pixels = reinterpret_cast<uint32_t*>(next->mutablePlane(0) + size_t(row) * next->bytesPerRow(0));
        std::fill(pixels + x, pixels + x + width, 0xFF000000u | colour);
    }
    s.current = next;
    const auto start = std::chrono::steady_clock::now();
    s.pipeline->submitFrame(next, std::nullopt, {PixelRect{double(x), double(y), double(width), double(height)}});
    std::unique_lock lock(s.mutex);
    const bool arrived = s.changed.wait_for(lock, std::chrono::seconds(2), [&] {
        return s.holds(x, y, colour) && s.holds(x + width - 1, y + height - 1, colour);
    });
    if (!arrived) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tarnwick::bench
