#pragma once
// The video pipeline of an X11 stream, behind a narrow handle so the session's
// headers and the pipeline's stay in separate translation units.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/CaptureBackend.hpp"
#include "links/TransportKind.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "protocol/TransportDisplayValues.hpp"
#include "session/StreamTileSettings.hpp"

namespace tarnwick {

class DispatchQueue;
class SecureSessionTransport;
struct AppliedKnobs;
struct TilePerformanceCounters;
struct VideoPipelineServices;
class StreamConnection;
class UserDefaults;
class USBTransportTelemetry;
struct MonitorPresentFeedback;
struct StreamSnapshotFigures;
struct PresentReplayFrame;

struct StreamingPipelineSetup {
    uint32_t displayID = 0;
    std::string displayName;
    int width = 0;
    int height = 0;
    double refreshRate = 60;
    TransportKind transportKind = TransportKind::networkLink;
    bool firstFrameDelivered = false;
    // What the capture start decided for the tiles: deep colour, scroll copy,
    // bands, the receiver's capabilities and the link's ceiling.
    StreamTileSettings tiles;
    // Left empty, the pipeline's own threads (the app's).
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<DispatchQueue> tileQueue;
    // Completes the app's pipeline services with the session's hooks (screen
    // lock, late-catch desktop, clock report); empty: the standard ones alone.
    std::function<void(VideoPipelineServices&)> appServices;
    std::shared_ptr<SecureSessionTransport> transport;
    std::shared_ptr<StreamConnection> connection;
    std::function<void()> firstPictureSent;
    // When the first transport interval begins (the session's clock, seconds).
    double startedAt = 0;
    std::shared_ptr<UserDefaults> settings;
    // The receiver stepped aside: captured frames are dropped. Empty: never.
    std::function<bool()> stepAsideHeld;
    // The USB cable's telemetry when the session streams over it: every
    // packet the pipeline writes adds its time in the send queue. None: no account.
    std::shared_ptr<USBTransportTelemetry> healthTelemetry;
};

class StreamingPipeline {
public:
    virtual ~StreamingPipeline() = default;
    // One captured BGRA picture with the rectangles that changed (none: all of
    // it). The pipeline reads the picture in place and holds it while it does.
    virtual void submit(std::shared_ptr<const CaptureSurface> surface, const std::vector<DisplayRect>& dirty) = 0;
    // A capture tick that brought no new picture.
    virtual void idleTick() {}
    virtual int64_t sentFrames() const = 0;
    // ---- receiver feedback and the stream snapshot
    // A presentation report of the receiver at uptime `now` (queue depth, copy-ahead lead).
    virtual void applyPresentFeedback(const MonitorPresentFeedback& report, double now) = 0;
    virtual void setGenlock(double phaseNs, double periodNs) = 0;
    virtual void addGenlockSkip() = 0;
    virtual void snapshotFigures(StreamSnapshotFigures& figures) const = 0;
    // The frames sent from a time on the pipeline's host clock (uptime nanoseconds).
    virtual void sentFramesSince(uint64_t sinceNs, std::vector<PresentReplayFrame>& frames) const = 0;
    virtual void stop() = 0;
    // The receiver needs a whole picture again (after it stepped aside, or
    // when it asks for one).
    virtual void refresh() {}
    // ---- the session's handle on the pipeline
    // The receiver's reason for a refresh it asked for: 0 it refused a batch,
    // 1 a second request, 2 none given.
    virtual void handleBatchRefusal(int reason) { (void)reason; }
    virtual void setMotionObserver(std::function<void(bool)> observer) { (void)observer; }
    virtual void stopBandwidthAdaptation() {}
    virtual void resetClockRegime() {}
    // The pair probe's trial encode of a worst-case frame by the deadline
    // (uptime seconds): milliseconds, or none (on the pipeline's queue).
    virtual void probeEncoder(double deadline, std::function<void(std::optional<double>)> done) {
        (void)deadline;
        done(std::nullopt);
    }
    // ---- capture status, sleep and wake, counters
    // Every tick of the capture, picture or not, with its display time (uptime ns).
    virtual void noteCaptureStatus(int64_t status, std::optional<uint64_t> displayTime) {
        (void)status;
        (void)displayTime;
    }
    virtual void noteSleep() {}
    virtual void handleWake() {}
    // A system gesture began on the streamed display (uptime ns); any thread.
    virtual void noteGesture(uint64_t uptimeNs) { (void)uptimeNs; }
    // The tile counters since the last take (zeros after).
    virtual TilePerformanceCounters takeTilePerformance();
    // The wire bytes and deferred moving tiles since the last take, up to `now`
    // (the clock of the setup's startedAt); none when no time has passed.
    virtual std::optional<ConnectionDiagnostics::TransportInterval> takeTransportInterval(double now) {
        (void)now;
        return std::nullopt;
    }
    // Stops and waits for the packets on the wire (at most 2 s); `done` runs on
    // the pipeline's queue.
    virtual void pauseAndDrain(std::function<void()> done) { done(); }
    // The pipeline's knob values (on its tile queue); not called without them.
    virtual void reportAppliedKnobs(std::function<void(const AppliedKnobs&)> done) { (void)done; }
    // Appends a line to the pipeline's frame trace while it records.
    virtual void writeFrameTrace(const std::function<std::string()>& make) { (void)make; }
};

// A running tile-route pipeline writing sealed records on the connection; none
// when it cannot run.
std::shared_ptr<StreamingPipeline> makeStreamingPipeline(StreamingPipelineSetup setup);

// The handle the session keeps on one running pipeline (its owner stays the
// port): the receiver's refresh requests, the motion observer and the clock
// reset reach that pipeline while it runs; `stop` asks the owner to end it.
// Once that pipeline has gone the handle does nothing.
std::shared_ptr<VideoPipelinePort> makeSessionPipelineHandle(
    std::weak_ptr<StreamingPipeline> pipeline, std::function<void(const StreamingPipeline&)> stop);

}  // namespace tarnwick
