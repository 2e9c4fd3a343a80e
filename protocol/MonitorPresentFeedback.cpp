/*
 * Lists the JSON keys of the presentation report once, and the record macro builds the conversion
 * from that list.
 */
#include "protocol/MonitorPresentFeedback.hpp"

#include "protocol/Json.hpp"

namespace tarnwick {

namespace {
// Visits key and member pairs. R can be deduced as const or mutable, so one list can serve both
// writing and reading. A member added to the struct but not here is never visited, though
// operator== still compares it.
template <class V, class R>
void feedbackFields(V&& v, R& r) {
    v("frames", r.frames);
    v("missed", r.missed);
    v("p2g", r.p2g);
    v("refresh", r.refresh);
    v("cadence1", r.cadence1);
    v("cadence2", r.cadence2);
    v("cadence34", r.cadence34);
    v("contentSteps", r.contentSteps);
    v("contentLate", r.contentLate);
    v("captureToGlassMs", r.captureToGlassMs);
    v("presentLockActive", r.presentLockActive);
    v("presentLockFrames", r.presentLockFrames);
    v("presentLockActiveFrames", r.presentLockActiveFrames);
    v("phaseSamples", r.phaseSamples);
    v("phaseMeanMs", r.phaseMeanMs);
    v("phaseJitterStdDevMs", r.phaseJitterStdDevMs);
    v("arrivedNeverPresented", r.arrivedNeverPresented);
    v("presentationQueueDepth", r.presentationQueueDepth);
}
}  // namespace

TARNWICK_JSON_RECORD(MonitorPresentFeedback, feedbackFields)

}  // namespace tarnwick
