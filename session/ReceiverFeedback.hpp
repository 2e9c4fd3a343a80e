#pragma once
// What a session keeps of the receiver's presentation feedback: the summary
// line's count, the genlock that holds the encoder's phase to the receiver's
// refresh, the live adaptation's step, and the capture tuning (the running
// capture's base values, the values last applied and the 0.5 s timer).
// Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/VirtualDisplayClock.hpp"
#include "session/CaptureTuningPlan.hpp"
#include "session/LiveAdapt.hpp"
#include "session/PresentReplay.hpp"
#include "tiles/GenlockController.hpp"

namespace tarnwick {

class DispatchTimer;
struct MonitorPresentFeedback;

struct SessionFeedbackState {
    // Reports since the last summary line, and that line's time (0: no report yet).
    int64_t feedbackCount = 0;
    double feedbackLogAt = 0;
    bool genlockActive = false;
    GenlockController genlock;
    double genlockLogAt = 0;
    // The drift of the virtual display's clock folded into the pipeline's phase.
    VirtualDisplayClock::DriftCompensator genlockDrift;
    HealthAdaptor healthAdaptor;
    // The replay window's start on the pipeline's host clock (0: not opened)
    // and the last replay's result.
    uint64_t presentReplayWindowStartNs = 0;
    std::optional<PresentReplayResult> presentReplayLast;
    // The running capture as it started; none without a running capture.
    std::optional<CaptureTuningBase> scBase;
    CaptureTuning::Values scAppliedTuning = nothingAppliedYet();
    std::shared_ptr<DispatchTimer> captureTuningTimer;
};

// The figures of the summary line besides the report's own.
struct FeedbackSummaryFigures {
    std::optional<int> shownFPS;
    std::optional<int> cadencePercent;
    std::string presentLock;
    std::optional<std::string> replayMissed;
};

// Counts one report; the summary line once 30 s or more passed since the
// first report of the interval (the count includes this report). `figures`
// is only asked when the line is written.
std::optional<std::string> noteFeedbackForSummary(SessionFeedbackState& state, const MonitorPresentFeedback& report,
                                                  double now, const std::function<FeedbackSummaryFigures()>& figures);

// "Tarnwick: genlock phase … ms period … ms edge … p2g … missed …/…"
std::string genlockLine(const GenlockController& genlock, const MonitorPresentFeedback& report);
// "G,wall ms,phase ms,p2g,missed,frames,edge ms (-1 when none),resyncs\n"
std::string genlockTraceLine(double wallMs, const GenlockController& genlock, const MonitorPresentFeedback& report);

}  // namespace tarnwick
