#pragma once
// The garden's easing of a 0…1 progress: clamped to the unit range, and the
// smoothstep curve that starts and ends at rest.

#include <algorithm>

namespace tarnwick {

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// 3v² − 2v³: 0 at 0, 1 at 1, flat at both ends.
inline double smooth(double v) { return (3 - 2 * v) * v * v; }

}  // namespace tarnwick
