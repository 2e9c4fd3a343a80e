// The default output's sound on the sound server: its monitor recorded in the
// output's own sample format, rate and channels (formats the converter does
// not take are asked for as 32-bit floats), in fragments of about 10 ms while
// something plays to that output (the recording rests while nothing does).
// A recording whose server went away is let go on the loop's thread at once
// and the loss is told. Every call takes the loop's lock; the stream's reads
// run on the loop's thread under that lock.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "relays/CaptureSoundSource.hpp"
#include "relays/linux/PulsePlaybackGate.hpp"
#include "relays/linux/PulseServer.hpp"

namespace tarnwick {

namespace {

constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

void onSinkSpec(pa_context*, const pa_sink_info* info, int eol, void* user) {
    if (eol == 0 && info) *static_cast<pa_sample_spec*>(user) = info->sample_spec;
}

// The sample format to record in: the output's own where the converter takes it.
pa_sample_spec recordingSpec(pa_sample_spec spec) {
    if (!pa_sample_spec_valid(&spec)) return {PA_SAMPLE_FLOAT32LE, 48000, 2};
    switch (spec.format) {
        case PA_SAMPLE_U8:
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_FLOAT32LE: return spec;
        default: spec.format = PA_SAMPLE_FLOAT32LE; return spec;
    }
}

AudioStreamDescription describe(const pa_sample_spec& spec) {
    using D = AudioStreamDescription;
    AudioStreamDescription d;
    d.sampleRate = spec.rate;
    d.channelsPerFrame = spec.channels;
    d.bitsPerChannel = static_cast<uint32_t>(pa_sample_size(&spec) * 8);
    d.bytesPerFrame = static_cast<uint32_t>(pa_frame_size(&spec));
    d.formatFlags = D::kPacked | (spec.format == PA_SAMPLE_FLOAT32LE ? D::kFloat
                                  : spec.format == PA_SAMPLE_U8      ? 0
                                                                     : D::kSignedInteger);
    return d;
}

class PulseCaptureSoundSource final : public CaptureSoundSource {
public:
    explicit PulseCaptureSoundSource(std::string server) : server_(std::move(server)) {}
    ~PulseCaptureSoundSource() override { stop(); }

    bool start(BufferHandler onBuffer, LostHandler onLost) override {
        stop();
        if (!pulse_) pulse_ = std::make_unique<PulseServer>(server_);  // the loop's thread only once asked for
        return pulse_->locked([&](pa_context* context) {
            const bool started = setUp(context, std::move(onBuffer));
            if (started) onLost_ = std::move(onLost);
            else tearDown();
            return started;
        });
    }

    // Nothing of the recording needs the server to answer.
    void stop() override {
        if (!pulse_) return;
        pulse_->withLock(false, [this](pa_context*) { tearDown(); });
    }

private:
    // With the loop's lock held.
    bool setUp(pa_context* context, BufferHandler onBuffer) {
        pa_sample_spec native{};
        pulse_->wait(pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", onSinkSpec, &native));
        const pa_sample_spec spec = recordingSpec(native);
        format_ = describe(spec);
        stream_ = pa_stream_new(context, "capture sound", &spec, nullptr);
        if (!stream_) return false;
        onBuffer_ = std::move(onBuffer);
        pa_stream_set_state_callback(stream_, onStreamState, this);
        pa_stream_set_read_callback(stream_, onReadable, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
        if (pa_stream_connect_record(stream_, kDefaultMonitor, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) return false;
        pulse_->waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
        gate_.start(pa_threaded_mainloop_get_api(pulse_->loop()), context, stream_, "@DEFAULT_SINK@");
        return true;
    }

    void tearDown() {
        gate_.stop();
        endRecording(stream_);
        onBuffer_ = nullptr;
        onLost_ = nullptr;
    }

    // On the loop's thread: wakes the start that waits for the stream, and
    // takes a recording that ended without a stop as lost.
    static void onStreamState(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseCaptureSoundSource*>(user);
        pa_threaded_mainloop_signal(self->pulse_->loop(), 0);
        if (stream != self->stream_ || !self->onLost_ || !recordingEnded(stream)) return;
        const LostHandler lost = std::move(self->onLost_);
        self->tearDown();
        lost();
    }

    static void onReadable(pa_stream* stream, size_t, void* user) { static_cast<PulseCaptureSoundSource*>(user)->drain(stream); }

    // On the loop's thread: every readable fragment in buffers of at most
    // kMaxCaptureSoundFrames. A hole in the recording is dropped.
    void drain(pa_stream* stream) {
        const size_t frameBytes = format_.bytesPerFrame;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            const auto* from = static_cast<const uint8_t*>(data);
            for (size_t frames = frameBytes ? bytes / frameBytes : 0; data && onBuffer_ && frames > 0;) {
                const size_t part = std::min(frames, kMaxCaptureSoundFrames);
                AudioSampleBuffer buffer{format_, static_cast<int64_t>(part), {Bytes(from, from + part * frameBytes)}};
                onBuffer_(buffer);
                from += part * frameBytes;
                frames -= part;
            }
            pa_stream_drop(stream);
        }
    }

    const std::string server_;
    std::unique_ptr<PulseServer> pulse_;  // made by the first start, used on the caller's queue
    pa_stream* stream_ = nullptr;     // guarded by the loop's lock
    PulsePlaybackGate gate_;          // guarded by the loop's lock
    BufferHandler onBuffer_;          // guarded by the loop's lock
    LostHandler onLost_;              // guarded by the loop's lock; set while recording
    AudioStreamDescription format_;   // guarded by the loop's lock
};

}  // namespace

std::shared_ptr<CaptureSoundSource> makePulseCaptureSoundSource(std::string server) {
    return std::make_shared<PulseCaptureSoundSource>(std::move(server));
}

}  // namespace tarnwick
