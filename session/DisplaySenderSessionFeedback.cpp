// What the session does with the receiver's presentation feedback, in a fixed
// order: the live figures, the live adaptation of the capture, the pipeline's
// copy-ahead lead, the summary line every 30 s and the genlock. And the
// capture tuning that retunes the running capture in place every 0.5 s.

#include <cmath>

#include "display/CaptureBackend.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {
constexpr double kCaptureTuningPeriod = 0.5;
// Spaces out only the readable genlock line; the frame trace in stepGenlock is written for each
// report while the genlock is on.
constexpr double kGenlockLogInterval = 1.0;

const Log& feedbackLog() {
    static const Log log("feedback");
    return log;
}
}  // namespace

// The clock is read once, so the steps below work with the same time. replayPresentWindow has to
// come before the summary: the callback given to noteFeedbackForSummary reads presentReplayLast,
// which would otherwise still describe an earlier window. A report whose replay is skipped leaves
// the earlier result standing.
void DisplaySenderSession::handlePresentFeedback(const MonitorPresentFeedback& report) {
    const double now = host_.mainQueue->now();
    live.liveMetrics->applyPresentFeedback(report, now);
    liveAdaptFromFeedback(report, now);
    host_.neighbours.streaming.pipelinePresentFeedback(report, now);
    replayPresentWindow(report);
    const auto line = noteFeedbackForSummary(feedback, report, now, [this, now] {
        const auto& metrics = *live.liveMetrics;
        std::optional<std::string> replay;
        if (feedback.presentReplayLast) replay = feedback.presentReplayLast->missedSummary();
        return FeedbackSummaryFigures{metrics.shownFPS.get(), metrics.cadencePercent.get(),
                                      metrics.presentLockLogLine(now), replay};
    });
    if (line) feedbackLog().info("{}", *line);
    stepGenlock(report, now);
}

// With the setting off the adaptor doesn't see the report at all. With it on, most of the work
// starts only when observe() returns a step; the new limits are then logged and the capture is
// retuned at once instead of at the next timer tick, up to 0.5 s later.
void DisplaySenderSession::liveAdaptFromFeedback(const MonitorPresentFeedback& report, double now) {
    if (!HealthAdaptor::liveAdaptEnabled(*host_.standardDefaults)) return;
    const std::optional<int> step = feedback.healthAdaptor.observe(HealthAdaptor::Observation::from(report), now);
    if (!step) return;
    // The 0/0 stand-by serves the log line alone: without a base applyCaptureTuning returns before
    // it touches the capture.
    const CaptureTuningBase base = feedback.scBase.value_or(CaptureTuningBase{0, 0});
    const auto [depth, fps] = HealthAdaptor::stepLimits(*step, base.queueDepth, baseFrameRate(base.interval));
    appLog().info("{}", liveAdaptLine(*step, depth, fps));
    applyCaptureTuning();
}

// The frames sent since the previous report, replayed against the
// receiver's refresh grid; the first report only opens the window.
void DisplaySenderSession::replayPresentWindow(const MonitorPresentFeedback& report) {
    auto& port = host_.neighbours.streaming;
    // Written as a negated comparison so that a NaN refresh is turned away along with zero and
    // negative ones.
    if (!(report.refresh > 0)) return;
    const std::optional<uint64_t> hostNow = port.pipelineHostNowNs();
    if (!hostNow) return;
    // The end of this window becomes the start of the next, so successive windows meet without a
    // gap. Zero means that no window is open yet. The two returns above leave the start alone, so
    // after a skipped report the next window reaches back over the skipped time too.
    const uint64_t start = std::exchange(feedback.presentReplayWindowStartNs, *hostNow);
    if (start == 0) return;
    std::vector<PresentReplayFrame> frames;
    port.pipelineSentFramesSince(start, frames);
    // A period beyond 64-bit nanoseconds replays as no period at all.
    const double period = report.refresh * 1e6;
    // The refresh arrives in milliseconds: 16.667 gives 16,667,000 ns. The bound lies just under
    // the int64_t maximum of about 9.22e18, because llround has no defined result beyond it; an
    // infinite period fails the comparison as well and becomes 0.
    const int64_t periodNs = period < 9.2e18 ? static_cast<int64_t>(std::llround(period)) : 0;
    feedback.presentReplayLast = replayPresentTimes(std::move(frames), report.frames, report.missed, {},
                                                    static_cast<int64_t>(*hostNow), periodNs, 0);
    // The callback holds a reference into presentReplayLast, not a copy, so it is valid only until
    // a later report replaces the result.
    port.writeFrameTrace([&replay = *feedback.presentReplayLast] { return replay.traceLine(); });
}

