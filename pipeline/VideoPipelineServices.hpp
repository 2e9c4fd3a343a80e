#pragma once
// What a video pipeline takes from its session: the queues it runs on, its
// clocks, the sealed write onto the session's connection, settings and the
// frame trace. A record of closures, so tests and benchmarks pass their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/HDRProbeFrame.hpp"
#include "links/ClockRegime.hpp"
#include "links/StreamConnection.hpp"
#include "pipeline/HealthClockEvent.hpp"
#include "pipeline/LateCatchReport.hpp"
#include "pipeline/VideoEncoder.hpp"
#include "platform/Bytes.hpp"
#include "tiles/ScrollPrediction.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {

class DispatchQueue;
class FrameDump;
namespace ConnectionDiagnostics {
class TransportTelemetry;
}
class FrameTrace;
class UserDefaults;

// How a sealed write went: handed to the connection; held back by the secure
// transport's phase (nothing written); or refused because sealing failed.
enum class SealedWriteOutcome { handedOver, heldBack, sealingFailed };

// The last scroll event over the streamed display, as the input relay keeps it:
// its uptime in seconds (0 when none), phases and vertical delta in points.
struct LastScrollEvent {
    double uptime = 0;
    int momentumPhase = 0;
    int scrollPhase = 0;
    double deltaY = 0;
};

// Clocks, environment, tunables and the step-aside check left empty get the
// app's own; the queues and the sealed write are required.
struct VideoPipelineServices {
    // The pipeline queue (start, stop, pickers) and the tile queue (the whole
    // tile route). The app gives each its own thread with strict timers.
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<DispatchQueue> tileQueue;

    // Host ticks: CLOCK_MONOTONIC nanoseconds.
    std::function<uint64_t()> hostNowNs;
    // Wall clock: nanoseconds since 1970.
    std::function<uint64_t()> wallNowNs;
    // Uptime seconds: statistics windows, pacing and rate limits.
    std::function<double()> uptime;

    // Seals one whole framed control packet with the session's secure transport
    // and writes it on the session's connection as one complete message. The
    // completion runs when the connection processed the bytes; it is not called
    // for an outcome other than handedOver.
    std::function<SealedWriteOutcome(ByteView packet, SendCompletion::Callback completion)> writeSealedRecord;
    // Counts the moving tiles the wire's ceiling deferred; none: not counted.
    std::shared_ptr<ConnectionDiagnostics::TransportTelemetry> connectionDiagnostics;
    // Cancels the session's connection (after a sealing failure).
    std::function<void()> cancelConnection;
    // Told once, after the first picture went out.
    std::function<void()> firstPictureSent;
    // Told the verdict of each clock report of at least 30 frames (the session's
    // clock probe). Called on the thread that observed the closing frame.
    std::function<void(TarnClockRegime::Verdict verdict)> onClockRegime;
    // The session's id in the health log, and where each clock report of at
    // least 30 frames goes as a clock row; an empty id or no sink: no rows.
    // Called on the thread that observed the closing frame.
    std::string healthSessionID;
    std::function<void(const HealthClockEvent& event)> healthClockEvent;

    std::shared_ptr<UserDefaults> settings;
    // Environment variables, read afresh at every call (switches read once per
    // pipeline are read at creation).
    std::function<std::optional<std::string>(std::string_view)> environment;
    // The frame trace; none turns tracing off.
    std::shared_ptr<FrameTrace> trace;
    // Sees every captured frame as it arrives, before pacing drops any (the
    // HDR probe); left empty, no one does.
    std::function<void(const HDRProbeFrame& frame, std::optional<uint64_t> displayTime)> observeFrame;
    // The frame dump, offered every newly captured tile frame; none: no dumps.
    std::shared_ptr<FrameDump> frameDump;
    // The tunables, read per frame through cached readers.
    std::function<EncoderTuning::Values()> encoderTuning;
    std::function<CaptureTuning::Values()> captureTuning;
    // Whether the receiver steps aside (captured frames are then dropped).
    std::function<bool()> stepAsideHeld;
    // Whether the screen is locked: a picture from before a sleep is neither
    // re-sent nor refined while it is. Left empty: never locked.
    std::function<bool()> isScreenLocked;
    // The desktop the late-catch report attributes tiles to; left empty, the
    // report reads "display gone".
    LateCatchDesktop lateCatchDesktop;
    // Runs the late-catch attribution off the tile queue (the app's utility
    // work); left empty, it runs on the pipeline queue.
    std::function<void(std::function<void()>)> utilityWork;
    // Runs work on the session's main thread (the motion observer); left
    // empty, on the pipeline queue.
    std::function<void(std::function<void()>)> mainWork;
    // The video route's encoder; left empty, the libavcodec one (VA-API where
    // it opens, else software). None when no encoder opens.
    std::function<std::unique_ptr<VideoEncoder>(VideoCodec, const VideoEncoderSettings&, VideoEncoderOutput)>
        makeVideoEncoder;
    // The scroll prediction's switch at an uptime; left empty, the switch file.
    std::function<TarnPredict::Switch(double uptime)> predictSwitch;
    // The input relay's last scroll event; left empty, none.
    std::function<LastScrollEvent()> lastScrollEvent;
    // The input relay's recent scroll events (wall-clock ms) for the event
    // method; none: that method never guesses.
    std::shared_ptr<const ScrollEventRing> scrollEvents;
    // Told the display time (host ticks) of each tiles-route frame that has
    // one, as it enters, for the input relay's record of the last capture
    // display time; left empty, nobody is told.
    std::function<void(uint64_t displayTime)> publishDisplayTime;

    // The app's services: real queues (each on a dedicated thread of raised
    // priority), real clocks, the standard settings, the frame trace under the
    // logs folder, the frame dump, the app's HDR probe and a utility queue for
    // the late-catch reports. The write and the session hooks stay to be set.
    static VideoPipelineServices standard();
};

}  // namespace tarnwick
