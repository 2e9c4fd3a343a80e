/*
 * Turns the session's running counters into per-second figures. The tick subtracts the frame count
 * kept in its state from the current one, lets the live metrics expire and publish, then announces
 * the shown figures if they changed. The health row reads the same metrics and takes the sent
 * frames of the last second, which the tick returns, so the tick has to run first.
 */
#include "session/SessionTick.hpp"

namespace tarnwick {

SessionShownFigures SessionShownFigures::fromMetrics(const SessionLiveMetrics& metrics) {
    return SessionShownFigures{metrics.shownFPS.get(), metrics.cadencePercent.get(), metrics.glassMs.get(),
                               metrics.inputLatencyMs.get()};
}

int64_t runSessionTick(SessionLiveMetrics& metrics, SessionTickState& state, const SessionTickInputs& inputs,
                       const std::function<void()>& announce) {
    const int64_t sentInLastSecond = inputs.sentFrames - state.framesSentAtLastTick;
    metrics.updateTilePerformance(inputs.tilePerformance.value_or(TilePerformanceCounters{}));
    if (metrics.senderFPS.get() != sentInLastSecond) metrics.senderFPS.set(static_cast<int>(sentInLastSecond));
    metrics.tick(inputs.now);
    metrics.updateTransportDiagnostics(inputs.transport);
    // Read after the metrics' own tick, so figures that expired in it are compared and announced
    // as well.
    const SessionShownFigures figures = SessionShownFigures::fromMetrics(metrics);
    if (figures != state.announcedFigures) {
        state.announcedFigures = figures;
        if (announce) announce();
    }
    state.framesSentAtLastTick = inputs.sentFrames;
    return sentInLastSecond;
}

HealthSample sessionHealthRow(const SessionLiveMetrics& metrics, const std::optional<TilePerformanceCounters>& counters,
                              int64_t sentInLastSecond, double wallNow, const std::string& healthSessionID) {
    HealthSample row;
    row.time = wallNow;
    row.sessionID = healthSessionID;
    row.framesSent = sentInLastSecond;
    row.framesShown = metrics.currentShownFPS();
    row.onTimePercent = metrics.currentCadencePercent();
    row.panelP50Ms = metrics.currentGlassMs();
    // Guards the division: 60 frames with 120 ms of encoding give 2 ms, while zero frames leave
    // the field as it was.
    if (counters && counters->frames >= 1) row.encoderMs = counters->encodeMs / static_cast<double>(counters->frames);
    return row;
}

}  // namespace tarnwick
