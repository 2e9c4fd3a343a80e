#pragma once
// Sound levels of the blocks the sound relay captured and the session sent,
// for the session's audio statistics line: frames, silent frames, samples
// that are not numbers, the sum of squares and the peak. The owner takes
// and zeroes the totals under the meter's lock; `record` runs on the capture
// thread and never waits for the lock (what it cannot add now waits for a
// later block).

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/Bytes.hpp"

namespace tarnwick {

struct AudioLevels {
    uint64_t frames = 0;
    uint64_t silentFrames = 0;
    uint64_t invalidSamples = 0;
    double sumSquares = 0;
    double peak = 0;

    bool operator==(const AudioLevels&) const = default;
    AudioLevels& operator+=(const AudioLevels& other);
    // The levels of interleaved stereo samples.
    static AudioLevels of(const float* samples, size_t count);
};

class AudioCaptureMeter {
public:
    // Capture thread: interleaved stereo float samples.
    void record(const float* samples, size_t count);
    // Any thread: a packed block as the wire carries it (32-bit float, or
    // 16-bit scaled by 1/32768); a block of no whole number of frames adds nothing.
    void add(ByteView block, bool isFloat32);
    // The totals since the last take, zeroed.
    AudioLevels take();
    void reset() { take(); }

private:
    std::mutex lock_;
    AudioLevels levels_;   // guarded by lock_
    AudioLevels pending_;  // touched only by the capture thread
};

}  // namespace tarnwick