// The setting is loaded afresh for each report, so a switch takes effect with the next one.
void DisplaySenderSession::stepGenlock(const MonitorPresentFeedback& report, double now) {
    auto& port = host_.neighbours.streaming;
    const bool on = CaptureTuning::Values::load(*host_.standardDefaults).deadlinePicker;
    // This block stands before the return for "off", so that switching off also reaches the
    // pipeline. Either switch starts with a new controller, while genlockDrift is kept: the drift
    // gathered so far stays in the offset, with a period of 0.
    if (on != feedback.genlockActive) {
        feedback.genlockActive = on;
        feedback.genlock = GenlockController{};
        port.setPipelineGenlock(feedback.genlockDrift.accumulate(0, now) * 1000, 0);
    }
    if (!on) return;
    // Kept from before update() so that a resync made by this very report shows as a higher count.
    const int resyncsBefore = feedback.genlock.resyncs;
    const bool changed = feedback.genlock.update(static_cast<int>(report.frames), static_cast<int>(report.missed),
                                                 report.p2g, report.refresh, now);
    if (changed) {
        // genlockDrift counts in microseconds and the pipeline in nanoseconds: a phaseNs of
        // 250,000 goes in as 250, and the result is multiplied by 1000 before the phase itself is
        // added.
        const double drift = feedback.genlockDrift.accumulate(feedback.genlock.phaseNs / 1000, now);
        port.setPipelineGenlock(drift * 1000 + feedback.genlock.phaseNs, feedback.genlock.periodNs);
        if (feedback.genlock.resyncs > resyncsBefore) port.addPipelineGenlockSkip();
    }
    port.writeFrameTrace([this, &report] {
        return genlockTraceLine(wallClockSeconds() * 1000, feedback.genlock, report);
    });
    if (now - feedback.genlockLogAt >= kGenlockLogInterval) {
        feedback.genlockLogAt = now;
        appLog().info("{}", genlockLine(feedback.genlock, report));
    }
}

// The base values come from the capture as it started; every capture start
// forgets what was applied, so its first tuning reconfigures whatever differs.
void DisplaySenderSession::takeCaptureTuningBase() {
    // Cleared first, so that if no capture runs the callback, no base from an earlier capture
    // survives and applyCaptureTuning does nothing.
    feedback.scBase.reset();
    feedback.scAppliedTuning = nothingAppliedYet();
    host_.neighbours.streaming.withRunningCapture([this](CaptureStream&, CaptureStreamConfiguration& configuration) {
        feedback.scBase = CaptureTuningBase{configuration.minimumFrameInterval, configuration.queueDepth};
    });
}

void DisplaySenderSession::startCaptureTuningTimer() {
    takeCaptureTuningBase();
    feedback.captureTuningTimer = std::make_shared<DispatchTimer>(host_.mainQueue);
    // The session owns the timer and the timer owns its callback, so a strong pointer here would
    // keep the session alive for good.
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    feedback.captureTuningTimer->scheduleRepeating(kCaptureTuningPeriod, kCaptureTuningPeriod, [weak] {
        if (auto self = weak.lock()) self->applyCaptureTuning();
    });
    // The timer first fires after a whole period; this call covers the time until then.
    applyCaptureTuning();
}

// Run by the timer, at capture start and after a live adaptation step. It gathers the settings,
// the automatic decisions and the adaptor's current step anew on each run, so a change in one of
// them needs no notification.
void DisplaySenderSession::applyCaptureTuning() {
    if (!feedback.scBase) return;
    const UserDefaults& settings = *host_.standardDefaults;
    CaptureTuningInputs inputs;
    inputs.tunables = CaptureTuning::Values::load(settings);
    inputs.decidedMaxFPS = host_.neighbours.autoConfig.decidedCaptureMaxFPS();
    inputs.decidedQueueDepth = host_.neighbours.autoConfig.decidedCaptureQueueDepth();
    inputs.liveAdaptEnabled = HealthAdaptor::liveAdaptEnabled(settings);
    inputs.liveAdaptStep = feedback.healthAdaptor.step;
    inputs.stepLimits = [](int step, int depth, int rate) { return HealthAdaptor::stepLimits(step, depth, rate); };
    // These are the values noted at capture start, not those the running configuration holds now,
    // which earlier tunings may have changed.
    const CaptureTuningBase base = *feedback.scBase;
    host_.neighbours.streaming.withRunningCapture(
        [this, &base, &inputs](CaptureStream& stream, CaptureStreamConfiguration& configuration) {
            // The namespace is spelled out because the member function of the same name would hide
            // the free one.
            tarnwick::applyCaptureTuning(stream, configuration, base, feedback.scAppliedTuning, inputs,
                                         [](const std::string& line) { appLog().info("{}", line); });
        });
}

}  // namespace tarnwick
