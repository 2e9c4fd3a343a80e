/*
 * Adapts x11::CaptureEngine to two interfaces: capture streams with outputs per type and a
 * delegate, and display streams with a single frame handler. In both, starting builds an engine
 * from stored options and a sink of callbacks; the engine calls the sink, which passes frames on
 * to the client's dispatch queue. The end of a capture takes the same path and arrives as a
 * `stopped` frame. The system… functions at the end choose what the app gets, and under a test
 * host that is a backend that refuses or no platform.
 */
#include "display/x11/X11CaptureBackend.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include "display/x11/X11CaptureEngine.hpp"
#include "display/x11/X11MonitorGeometry.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {
namespace {

// Carries the server name beside the id, so that a stream made from this handle connects to the
// server the display was listed on.
class X11CaptureDisplay : public CaptureDisplay {
public:
    X11CaptureDisplay(std::string server, DisplayID id) : server_(std::move(server)), id_(id) {}
    DisplayID displayID() const override { return id_; }
    const std::string& server() const { return server_; }

private:
    std::string server_;
    DisplayID id_;
};

// A capture stream that owns at most one engine, made anew by each start. The sink refers back to
// the stream weakly, so the stream has to be held by a shared_ptr before startCapture(); otherwise
// weak_from_this() is empty and each frame is dropped.
class X11CaptureStream : public CaptureStream, public std::enable_shared_from_this<X11CaptureStream> {
public:
    X11CaptureStream(std::string server, DisplayID display, CaptureStreamConfiguration configuration,
                     std::weak_ptr<CaptureStreamDelegate> delegate)
        : server_(std::move(server)), display_(display), configuration_(configuration), delegate_(std::move(delegate)) {}

    ~X11CaptureStream() override {
        if (engine_) engine_->stop();
    }

    void addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                         std::shared_ptr<DispatchQueue> sampleQueue) override {
        if (!output || !sampleQueue) throw CaptureError(CaptureErrorCode::refused, "an output needs a sample queue");
        if (type == CaptureOutputType::audio)
            throw CaptureError(CaptureErrorCode::refused, "the X11 capture carries no sound");
        std::lock_guard guard(mutex_);
        // Adding a second output of the same type replaces the first one and its queue.
        outputs_[type] = {std::move(output), std::move(sampleQueue)};
    }

    void removeStreamOutput(const std::shared_ptr<CaptureStreamOutput>& output, CaptureOutputType type) override {
        std::lock_guard guard(mutex_);
        auto it = outputs_.find(type);
        if (it == outputs_.end() || it->second.first != output)
            throw CaptureError(CaptureErrorCode::refused, "the output is not on this stream");
        outputs_.erase(it);
    }

    void startCapture(CaptureCompletion completion) override {
        // Only a running engine blocks a start. One whose capture ended by itself is still held
        // here and is replaced below.
        if (engine_ && engine_->isRunning()) {
            completion(std::string("the capture is already running"));
            return;
        }
        // Cleared before the new engine exists; left set from an earlier stop, it would keep the
        // delegate from hearing why this capture ended.
        stopRequested_ = false;
        // The engine is owned by the stream and the sink by the engine, so a shared pointer in the
        // sink would be a cycle that keeps the stream alive for good.
        std::weak_ptr<X11CaptureStream> weak = weak_from_this();
        x11::CaptureEngine::Options options{server_, display_, configuration_.minimumFrameInterval,
                                            configuration_.queueDepth, configuration_.width, configuration_.height,
                                            configuration_.showsCursor, configuration_.pixelFormat,
                                            configuration_.keepsAspect};
        x11::CaptureEngine::Sink sink;
        sink.frame = [weak](CaptureFrame frame) {
            if (auto self = weak.lock()) self->deliver(std::move(frame));
        };
        sink.stopped = [weak](x11::CaptureStopReason reason) {
            if (auto self = weak.lock()) self->ended(reason);
        };
        engine_ = std::make_unique<x11::CaptureEngine>(options, std::move(sink));
        // start() yields an error text or nothing, which is just what the completion takes.
        completion(engine_->start());
    }

    void stopCapture(CaptureCompletion completion) override {
        if (!engine_) {
            completion(std::string("the capture is not running"));
            return;
        }
        // Set before the engine is told to stop, so that ended(), whenever it runs, already sees
        // the stop as requested and leaves the delegate alone.
        stopRequested_ = true;
        engine_->stop();
        // Dropping the engine makes a second stop report that the capture is not running.
        engine_.reset();
        completion(std::nullopt);
    }

