// The capture's audio buffers into packed sound blocks: the converter made
// at the first buffer and again at a new format, interleaving, both sample
// types, resampling, and the buffers that give no block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "relays/SBAudioConverter.hpp"

using namespace tarnwick;

namespace {

using D = AudioStreamDescription;

template <typename T>
Bytes bytesOfSamples(const std::vector<T>& samples) {
    Bytes bytes(samples.size() * sizeof(T));
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes;
    // planarFloat with 0 frames comes through here.
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Copies the bytes out instead of casting the pointer, which keeps clear of alignment and aliasing
// rules. Bytes short of a whole sample at the end are dropped by the division.
template <typename T>
std::vector<T> samplesOf(const Bytes& bytes) {
    std::vector<T> samples(bytes.size() / sizeof(T));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
}

// Non-interleaved float stereo: the left channel counts up, the right down.
AudioSampleBuffer planarFloat(double rate, int64_t frames) {
    std::vector<float> left(frames), right(frames);
    // Dividing by 1024, a power of two, is exact in float, so tests can compare samples for
    // equality instead of within a tolerance.
    for (int64_t i = 0; i < frames; ++i) left[i] = float(i) / 1024.0f, right[i] = -float(i) / 1024.0f;
    // With separate planes the bytes per frame count one channel only: 4 for a 32-bit float,
    // though there are 2 channels.
    return {D{rate, D::kFloat | D::kPacked | D::kNonInterleaved, 4, 2, 32}, frames,
            {bytesOfSamples(left), bytesOfSamples(right)}};
}

AudioSampleBuffer interleavedS16(double rate, uint32_t channels, const std::vector<int16_t>& samples) {
    // Here a frame spans all channels: 2 channels make 4 bytes a frame, and six samples make 3
    // frames in a single buffer.
    return {D{rate, D::kSignedInteger | D::kPacked, 2 * channels, channels, 16},
            static_cast<int64_t>(samples.size() / channels), {bytesOfSamples(samples)}};
}

TEST(SBAudioConverter, NonInterleavedFloatComesOutInterleavedFrameForFrame) {
    SBAudioConverter converter(true);
    const auto block = converter.convert(planarFloat(48000, 480));
    ASSERT_TRUE(block);
    // Each output frame is two 4-byte floats, so 480 frames take 3840 bytes; the left sample of
    // frame i is at 2 * i and the right one right after it.
    ASSERT_EQ(block->size(), 480u * 8);
    const auto samples = samplesOf<float>(*block);
    for (int i : {0, 1, 257, 479}) {
        EXPECT_EQ(samples[2 * i], float(i) / 1024.0f) << i;
        EXPECT_EQ(samples[2 * i + 1], -float(i) / 1024.0f) << i;
    }
}

TEST(SBAudioConverter, SixteenBitBlocksTakeFourBytesAFrame) {
    SBAudioConverter converter(false);
    // The last pair holds both ends of the 16-bit range, which must come through unclipped and
    // unchanged when rate and layout already match.
    const std::vector<int16_t> stereo = {1000, -1000, 2000, -2000, 32767, -32768};
    const auto block = converter.convert(interleavedS16(48000, 2, stereo));
    ASSERT_TRUE(block);
    EXPECT_EQ(samplesOf<int16_t>(*block), stereo);
    // Mono becomes the same sample on both sides.
    const auto mono = converter.convert(interleavedS16(48000, 1, {8000, 8000, 8000, 8000}));
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->size(), 4u * 4);
    const auto both = samplesOf<int16_t>(*mono);
    // Only equality and sign are checked, so the level at which mono is spread over two channels
    // is left open.
    EXPECT_EQ(both[0], both[1]);
    EXPECT_GT(both[0], 0);
}

TEST(SBAudioConverter, TheConverterIsMadeOnceAFormatAndKeptBetweenBlocks) {
    SBAudioConverter converter(true);
    ASSERT_TRUE(converter.convert(planarFloat(48000, 256)));
    ASSERT_TRUE(converter.convert(planarFloat(48000, 256)));
    EXPECT_EQ(converter.convertersMade(), 1);
    // One second at 44.1 kHz in 441-frame buffers comes out as one second at 48 kHz,
    // less what the resampler still holds.
    int64_t frames = 0;
    // Each 441-frame buffer is 10 ms, or 480 frames at 48 kHz, so a hundred of them can give at
    // most 48000. A converter made anew for each buffer would lose the resampler's held frames
    // every time.
    for (int i = 0; i < 100; ++i) {
        const auto block = converter.convert(planarFloat(44100, 441));
        ASSERT_TRUE(block) << i;
        frames += static_cast<int64_t>(block->size() / 8);
    }
    // The change of rate made the second converter; the hundred buffers after it shared that one.
    EXPECT_EQ(converter.convertersMade(), 2);
    EXPECT_LE(frames, 48000);
    EXPECT_GE(frames, 48000 - 64);
}

TEST(SBAudioConverter, BuffersThatCannotBeConvertedGiveNoBlockAndLeaveTheConverterUsable) {
    SBAudioConverter converter(true);
    ASSERT_TRUE(converter.convert(planarFloat(48000, 64)));
    AudioSampleBuffer oneOfTwoPlanes = planarFloat(48000, 64);
    // The format still promises two channels, so the plane count no longer matches it.
    oneOfTwoPlanes.buffers.pop_back();
    AudioSampleBuffer emptyPlane = planarFloat(48000, 64);
    emptyPlane.buffers[1].clear();
    AudioSampleBuffer noSamples = planarFloat(48000, 0);
    AudioSampleBuffer noFormat = planarFloat(48000, 64);
    noFormat.format.reset();
    AudioSampleBuffer bigEndian = planarFloat(48000, 64);
    bigEndian.format->formatFlags |= D::kBigEndian;
    AudioSampleBuffer noRate = planarFloat(0, 64);
    AudioSampleBuffer twentyFourBit = interleavedS16(48000, 2, {1, 2});
    // Only the stated sample size changes; the bytes stay 16-bit samples.
    twentyFourBit.format->bitsPerChannel = 24;
    const struct {
        const char* what;
        const AudioSampleBuffer& buffer;
    } rows[] = {{"one plane of two", oneOfTwoPlanes}, {"an empty plane", emptyPlane}, {"no samples", noSamples},
                {"no format", noFormat},             {"big-endian", bigEndian},      {"no rate", noRate},
                {"24-bit", twentyFourBit}};
    for (const auto& row : rows) EXPECT_FALSE(converter.convert(row.buffer)) << row.what;
    // A refused format left the working converter in place.
    EXPECT_EQ(converter.convertersMade(), 1);
    const auto block = converter.convert(planarFloat(48000, 64));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 64u * 8);
}

TEST(SBAudioConverter, AShortBufferIsPaddedWithSilence) {
    SBAudioConverter converter(true);
    AudioSampleBuffer shortLeft = planarFloat(48000, 8);
    // The buffer still says 8 frames, but the left plane now holds 16 bytes, or 4 samples. A plane
    // that is short is filled up, unlike an empty one, which gets the whole buffer refused.
    shortLeft.buffers[0].resize(4 * 4);  // four of eight samples
    const auto block = converter.convert(shortLeft);
    ASSERT_TRUE(block);
    const auto samples = samplesOf<float>(*block);
    ASSERT_EQ(samples.size(), 16u);
    // Frame 3 is the last with a real left sample and frame 4 the first padded one; the right
    // sample of frame 7 shows that the full plane is neither cut nor shifted by the short one.
    EXPECT_EQ(samples[2 * 3], 3.0f / 1024.0f);
    EXPECT_EQ(samples[2 * 4], 0.0f);
    EXPECT_EQ(samples[2 * 7 + 1], -7.0f / 1024.0f);
}

}  // namespace
