// Every tile packet leaves through sendTilePacket: the patch mark, the
// bandwidth estimator's send start, the sealed write; the completion writes the
// send trace lines and feeds the delivery back on the tile queue (frames in
// flight, the estimator, the format policy's wire window, the link sample).
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>

#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineTraceLines.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/DispatchQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {

// The sealed write with its completion called whatever happens: a packet the
// transport holds back completes at once, a sealing failure fails it and
// cancels the connection.
void VideoPipeline::writeCompleted(ByteView packet, SendCompletion::Callback completion) {
    switch (services_.writeSealedRecord(packet, completion)) {
        case SealedWriteOutcome::handedOver:
            break;
        case SealedWriteOutcome::heldBack:
            completion(std::nullopt);
            break;
        case SealedWriteOutcome::sealingFailed:
            completion(ConnectionError::posix(EPROTO));
            if (services_.cancelConnection) services_.cancelConnection();
            break;
    }
}

void VideoPipeline::sendTilePacket(ByteView packet, PacketSend send) {
    send.byteCount = int64_t(packet.size());
    if (tileBandwidth_.isEnabled) {
        const double now = services_.uptime();
        if (std::isfinite(now)) tileBandwidth_.beginSend(now);
    }
    send.estimatorActive = tileBandwidth_.isEnabled;
    send.formatPolicyActive = route_ && route_->formatPolicyActive();
    // A packet holding a patch entry marks patches as sent, so that a refusal
    // of a later batch turns them off.
    if (config_.patchCapability > 0 && route_ && !patchesSent_ && route_->tilePatch() &&
        tilePacketHasKind8Entry(packet, monitorPacketCode(MonitorPacketType::tileFrame)))
        patchesSent_ = true;

    std::weak_ptr<VideoPipeline> weak = weak_from_this();
    auto trace = services_.trace;
    auto completion = [weak, trace, send](std::optional<ConnectionError> error) {
        completeTilePacket(weak, trace, error, send);
    };
    writeCompleted(packet, std::move(completion));
}

void VideoPipeline::completeTilePacket(const std::weak_ptr<VideoPipeline>& weak, const std::shared_ptr<FrameTrace>& trace,
                                       std::optional<ConnectionError> error, const PacketSend& send) {
    auto self = weak.lock();
    if (trace && (send.bandTraced || send.frameTraceSeq)) {
        const double wallMs = self ? self->wallMs() : wallClockMs();
        if (send.bandTraced) trace->write(PipelineTraceLines::bandSent(send.bandTraceSeq, send.bandIndex, wallMs));
        if (send.frameTraceSeq) trace->write(PipelineTraceLines::sent(*send.frameTraceSeq, wallMs));
    }
    if (!self) return;
    if (!send.countsAsFrameEnd && !send.estimatorActive && !send.formatPolicyActive) return;
    const uint64_t completedNs = self->services_.hostNowNs();
    const bool ok = !error;
    self->services_.tileQueue->async([weak, ok, completedNs, send] {
        if (auto pipeline = weak.lock()) pipeline->finishTilePacket(ok, completedNs, send);
    });
}

void VideoPipeline::finishTilePacket(bool ok, uint64_t completedNs, const PacketSend& send) {
    assert(services_.tileQueue->isCurrent());
    if (send.estimatorActive) tileBandwidth_.recordSend(send.byteCount, ok, services_.uptime());
    if (ok && send.formatPolicyActive && route_) route_->recordWireBytes(send.byteCount, completedNs);
    if (send.countsAsFrameEnd) {
        tilePending_ = std::max(tilePending_ - 1, 0);
        drainTileSlot();
        sendPendingRefresh();
        sendOwedRevert();
    }
    publishLinkSample();
}

void VideoPipeline::publishLinkSample() {
    const double throughput = tileBandwidth_.estimatedBitsPerSecond.value_or(0);
    std::lock_guard guard(linkSampleLock_);
    publishedLinkSample_ = BandwidthLinkSample{throughput, tilePending_, tilePendingLimit_};
}

double VideoPipeline::wirePaceRate() const {
    if (!wholeFramesOn_) return 0;
    const double estimatorCeiling = tileBandwidth_.bandwidthCeilingBitsPerSecond;
    double budget = adaptiveBudgetBitsPerSecond_;
    if (!(budget > 0 && budget < estimatorCeiling)) budget = estimatorCeiling;
    const double ceiling = config_.bandwidthCeilingBitsPerSecond;
    const double rate = budget > ceiling && budget > 0 && ceiling > 0 ? ceiling : budget;
    return rate > 0 ? rate * wirePaceFraction_ : 0;
}

}  // namespace tarnwick
