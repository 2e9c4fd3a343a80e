// Pausing a pipeline for good (watch on the receiver takes the picture over):
// everything stops as in stop(), the encoders go, and the completion waits
// for the packets still on the wire. And the knob values the automatic
// configuration reads back from a running pipeline.
#include <cassert>

#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tiles/TileBands.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

namespace {
constexpr double drainLimitSeconds = 2.0;
constexpr double drainPollSeconds = 0.005;
}  // namespace

void VideoPipeline::stopTileWork() {
    assert(services_.tileQueue->isCurrent());
    lastTileFrame_.reset();
    tileRefreshPending_ = false;
    revertOwed_.reset();
    refineGeneration_ += 1;
    refineArmed_ = false;
    refineEpisode_.reset();
    predictGeneration_ += 1;
    predictArmed_ = false;
    motionObserver_ = nullptr;
}

void VideoPipeline::pauseAndDrain(std::function<void()> completion) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    auto pipelineQueue = services_.queue;
    services_.tileQueue->async([weak, pipelineQueue, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion();
        self->stopTileWork();
        pipelineQueue->async([weak, completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) return completion();
            self->clearPickers();
            self->running_ = false;
            self->forceIntraRefresh_ = false;
            self->stopWholeFrameRoute();
            {
                std::lock_guard guard(self->slotLock_);
                self->tileSlot_.reset();
                self->tileSlotDirtyRegions_ = {};
            }
            // The tile encoder goes on its own queue, after the work already there.
            self->services_.tileQueue->async([weak, completion = std::move(completion)]() mutable {
                auto self = weak.lock();
                if (!self) return completion();
                self->route_.reset();
                const double deadline = self->services_.uptime() + drainLimitSeconds;
                self->services_.queue->async([weak, deadline, completion = std::move(completion)]() mutable {
                    if (auto self = weak.lock()) return self->waitForDrain(deadline, std::move(completion));
                    completion();
                });
            });
        });
    });
}

// Pipeline queue: the whole-frame packets pending here, then the tile frames
// on the wire counted on the tile queue; none left, or the deadline passed,
// ends the wait.
void VideoPipeline::waitForDrain(double deadline, std::function<void()> completion) {
    const int pending = videoPending_.load();
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, pending, deadline, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion();
        const int sum = pending + self->tilePending_;
        auto queue = self->services_.queue;
        if (sum == 0) return queue->async(std::move(completion));
        if (self->services_.uptime() >= deadline) {
            Log("pipeline").info("[watch] pause gave up waiting for {} sends after 2 s", sum);
            return queue->async(std::move(completion));
        }
        queue->asyncAfter(drainPollSeconds, [weak, deadline, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) return self->waitForDrain(deadline, std::move(completion));
            completion();
        });
    });
}

void VideoPipeline::reportAppliedKnobs(std::function<void(AppliedKnobs)> completion) {
    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    services_.tileQueue->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        const auto& c = self->config_;
        AppliedKnobs knobs;
        switch (c.route) {
            case PipelineRoute::tiles: knobs.transport = "tiles"; break;
            case PipelineRoute::rawNV12: knobs.transport = "rawNV12"; break;
            case PipelineRoute::video: knobs.transport = "video"; break;
        }
        knobs.deepColour = c.deepTileFormat == 3 ? "sdr" : c.deepTileFormat == 4 ? "hdr" : "off";
        knobs.tileBands = self->tileBands_;
        knobs.scrollCopy =
            parseScrollCopySwitch(c.scrollCopyMode, readScrollCopySwitchFile(self->services_.uptime())) > 0;
        knobs.sidewaysCopies =
            HorizontalShift::effectiveMode([] { return HorizontalShift::cachedMode(); }) == HorizontalShift::Mode::on;
        completion(knobs);
    });
}

}  // namespace tarnwick
