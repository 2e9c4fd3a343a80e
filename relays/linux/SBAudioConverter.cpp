// The sample-buffer converter over libswresample.

#include "relays/SBAudioConverter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace tarnwick {

namespace {

// Output is fixed at this rate and channel count whatever comes in; the caller picks nothing but
// the sample type, through isFloat32.
constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr int kMaxChannels = 16;

// The sample format of a description, or AV_SAMPLE_FMT_NONE for one we do not take.
AVSampleFormat sampleFormatOf(const AudioStreamDescription& d) {
    using D = AudioStreamDescription;
    // The AV_SAMPLE_FMT values mean the machine's own byte order and nothing here swaps bytes, so
    // big-endian input is turned away.
    if (d.formatFlags & D::kBigEndian) return AV_SAMPLE_FMT_NONE;
    const bool planar = d.formatFlags & D::kNonInterleaved;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    if (d.formatFlags & D::kFloat) {
        if (d.bitsPerChannel == 32) format = AV_SAMPLE_FMT_FLT;
        if (d.bitsPerChannel == 64) format = AV_SAMPLE_FMT_DBL;
    } else if (d.formatFlags & D::kSignedInteger) {
        if (d.bitsPerChannel == 16) format = AV_SAMPLE_FMT_S16;
        if (d.bitsPerChannel == 32) format = AV_SAMPLE_FMT_S32;
    } else if (d.bitsPerChannel == 8) {
        format = AV_SAMPLE_FMT_U8;
    }
    // A combination that matched nothing, such as 24-bit signed integers, leaves here before the
    // planar lookup. A 32-bit float with kNonInterleaved goes on and becomes the planar float
    // format.
    if (format == AV_SAMPLE_FMT_NONE) return format;
    return planar ? av_get_planar_sample_fmt(format) : format;
}

}  // namespace

// Outside the anonymous namespace because the converter's state holds one.
struct SwrFree {
    // swr_free clears the pointer it is given, here the parameter's copy, which is enough because
    // unique_ptr drops its own afterwards.
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// The first three fields describe one converter and change together, after a new one has been
// initialised.
struct SBAudioConverter::State {
    std::optional<AudioStreamDescription> inputFormat;
    AVSampleFormat inputSampleFormat = AV_SAMPLE_FMT_NONE;
    std::unique_ptr<SwrContext, SwrFree> converter;
    int made = 0;
};

SBAudioConverter::SBAudioConverter(bool isFloat32) : isFloat32_(isFloat32), state_(std::make_unique<State>()) {}

SBAudioConverter::~SBAudioConverter() = default;

int SBAudioConverter::convertersMade() const {
    std::lock_guard hold(lock_);
    return state_->made;
}

// The result is interleaved stereo. The resampler keeps samples from one call to the next, so the
// buffers of one stream must come in order.
std::optional<Bytes> SBAudioConverter::convert(const AudioSampleBuffer& buffer) {
    std::lock_guard hold(lock_);
    State& state = *state_;
    if (!buffer.format) return std::nullopt;
    const AudioStreamDescription& in = *buffer.format;

    // A new converter for a new rate, channel count or format flags.
    const bool changed = !state.inputFormat || state.inputFormat->formatFlags != in.formatFlags ||
                         state.inputFormat->sampleRate != in.sampleRate ||
                         state.inputFormat->channelsPerFrame != in.channelsPerFrame ||
                         state.inputFormat->bitsPerChannel != in.bitsPerChannel;
    if (changed) {
        const AVSampleFormat sampleFormat = sampleFormatOf(in);
        // The rate test is written as a negated range so that NaN fails it too; its upper bound
        // keeps the later cast to int in range.
        if (sampleFormat == AV_SAMPLE_FMT_NONE || in.channelsPerFrame < 1 || in.channelsPerFrame > kMaxChannels ||
            !(in.sampleRate >= 1.0 && in.sampleRate <= 1'000'000.0))
            return std::nullopt;
        AVChannelLayout inLayout{}, outLayout{};
        av_channel_layout_default(&inLayout, static_cast<int>(in.channelsPerFrame));
        av_channel_layout_default(&outLayout, kOutputChannels);
        SwrContext* made = nullptr;
        const int status = swr_alloc_set_opts2(&made, &outLayout, isFloat32_ ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16,
                                               kOutputRate, &inLayout, sampleFormat,
                                               static_cast<int>(in.sampleRate), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // Ownership is taken before the status is looked at, so a context whose swr_init fails is
        // freed on the way out.
        std::unique_ptr<SwrContext, SwrFree> converter(made);
        if (status < 0 || !converter || swr_init(converter.get()) < 0) return std::nullopt;  // the state stays
        // Stored last: after a refused format the old converter still matches its own format, and
        // the next buffer in that format needs no rebuild.
        state.inputFormat = in;
        state.inputSampleFormat = sampleFormat;
        state.converter = std::move(converter);
        ++state.made;
    }
    if (!state.converter || !state.inputFormat) return std::nullopt;

    const int64_t n = buffer.sampleCount;
    // The bound is 134217727 frames; times 16 channels that is 2147483632 samples, which still
    // fits an int.
    if (n < 1 || n > std::numeric_limits<int>::max() / 16) return std::nullopt;
    const bool planar = av_sample_fmt_is_planar(state.inputSampleFormat);
    const size_t channels = state.inputFormat->channelsPerFrame;
    const size_t planes = planar ? channels : 1;
    if (buffer.buffers.size() != planes) return std::nullopt;

    // Each buffer into an input buffer of exactly n frames: the smaller size
    // is copied and the rest stays zero.
    const size_t sampleBytes = static_cast<size_t>(av_get_bytes_per_sample(state.inputSampleFormat));
    // With 512 stereo float frames, interleaved input needs one plane of 512 * 4 * 2 = 4096 bytes,
    // planar input two of 2048.
    const size_t planeBytes = static_cast<size_t>(n) * sampleBytes * (planar ? 1 : channels);
    std::vector<Bytes> input(planes, Bytes(planeBytes, 0));
    std::vector<const uint8_t*> inputPlanes(planes);
    for (size_t i = 0; i < planes; ++i) {
        const Bytes& from = buffer.buffers[i];
        if (from.empty()) return std::nullopt;
        // swr_convert reads n frames from each plane whatever the sender supplied; without the
        // padded copy a short buffer would be read past its end.
        std::memcpy(input[i].data(), from.data(), std::min(from.size(), planeBytes));
        inputPlanes[i] = input[i].data();
    }

    const size_t frameBytes = isFloat32_ ? 8 : 4;
    // An upper bound that also counts samples the resampler still holds, so the output can be
    // larger than the rate ratio alone suggests.
    const int capacity = swr_get_out_samples(state.converter.get(), static_cast<int>(n));
    if (capacity < 0) return std::nullopt;
    Bytes block(static_cast<size_t>(capacity) * frameBytes);
    uint8_t* out = block.data();
    const int frames = swr_convert(state.converter.get(), &out, capacity, inputPlanes.data(), static_cast<int>(n));
    if (frames < 0) return std::nullopt;
    // Cut to what was really written. Zero frames give an empty block, which is a success and
    // differs from nullopt.
    block.resize(static_cast<size_t>(frames) * frameBytes);
    return block;
}

}  // namespace tarnwick
