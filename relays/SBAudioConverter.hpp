#pragma once
// Turns the audio buffers of a capture stream into the packed sound block the
// iMac takes: 48000 Hz, two channels interleaved (left, right), little-endian
// 32-bit floats (8 bytes a frame) or signed 16-bit integers (4 bytes a
// frame). The inner converter is made at the first buffer and again whenever
// the incoming sample rate, channel count or format flags change; between
// changes it keeps its state from block to block. Conversions may come from
// several threads: they run one at a time. A buffer that cannot be converted
// gives no block and leaves the converter usable for the next; nothing is
// logged and nothing throws.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

// The linear PCM description of a stream, with the usual format flags.
struct AudioStreamDescription {
    static constexpr uint32_t kFloat = 1, kBigEndian = 2, kSignedInteger = 4, kPacked = 8, kNonInterleaved = 32;

    double sampleRate = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerFrame = 0;  // of one buffer: one channel when non-interleaved
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    bool operator==(const AudioStreamDescription&) const = default;
};

// One audio sample buffer of the capture: its description (none when it came
// without one), its frame count, and its bytes: one buffer of interleaved
// frames, or one buffer a channel when non-interleaved.
struct AudioSampleBuffer {
    std::optional<AudioStreamDescription> format;
    int64_t sampleCount = 0;
    std::vector<Bytes> buffers;
};

class SBAudioConverter {
public:
    explicit SBAudioConverter(bool isFloat32);
    ~SBAudioConverter();
    SBAudioConverter(const SBAudioConverter&) = delete;
    SBAudioConverter& operator=(const SBAudioConverter&) = delete;

    bool isFloat32() const { return isFloat32_; }
    // One packed block for one sample buffer, or none.
    std::optional<Bytes> convert(const AudioSampleBuffer& buffer);
    // How many inner converters were made so far (the first buffer makes one).
    int convertersMade() const;

private:
    struct State;
    const bool isFloat32_;
    mutable std::mutex lock_;
    std::unique_ptr<State> state_;  // guarded by lock_
};

}  // namespace tarnwick