    void updateConfiguration(const CaptureStreamConfiguration& configuration, CaptureCompletion completion) override {
        configuration_ = configuration;
        // A running engine takes over only the frame interval and queue depth. A new size, cursor
        // setting, pixel format or aspect rule is stored and used by the next startCapture().
        if (engine_) engine_->update(configuration.minimumFrameInterval, configuration.queueDepth);
        completion(std::nullopt);
    }

private:
    // Called from the engine's sink. The output is looked up under the lock and used outside it,
    // so adding or removing outputs waits only for the lookup. Without a screen output the frame
    // is dropped.
    void deliver(CaptureFrame frame) {
        std::pair<std::shared_ptr<CaptureStreamOutput>, std::shared_ptr<DispatchQueue>> screen;
        {
            std::lock_guard guard(mutex_);
            auto it = outputs_.find(CaptureOutputType::screen);
            if (it != outputs_.end()) screen = it->second;
        }
        if (!screen.first) return;
        // The queued block holds the output weakly: frames still waiting do not keep it alive, and
        // are skipped once it is gone.
        std::weak_ptr<CaptureStreamOutput> output = screen.first;
        screen.second->async([output, frame = std::move(frame)] {
            if (auto o = output.lock()) o->didOutputFrame(frame, CaptureOutputType::screen);
        });
    }
    // The loop ended: the outputs see a `stopped` frame; the delegate hears why
    // unless the stream was asked to stop.
    void ended(x11::CaptureStopReason reason) {
        // Both tests are needed: the engine may give another reason although stopCapture() was
        // already called, and that must not reach the delegate as an error.
        if (reason != x11::CaptureStopReason::requested && !stopping())
            if (auto delegate = delegate_.lock()) delegate->didStopWithError(x11::toString(reason));
        CaptureFrame stopped;
        stopped.status = CaptureFrameStatus::stopped;
        stopped.displayTime = uptimeNanoseconds();
        deliver(std::move(stopped));
    }
    bool stopping() const { return stopRequested_.load(); }

    std::string server_;
    DisplayID display_;
    CaptureStreamConfiguration configuration_;
    std::weak_ptr<CaptureStreamDelegate> delegate_;
    // Guards outputs_, which the client changes while the engine's callbacks read it.
    std::mutex mutex_;
    std::map<CaptureOutputType, std::pair<std::shared_ptr<CaptureStreamOutput>, std::shared_ptr<DispatchQueue>>> outputs_;
    std::unique_ptr<x11::CaptureEngine> engine_;
    // Atomic because it is written by the caller of start or stop and read in the engine's stopped
    // callback.
    std::atomic<bool> stopRequested_{false};
};

// The handler-based stream: no outputs, no delegate and no error text, just a status, a time and a
// surface on the client's queue.
class X11DisplayStream : public DisplayStreamHandle, public std::enable_shared_from_this<X11DisplayStream> {
public:
    X11DisplayStream(x11::CaptureEngine::Options options, std::shared_ptr<DispatchQueue> queue,
                     DisplayStreamPlatform::FrameHandler handler)
        : options_(std::move(options)), queue_(std::move(queue)), handler_(std::move(handler)) {}
    ~X11DisplayStream() override {
        if (engine_) engine_->stop();
    }

    bool start() override {
        // The sink gets its own copies of the queue and handler instead of `this`, so blocks
        // already queued can still run after the stream is destroyed.
        auto queue = queue_;
        auto handler = handler_;
        x11::CaptureEngine::Sink sink;
        sink.frame = [queue, handler](CaptureFrame frame) {
            // This interface is told only complete or idle here; any frame status other than
            // complete is reported as idle. A frame without a display time is passed on with 0.
            const auto status = frame.status == CaptureFrameStatus::complete ? DisplayStreamFrameStatus::frameComplete
                                                                              : DisplayStreamFrameStatus::frameIdle;
            queue->async([handler, status, time = frame.displayTime.value_or(0), surface = std::move(frame.surface)] {
                handler(status, time, surface);
            });
        };
        // The reason is dropped, so the handler cannot tell a requested stop from a failure.
        sink.stopped = [queue, handler](x11::CaptureStopReason) {
            queue->async([handler, time = uptimeNanoseconds()] { handler(DisplayStreamFrameStatus::stopped, time, nullptr); });
        };
        engine_ = std::make_unique<x11::CaptureEngine>(options_, std::move(sink));
        // A value from start() is an error. The engine is then discarded, so stop() and the
        // destructor have nothing to act on and start() may be tried again.
        if (engine_->start()) {
            engine_.reset();
            return false;
        }
        return true;
    }

