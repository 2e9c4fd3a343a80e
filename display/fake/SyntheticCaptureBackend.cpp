/*
 * Hands out display handles and streams whose frames come only from calls to emit(). A stream
 * takes outputs with their queues, is switched on by startCapture(), and then turns each emit()
 * into one block on the screen output's queue. Completions and the delegate are called directly on
 * the calling thread; only frames go through a queue. The backend keeps a shared pointer to each
 * stream it makes, and the stream refers back to the backend for startFailure, so the backend must
 * outlive any start.
 */
#include "display/fake/SyntheticCaptureBackend.hpp"

#include <cstring>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {
namespace {

class SyntheticDisplay : public CaptureDisplay {
public:
    explicit SyntheticDisplay(DisplayID id) : id_(id) {}
    DisplayID displayID() const override { return id_; }

private:
    DisplayID id_;
};

}  // namespace

std::vector<std::shared_ptr<CaptureDisplay>> SyntheticCaptureBackend::shareableDisplays() {
    if (failure) throw CaptureError(*failure, "the synthetic capture refuses");
    std::vector<std::shared_ptr<CaptureDisplay>> list;
    for (DisplayID id : displays) list.push_back(std::make_shared<SyntheticDisplay>(id));
    return list;
}

std::shared_ptr<CaptureStream> SyntheticCaptureBackend::makeDisplayStream(const std::shared_ptr<CaptureDisplay>& display,
                                                                          const CaptureStreamConfiguration& configuration,
                                                                          std::weak_ptr<CaptureStreamDelegate> delegate) {
    // A null handle or one made by another backend fails the cast and gives no stream.
    if (!dynamic_cast<SyntheticDisplay*>(display.get())) return nullptr;
    auto stream = std::make_shared<Stream>(*this, display->displayID(), configuration, std::move(delegate));
    streams.push_back(stream);
    return stream;
}

SyntheticCaptureBackend::Stream::Stream(SyntheticCaptureBackend& owner, DisplayID display,
                                        CaptureStreamConfiguration configuration,
                                        std::weak_ptr<CaptureStreamDelegate> delegate)
    : owner_(owner), display_(display), configuration_(configuration), delegate_(std::move(delegate)) {}

void SyntheticCaptureBackend::Stream::addStreamOutput(std::shared_ptr<CaptureStreamOutput> output,
                                                      CaptureOutputType type, std::shared_ptr<DispatchQueue> sampleQueue) {
    if (!output || !sampleQueue) throw CaptureError(CaptureErrorCode::refused, "an output needs a sample queue");
    std::lock_guard guard(mutex_);
    // There is one slot per output type, so a second output of the same type replaces the first.
    outputs_[type] = {std::move(output), std::move(sampleQueue)};
}

void SyntheticCaptureBackend::Stream::removeStreamOutput(const std::shared_ptr<CaptureStreamOutput>& output,
                                                         CaptureOutputType type) {
    std::lock_guard guard(mutex_);
    auto it = outputs_.find(type);
    // The output must be the very object that was added; naming the right type with another output
    // throws and leaves the slot as it was.
    if (it == outputs_.end() || it->second.first != output)
        throw CaptureError(CaptureErrorCode::refused, "the output is not on this stream");
    outputs_.erase(it);
}

void SyntheticCaptureBackend::Stream::startCapture(CaptureCompletion completion) {
    if (owner_.startFailure) {
        completion(owner_.startFailure);
        return;
    }
    running_ = true;
    completion(std::nullopt);
}

void SyntheticCaptureBackend::Stream::stopCapture(CaptureCompletion completion) {
    // The earlier state decides the result: stopping a stream that is not running still completes,
    // but with an error text.
    bool was = running_;
    running_ = false;
    completion(was ? std::nullopt : std::optional<std::string>("the capture is not running"));
}

void SyntheticCaptureBackend::Stream::updateConfiguration(const CaptureStreamConfiguration& configuration,
                                                          CaptureCompletion completion) {
    // A new size takes effect with the next complete frame, since emit() reads the width and
    // height each time.
    configuration_ = configuration;
    completion(std::nullopt);
}

// Does nothing while the stream is stopped or has no screen output. The lock covers only the
// lookup; the picture is built and queued after it is released.
void SyntheticCaptureBackend::Stream::emit(CaptureFrameStatus status, std::vector<DisplayRect> dirtyRects,
                                           uint32_t fill, uint64_t displayTime) {
    std::pair<std::shared_ptr<CaptureStreamOutput>, std::shared_ptr<DispatchQueue>> screen;
    {
        std::lock_guard guard(mutex_);
        if (!running_) return;
        auto it = outputs_.find(CaptureOutputType::screen);
        if (it == outputs_.end()) return;
        screen = it->second;
    }
    CaptureFrame frame;
    frame.status = status;
    frame.displayTime = displayTime;
    frame.dirtyRects = std::move(dirtyRects);
    if (status == CaptureFrameStatus::complete) {
        auto surface = std::make_shared<CaptureSurface>();
        surface->width = configuration_.width;
        surface->height = configuration_.height;
        surface->bytesPerRow = surface->width * 4;
        // Rows carry no padding: 2 by 3 pixels give 8 bytes per row and 24 in all. The cast makes
        // the product a size_t.
        surface->pixels.resize(static_cast<size_t>(surface->bytesPerRow) * surface->height);
        // Copies the fill in memory order, so on a little-endian machine 0xFF000000 becomes the
        // bytes 00 00 00 FF: blue, green and red at zero and alpha full, which is opaque black.
        for (size_t i = 0; i + 4 <= surface->pixels.size(); i += 4) std::memcpy(&surface->pixels[i], &fill, 4);
        frame.surface = surface;
    }
    auto output = screen.first;
    // The block holds a shared pointer to the output, so an output removed after this point still
    // gets the frame.
    screen.second->async([output, frame = std::move(frame)] { output->didOutputFrame(frame, CaptureOutputType::screen); });
}

void SyntheticCaptureBackend::Stream::fail(const std::string& error) {
    // Cleared before the delegate is called, so a delegate that asks isRunning() sees the stream
    // as stopped.
    running_ = false;
    if (auto delegate = delegate_.lock()) delegate->didStopWithError(error);
}

}  // namespace tarnwick
