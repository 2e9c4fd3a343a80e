#include "links/ClockOffsetReport.hpp"

#include <cmath>

#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

template <class V, class R>
void fields(V&& v, R& r) {
    v("version", r.version);
    v("offsetMs", r.offsetMs);
    v("rttMs", r.rttMs);
    v("spreadMs", r.spreadMs);
    v("samples", r.samples);
    v("ageMs", r.ageMs);
    v("driftPpm", r.driftPpm);
}

}  // namespace

TARNWICK_JSON_RECORD(ClockOffsetReport, fields)

bool ClockOffsetReport::isUsable() const {
    // Comparisons treat -0.0 as 0.
    return version == 1 && std::isfinite(offsetMs) && std::fabs(offsetMs) <= 86'400'000.0 && std::isfinite(rttMs) &&
           rttMs >= 0 && rttMs <= 2.0 && std::isfinite(spreadMs) && spreadMs >= 0 && spreadMs <= 1.0 && samples >= 5 &&
           samples <= 300 && std::isfinite(ageMs) && ageMs >= 0 && ageMs < 3000;
}

}  // namespace tarnwick
