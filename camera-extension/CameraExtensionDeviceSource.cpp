/*
 * Passes pictures from one authorized feeding client to the watching apps, at the pace of an
 * outside timer. A client is authorized, the sink is started, its buffers wait in a short queue,
 * and each tick takes one, which is sent on or counted as dropped. Timer, clock and delivery are
 * callbacks given by the owner, and they are called with the lock released, so they may call back
 * into the object.
 */
#include "camera-extension/CameraExtensionDeviceSource.hpp"

namespace tarnwick {

CameraExtensionDeviceSource::CameraExtensionDeviceSource(uint32_t base, Outputs outputs)
    : base_(base), outputs_(std::move(outputs)) {}

std::string CameraExtensionDeviceSource::watchingValue() const {
    std::lock_guard guard(lock_);
    return pump_.relay.watching ? "1" : "0";
}

void CameraExtensionDeviceSource::setWatching(bool on) {
    {
        std::lock_guard guard(lock_);
        pump_.relay.watching = on;
    }
    if (outputs_.notifyWatching) outputs_.notifyWatching(on ? "1" : "0");
}

bool CameraExtensionDeviceSource::authorizeSink(ClientID client, bool isApp) {
    if (!isApp) return false;
    std::lock_guard guard(lock_);
    authorized_ = client;
    return true;
}

int32_t CameraExtensionDeviceSource::startSink() {
    {
        std::lock_guard guard(lock_);
        if (!authorized_) return CameraDeviceWire::kStatusStartError;
        pump_.relay.feeding = true;
        // A first start, or one by a new client, begins with an empty queue; a repeated start by
        // the same client keeps its waiting buffers.
        if (sinkClient_ != authorized_) sinkQueue_.clear();
        sinkClient_ = authorized_;
    }
    if (outputs_.consumeTimer) outputs_.consumeTimer(true);
    return 0;
}

void CameraExtensionDeviceSource::stopSink() {
    if (outputs_.consumeTimer) outputs_.consumeTimer(false);
    std::lock_guard guard(lock_);
    pump_.relay.feeding = false;
    sinkClient_.reset();
    sinkQueue_.clear();
}

int32_t CameraExtensionDeviceSource::enqueueFromClient(ClientID client, Picture picture) {
    std::lock_guard guard(lock_);
    // An empty authorized_ differs from every id, so nothing is accepted before a client is
    // authorized.
    if (authorized_ != client) return CameraDeviceWire::kStatusStartError;
    // With two buffers waiting, a third is refused until a tick takes one. A refused buffer uses
    // up no sequence number.
    if (sinkQueue_.size() >= kSinkBufferQueueSize) return CameraDeviceWire::kStatusFull;
    sinkQueue_.push_back({nextSequence_++, std::move(picture)});
    return 0;
}

void CameraExtensionDeviceSource::clientGone(ClientID client) {
    bool stop = false;
    {
        std::lock_guard guard(lock_);
        if (authorized_ == client) authorized_.reset();
        stop = sinkClient_ == client;
    }
    // stopSink takes the same non-recursive lock, so it is called after the guard's scope has
    // ended.
    if (stop) stopSink();
}

void CameraExtensionDeviceSource::consumeSinkBuffer() {
    std::optional<SinkBuffer> buffer;
    {
        std::lock_guard guard(lock_);
        if (!sinkClient_ || sinkQueue_.empty()) return;
        buffer = std::move(sinkQueue_.front());
        sinkQueue_.pop_front();
    }
    relaySinkBuffer(*buffer);
}

void CameraExtensionDeviceSource::relaySinkBuffer(const SinkBuffer& buffer) {
    const uint64_t sentAt = outputs_.hostClock ? outputs_.hostClock() : 0;
    bool pass = false;
    {
        std::lock_guard guard(lock_);
        pass = pump_.relay.watching && pump_.relay.feeding;
        if (pass)
            pump_.sent += 1;
        else
            pump_.dropped += 1;
    }
    if (pass && outputs_.sendToSource) outputs_.sendToSource(buffer.picture, sentAt);
    // Reported for dropped buffers as well, with the clock read again after the sending.
    if (outputs_.scheduledOutput)
        outputs_.scheduledOutput(buffer.sequence, outputs_.hostClock ? outputs_.hostClock() : 0);
}

CameraSourcePump CameraExtensionDeviceSource::pump() const {
    std::lock_guard guard(lock_);
    return pump_;
}

}  // namespace tarnwick
