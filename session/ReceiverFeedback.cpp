/*
 * Turns the receiver's presentation reports into log text: an interval summary that counts reports
 * in the session's state, and two renderings of the genlock, one for reading and one as a
 * comma-separated trace row. Only the summary changes state, so its calls must share one state and
 * an advancing `now`. Genlock phase and period are held in nanoseconds and printed in
 * milliseconds.
 */
#include "session/ReceiverFeedback.hpp"

#include <fmt/format.h>

#include "protocol/MonitorPresentFeedback.hpp"

namespace tarnwick {

namespace {
constexpr double kSummaryInterval = 30.0;

std::string figureOrDash(const std::optional<int>& value) { return value ? std::to_string(*value) : "-"; }
}  // namespace

std::optional<std::string> noteFeedbackForSummary(SessionFeedbackState& state, const MonitorPresentFeedback& report,
                                                  double now, const std::function<FeedbackSummaryFigures()>& figures) {
    state.feedbackCount += 1;
    // Zero marks an interval not yet opened, so the first report opens it: reports at 100 s, 115 s
    // and 130 s give one line, at 130 s, with 3 packets in 30 s.
    if (state.feedbackLogAt == 0) state.feedbackLogAt = now;
    if (now - state.feedbackLogAt < kSummaryInterval) return std::nullopt;
    const FeedbackSummaryFigures f = figures ? figures() : FeedbackSummaryFigures{};
    std::string line = fmt::format(
        "[feedback] {} packets in {:.0f} s; last: frames {} missed {} p2g {:.2f} refresh {:.3f}; shown {}, on time {}; "
        "{}; replay missed {}",
        state.feedbackCount, now - state.feedbackLogAt, report.frames, report.missed, report.p2g, report.refresh,
        figureOrDash(f.shownFPS), figureOrDash(f.cadencePercent), f.presentLock, f.replayMissed.value_or("-"));
    state.feedbackCount = 0;
    // This report opens the next interval but was counted in the line just written, so the new
    // count starts at 0.
    state.feedbackLogAt = now;
    return line;
}

std::string genlockLine(const GenlockController& genlock, const MonitorPresentFeedback& report) {
    return fmt::format("Tarnwick: genlock phase {:.2f} ms period {:.4f} ms edge {} p2g {:.1f} missed {}/{}",
                       genlock.phaseNs / 1e6, genlock.periodNs / 1e6,
                       genlock.edgeMs ? fmt::format("{:.1f}", *genlock.edgeMs) : std::string("-"), report.p2g,
                       report.missed, report.frames);
}

std::string genlockTraceLine(double wallMs, const GenlockController& genlock, const MonitorPresentFeedback& report) {
    return fmt::format("G,{:.2f},{:.3f},{:.2f},{},{},{:.2f},{}\n", wallMs, genlock.phaseNs / 1e6, report.p2g,
                       report.missed, report.frames, genlock.edgeMs.value_or(-1.0), genlock.resyncs);
}

}  // namespace tarnwick