    void stop() override {
        // The loop ends on its own thread and reports `stopped` through the queue.
        if (engine_) engine_->stop();
    }

private:
    x11::CaptureEngine::Options options_;
    std::shared_ptr<DispatchQueue> queue_;
    DisplayStreamPlatform::FrameHandler handler_;
    std::unique_ptr<x11::CaptureEngine> engine_;
};

}  // namespace

X11CaptureBackend::X11CaptureBackend(std::string displayName) : displayName_(std::move(displayName)) {}

// An unreachable server throws, which keeps it apart from a reachable one without monitors, whose
// list is empty. Each monitor's `name` serves as the display id.
std::vector<std::shared_ptr<CaptureDisplay>> X11CaptureBackend::shareableDisplays() {
    auto server = x11::sharedServer(displayName_);
    if (!server) throw CaptureError(CaptureErrorCode::unavailable, "the X server cannot be reached");
    std::vector<std::shared_ptr<CaptureDisplay>> displays;
    for (const auto& m : server->monitors()) displays.push_back(std::make_shared<X11CaptureDisplay>(displayName_, m.name));
    return displays;
}

std::shared_ptr<CaptureStream> X11CaptureBackend::makeDisplayStream(const std::shared_ptr<CaptureDisplay>& display,
                                                                    const CaptureStreamConfiguration& configuration,
                                                                    std::weak_ptr<CaptureStreamDelegate> delegate) {
    // Only handles from shareableDisplays() of this backend type carry a server name; null or
    // foreign ones give no stream.
    auto* ours = dynamic_cast<X11CaptureDisplay*>(display.get());
    if (!ours) return nullptr;
    return std::make_shared<X11CaptureStream>(ours->server(), ours->displayID(), configuration, std::move(delegate));
}

namespace {

// What a test copy of the app captures with: nothing.
class TestHostCaptureBackend : public CaptureBackend {
public:
    std::vector<std::shared_ptr<CaptureDisplay>> shareableDisplays() override {
        throw CaptureError(CaptureErrorCode::testHostRefusal, "a test copy never captures the screen");
    }
    std::shared_ptr<CaptureStream> makeDisplayStream(const std::shared_ptr<CaptureDisplay>&,
                                                     const CaptureStreamConfiguration&,
                                                     std::weak_ptr<CaptureStreamDelegate>) override {
        return nullptr;
    }
};

}  // namespace

// Never null: under a test host the caller gets a backend that throws when asked for displays and
// makes no streams.
std::shared_ptr<CaptureBackend> systemCaptureBackend(std::string displayName) {
    if (isRunningUnderTestHost()) return std::make_shared<TestHostCaptureBackend>();
    return std::make_shared<X11CaptureBackend>(std::move(displayName));
}

// Unlike systemCaptureBackend(), this returns null under a test host, so callers must check before
// using it.
std::shared_ptr<DisplayStreamPlatform> systemDisplayStreamPlatform(std::string displayName) {
    if (isRunningUnderTestHost()) return nullptr;
    return std::make_shared<X11DisplayStreamPlatform>(std::move(displayName));
}

X11DisplayStreamPlatform::X11DisplayStreamPlatform(std::string displayName) : displayName_(std::move(displayName)) {}

std::shared_ptr<DisplayStreamHandle> X11DisplayStreamPlatform::create(DisplayID display, DisplayStreamSize size,
                                                                      const DisplayStreamProperties& properties,
                                                                      std::shared_ptr<DispatchQueue> queue,
                                                                      FrameHandler handler) {
    if (!queue || !handler) return nullptr;
    // The queue depth is raised to at least 1: 0 and -3 both become 1, while 4 stays 4. Pixel
    // format and aspect are not given here and keep the defaults of Options. No engine is made
    // until start() is called on the handle.
    x11::CaptureEngine::Options options{displayName_, display, properties.minimumFrameTime,
                                        static_cast<int>(std::max<int64_t>(1, properties.queueDepth)), size.width,
                                        size.height, properties.showCursor};
    return std::make_shared<X11DisplayStream>(options, std::move(queue), std::move(handler));
}

}  // namespace tarnwick
