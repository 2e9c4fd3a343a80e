/*
 * Measures stereo blocks into AudioLevels and sums them until take() collects and zeroes them.
 * Captured floats enter through record(), which parks its levels in pending_ when the lock is
 * busy, and packed blocks through add(), which waits for the lock.
 */
#include "protocol/AudioCaptureMeter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarnwick {

AudioLevels& AudioLevels::operator+=(const AudioLevels& other) {
    frames += other.frames;
    silentFrames += other.silentFrames;
    invalidSamples += other.invalidSamples;
    sumSquares += other.sumSquares;
    peak = std::max(peak, other.peak);
    return *this;
}

AudioLevels AudioLevels::of(const float* samples, size_t count) {
    AudioLevels levels;
    // `count` is in samples, not frames; an odd last sample is ignored.
    for (size_t at = 0; at + 2 <= count; at += 2) {
        for (size_t channel = 0; channel < 2; ++channel) {
            const double x = samples[at + channel];
            // One NaN or infinity would spoil the sum for good. Its frame still counts, but not as
            // silent.
            if (!std::isfinite(x)) {
                ++levels.invalidSamples;
                continue;
            }
            levels.peak = std::max(levels.peak, std::fabs(x));
            levels.sumSquares += x * x;
        }
        ++levels.frames;
        if (samples[at] == 0.0f && samples[at + 1] == 0.0f) ++levels.silentFrames;
    }
    return levels;
}

void AudioCaptureMeter::record(const float* samples, size_t count) {
    pending_ += AudioLevels::of(samples, count);
    std::unique_lock held(lock_, std::try_to_lock);
    if (!held) return;
    levels_ += pending_;
    // Cleared only after the merge, so a block that missed the lock is counted later, once.
    pending_ = {};
}

void AudioCaptureMeter::add(ByteView block, bool isFloat32) {
    const size_t frameBytes = isFloat32 ? 8 : 4;
    if (block.size() % frameBytes != 0) return;
    // Two samples per frame: 16 bytes give 4 floats or 8 16-bit samples.
    std::vector<float> samples(block.size() / (frameBytes / 2));
    if (isFloat32) {
        std::memcpy(samples.data(), block.data(), block.size());
    } else {
        for (size_t i = 0; i < samples.size(); ++i) {
            int16_t value;
            std::memcpy(&value, block.data() + 2 * i, 2);
            samples[i] = static_cast<float>(value) / 32768.0f;
        }
    }
    // Measured before locking, to keep the lock short for record().
    const AudioLevels levels = AudioLevels::of(samples.data(), samples.size());
    std::lock_guard held(lock_);
    levels_ += levels;
}

AudioLevels AudioCaptureMeter::take() {
    std::lock_guard held(lock_);
    AudioLevels taken = levels_;
    levels_ = {};
    return taken;
}

}  // namespace tarnwick
