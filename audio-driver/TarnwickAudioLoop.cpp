// The loop ring. Every word the writer and the reader share is touched
// through atomic references, so the two never race.
//
// A write publishes in the order a sequence lock does: first the start mark
// (a new run, or the oldest frame still kept once a run outgrows the ring,
// so that slots about to be overwritten leave the readable window before
// they change), a release fence, the frames, and last the write end. A read
// copies its frames, then looks at the start mark again behind an acquire
// fence: frames that left the window meanwhile read as silence.

#include "audio-driver/TarnwickAudioLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int64_t kFrames = TK_LOOP_FRAMES;
constexpr int64_t kMask = kFrames - 1;

std::atomic_ref<int64_t> writeEnd(tk_loop* ring) { return std::atomic_ref<int64_t>(ring->write_end); }
std::atomic_ref<int64_t> startMark(tk_loop* ring) { return std::atomic_ref<int64_t>(ring->start_mark); }

void storeSample(tk_loop* ring, int64_t index, float value) {
    std::atomic_ref<float>(ring->frames[index]).store(value, std::memory_order_relaxed);
}
float loadSample(tk_loop* ring, int64_t index) {
    return std::atomic_ref<float>(ring->frames[index]).load(std::memory_order_relaxed);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void tk_loop_reset(tk_loop* ring) {
    for (int64_t i = 0; i < kFrames * 2; ++i) storeSample(ring, i, 0.0f);
    startMark(ring).store(0, std::memory_order_relaxed);
    writeEnd(ring).store(0, std::memory_order_release);
}

__attribute__((visibility("default"))) void tk_loop_write(tk_loop* ring, int64_t sampleTime, const float* frames,
                                                          int32_t count, float gain) {
    if (count <= 0) return;
    const int64_t end = sampleTime + count;
    int64_t mark = startMark(ring).load(std::memory_order_relaxed);
    if (sampleTime != writeEnd(ring).load(std::memory_order_relaxed)) mark = sampleTime;
    mark = std::max(mark, end - kFrames);  // the frames this write overwrites leave the window first
    startMark(ring).store(mark, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const bool silent = frames == nullptr || gain == 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t slot = ((sampleTime + i) & kMask) * 2;
        storeSample(ring, slot, silent ? 0.0f : frames[2 * i] * gain);
        storeSample(ring, slot + 1, silent ? 0.0f : frames[2 * i + 1] * gain);
    }
    writeEnd(ring).store(end, std::memory_order_release);
}

__attribute__((visibility("default"))) int32_t tk_loop_read(tk_loop* ring, int64_t sampleTime, float* out,
                                                            int32_t count) {
    if (count <= 0) return 0;
    const int64_t end = writeEnd(ring).load(std::memory_order_acquire);
    const int64_t from = std::max(startMark(ring).load(std::memory_order_relaxed), end - kFrames);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = sampleTime + i;
        const int64_t slot = (t & kMask) * 2;
        const bool readable = t >= from && t < end;
        out[2 * i] = readable ? loadSample(ring, slot) : 0.0f;
        out[2 * i + 1] = readable ? loadSample(ring, slot + 1) : 0.0f;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    const int64_t kept = std::max(from, startMark(ring).load(std::memory_order_relaxed));
    int32_t copied = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = sampleTime + i;
        if (t >= kept && t < end) {
            ++copied;
        } else {
            out[2 * i] = out[2 * i + 1] = 0.0f;
        }
    }
    return copied;
}

__attribute__((visibility("default"))) float tk_volume_gain(float scalar) {
    if (!(scalar > 0.0f)) return 0.0f;
    if (scalar >= 1.0f) return 1.0f;
    return std::pow(10.0f, (1.0f - scalar) * -48.0f / 20.0f);
}

}  // extern "C"
