// The driver's two devices on the sound server: the iMac output is a null
// sink "TarnwickAudio_iMac" (described with the last output name) and the
// capture device a source "TarnwickAudio_Capture" over the sink's monitor,
// recorded at 48 kHz stereo float in fragments of about 10 ms while something
// plays to the iMac output (the recording rests while nothing does). Both exist
// while a start holds; stop removes them, and a start first removes any left
// behind by a run that ended without its stop. Neither is ever the desktop's
// default input: the capture source ranks below every other input, and the
// default-input guard puts the input from before back when the server makes
// one of ours the default. With a restore record, what a crash would leave
// is written down before the modules are loaded. Every call takes the loop's lock; the stream's
// reads run on the loop's thread under that lock.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SoundRestoreRecord.hpp"
#include "relays/linux/PulseDefaultInputGuard.hpp"
#include "relays/linux/PulseIMacModules.hpp"
#include "relays/linux/PulsePlaybackGate.hpp"
#include "relays/linux/PulseServer.hpp"

namespace tarnwick {

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kFrameBytes = 2 * sizeof(float);
constexpr uint32_t kFragmentBytes = kRate / 100 * kFrameBytes;  // 10 ms

// The output's name travels inside two levels of quoting of the server's
// argument syntax: quotes, backslashes and control characters are left out
// so that a name can never add arguments of its own.
std::string quotableName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7F && c != '"' && c != '\'' && c != '\\') out += static_cast<char>(c);
    return out.empty() ? "iMac" : out;
}

void onIndex(pa_context*, uint32_t index, void* user) { *static_cast<uint32_t*>(user) = index; }

class PulseAudioCaptureDevice final : public AudioCaptureDevice {
public:
    PulseAudioCaptureDevice(std::string server, std::shared_ptr<SoundRestoreRecord> record)
        : pulse_(std::move(server)), record_(std::move(record)), scratch_(2 * kMaxCaptureCycleFrames) {}
    ~PulseAudioCaptureDevice() override { stop(); }

    bool present() override {
        return pulse_.locked([](pa_context*) { return true; });
    }

    bool setOutputName(const std::string& name) override {
        std::lock_guard lock(mutex_);
        outputName_ = name;
        return true;
    }

    // The server has nothing that keeps a monitor's recording ahead of the
    // sink's volume.
    bool hasRemoteVolume() override { return false; }
    std::optional<bool> setRemoteVolume(bool) override { return std::nullopt; }

    AudioCaptureStart start(CycleHandler onCycle) override {
        stop();
        std::string description;
        {
            std::lock_guard lock(mutex_);
            description = quotableName(outputName_.empty() ? std::string(kIMacOutputUID) : outputName_);
        }
        AudioCaptureStart result{false, 0, PA_ERR_CONNECTIONREFUSED};
        pulse_.locked([&](pa_context* context) {
            PulseIMacModules::removeOurs(pulse_, context);
            result = setUp(context, description, std::move(onCycle));
            if (!result.started) tearDown(context);
            return result.started;
        });
        return result;
    }

    void stop() override {
        pulse_.locked([this](pa_context* context) {
            tearDown(context);
            return true;
        });
    }

private:
    // With the loop's lock held.
    AudioCaptureStart setUp(pa_context* context, const std::string& description, CycleHandler onCycle) {
        PulseDefaults before;
        readPulseDefaults(pulse_, context, before);
        // Written down before the server changes: a crash from here on is put back.
        if (record_) {
            const char* server = pa_context_get_server(context);
            record_->outputMaking(server ? server : "", before.output, before.input);
        }
        const std::string sinkArguments =
            PulseIMacModules::kSinkArguments + " channel_map=front-left,front-right sink_properties='device.description=\"" + description + "\"'";
        if (!loadModule(context, "module-null-sink", sinkArguments)) return {false, 1, pa_context_errno(context)};
        // A session manager that ranks inputs (PipeWire's) ranks the capture below every other input.
        const std::string sourceArguments = PulseIMacModules::kSourceArguments + " source_properties='device.description=" +
                                            kCaptureDeviceUID + " priority.session=-1'";
        if (!loadModule(context, "module-remap-source", sourceArguments)) return {false, 2, pa_context_errno(context)};

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
        stream_ = pa_stream_new(context, "iMac sound relay", &spec, nullptr);
        if (!stream_) return {false, 3, pa_context_errno(context)};
        onCycle_ = std::move(onCycle);
        pa_stream_set_state_callback(stream_, onStreamState, pulse_.loop());
        pa_stream_set_read_callback(stream_, onReadable, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.fragsize = kFragmentBytes;
        // The recording stays on the capture source whatever becomes the default input.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, kCaptureDeviceUID, &attributes, flags) < 0)
            return {false, 4, pa_context_errno(context)};
        pulse_.waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return {false, 5, pa_context_errno(context)};
        gate_.start(pa_threaded_mainloop_get_api(pulse_.loop()), context, stream_, kIMacOutputUID,
                    [this](pa_subscription_event_type_t type) { inputGuard_.heard(type); });
        inputGuard_.start(context, before.input.value_or(""));
        return {true, 0, 0};
    }

    void tearDown(pa_context* context) {
        gate_.stop();
        inputGuard_.stop();
        endRecording(stream_);
        onCycle_ = nullptr;
        PulseIMacModules::removeOurs(pulse_, context);
        if (record_) record_->outputRemoved();
    }

    bool loadModule(pa_context* context, const char* name, const std::string& arguments) {
        uint32_t index = PA_INVALID_INDEX;
        return pulse_.wait(pa_context_load_module(context, name, arguments.c_str(), onIndex, &index)) &&
               index != PA_INVALID_INDEX;
    }

    static void onStreamState(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    static void onReadable(pa_stream* stream, size_t, void* user) { static_cast<PulseAudioCaptureDevice*>(user)->drain(stream); }

    // On the loop's thread: hands every readable fragment on in cycles of at
    // most kMaxCaptureCycleFrames. A hole in the recording is dropped.
    void drain(pa_stream* stream) {
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            if (data && onCycle_) deliver(static_cast<const uint8_t*>(data), bytes / kFrameBytes);
            pa_stream_drop(stream);
        }
    }

    void deliver(const uint8_t* data, size_t frames) {
        while (frames > 0) {
            const size_t cycle = std::min(frames, kMaxCaptureCycleFrames);
            std::memcpy(scratch_.data(), data, cycle * kFrameBytes);
            onCycle_(scratch_.data(), cycle);
            data += cycle * kFrameBytes;
            frames -= cycle;
        }
    }

    PulseServer pulse_;
    const std::shared_ptr<SoundRestoreRecord> record_;
    std::mutex mutex_;
    std::string outputName_;           // guarded by mutex_
    pa_stream* stream_ = nullptr;      // guarded by the loop's lock
    PulsePlaybackGate gate_;           // guarded by the loop's lock
    PulseDefaultInputGuard inputGuard_;  // guarded by the loop's lock
    CycleHandler onCycle_;             // guarded by the loop's lock
    std::vector<float> scratch_;       // used on the loop's thread only
};

}  // namespace

std::shared_ptr<AudioCaptureDevice> makePulseAudioCaptureDevice(std::string server,
                                                                std::shared_ptr<SoundRestoreRecord> record) {
    return std::make_shared<PulseAudioCaptureDevice>(std::move(server), std::move(record));
}

}  // namespace tarnwick
