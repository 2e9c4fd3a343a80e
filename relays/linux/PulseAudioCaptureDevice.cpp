// The driver's two devices on the sound server: the iMac output is a null
// sink "TarnwickAudio_iMac" (described with the last output name) and the
// capture device a source "TarnwickAudio_Capture" over the sink's monitor,
// recorded at 48 kHz stereo float in fragments of about 10 ms while something
// plays to the iMac output (the recording rests while nothing does). Both exist
// while a start holds; stop removes the modules this object loaded, and a
// start first removes any that a run of this copy's data folder left behind
// (it ended without its stop, or lost its server). Both carry the data
// folder's mark: another home's copy's are never touched, and while its iMac
// output stands this copy does not make its own. Neither is ever the
// desktop's default input: the capture source ranks below every other input,
// and the default-input guard puts the input from before back when the server
// makes one of ours the default. With a restore record, what a crash would
// leave is written down before the modules are loaded.
//
// A server that goes away ends the recording: what was made on that
// connection is let go on the loop's thread at once (nothing of it is asked of
// the server again) and the loss is told. The next start makes the devices on
// the server that answers then, with the person's defaults read at the run's
// first start. Every call takes the loop's lock; the stream's reads run on the
// loop's thread under that lock.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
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
        : pulse_(std::move(server)),
          record_(std::move(record)),
          mark_(HomePaths::dataFolderMark()),
          scratch_(2 * kMaxCaptureCycleFrames) {}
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

    AudioCaptureStart start(CycleHandler onCycle, LostHandler onLost) override {
        std::string description;
        {
            std::lock_guard lock(mutex_);
            description = quotableName(outputName_.empty() ? std::string(kIMacOutputUID) : outputName_);
        }
        AudioCaptureStart result{false, 0, PA_ERR_CONNECTIONREFUSED};
        pulse_.withLock(true, [&](pa_context* context) {
            // A start begins a run afresh; after a loss it goes on with the same one.
            if (!lost_) endRun(context);
            if (!context) return;
            PulseIMacModules::removeOurs(pulse_, context, mark_);
            result = setUp(context, description, std::move(onCycle), std::move(onLost));
            if (result.started) {
                lost_ = false;
                return;
            }
            // What this start made goes again; a run that went on after a loss stays for the next start.
            release();
            PulseIMacModules::removeOurs(pulse_, context, mark_, loaded_);
            loaded_.clear();
            if (lost_) return;
            if (run_ && record_) record_->outputRemoved();
            forgetRun();
        });
        return result;
    }

    void stop() override {
        bool idle = false;
        pulse_.withLock(false, [&](pa_context*) { idle = !run_ && !stream_ && loaded_.empty(); });
        if (idle) return;  // never started (a check of the device): nothing to connect for
        pulse_.withLock(true, [this](pa_context* context) { endRun(context); });
    }

private:
    // With the loop's lock held. The person's defaults are the run's: read at
    // its first start, kept when the devices are made again after a loss.
    AudioCaptureStart setUp(pa_context* context, const std::string& description, CycleHandler onCycle,
                            LostHandler onLost) {
        if (PulseIMacModules::outputOwner(pulse_, context, mark_) == PulseIMacModules::OutputOwner::another) {
            Log("audio").error("[audio] the sound server's iMac output {} is another Tarnwick's (a copy under another "
                               "home): this copy leaves it alone and makes none of its own",
                               kIMacOutputUID);
            return {false, 1, PA_ERR_EXIST};
        }
        if (!run_) {
            run_.emplace();
            readPulseDefaults(pulse_, context, *run_);
        }
        // Written down before the server changes: a crash from here on is put back.
        if (record_) {
            const char* server = pa_context_get_server(context);
            record_->outputMaking(server ? server : "", run_->output, run_->input);
        }
        if (!loadModule(context, "module-null-sink", PulseIMacModules::sinkArguments(mark_, description)))
            return {false, 1, pa_context_errno(context)};
        if (!loadModule(context, "module-remap-source", PulseIMacModules::sourceArguments(mark_)))
            return {false, 2, pa_context_errno(context)};

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
        stream_ = pa_stream_new(context, "iMac sound relay", &spec, nullptr);
        if (!stream_) return {false, 3, pa_context_errno(context)};
        onCycle_ = std::move(onCycle);
        pa_stream_set_state_callback(stream_, onStreamState, this);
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
        inputGuard_.start(context, run_->input.value_or(""));
        onLost_ = std::move(onLost);
        return {true, 0, 0};
    }

    // With the loop's lock held: nothing records any more.
    void release() {
        gate_.stop();
        inputGuard_.stop();
        endRecording(stream_);
        onCycle_ = nullptr;
        onLost_ = nullptr;
    }

    // With the loop's lock held: the run ends and what it made goes (on
    // `context`, the server that answers now; none: nothing can be asked of
    // it, and the record stays for a later put-back). After a loss the
    // indexes loaded belong to a server that went: every module of this
    // folder's mark goes.
    void endRun(pa_context* context) {
        release();
        if (context) {
            if (lost_) PulseIMacModules::removeOurs(pulse_, context, mark_);
            else if (!loaded_.empty()) PulseIMacModules::removeOurs(pulse_, context, mark_, loaded_);
            if (run_ && record_) record_->outputRemoved();
        }
        loaded_.clear();
        forgetRun();
    }

    void forgetRun() {
        run_.reset();
        lost_ = false;
    }

    bool loadModule(pa_context* context, const char* name, const std::string& arguments) {
        uint32_t index = PA_INVALID_INDEX;
        const bool loaded = pulse_.wait(pa_context_load_module(context, name, arguments.c_str(), onIndex, &index)) &&
                            index != PA_INVALID_INDEX;
        if (loaded) loaded_.push_back(index);
        return loaded;
    }

    // On the loop's thread: wakes the start that waits for the stream, and
    // takes a recording that ended without a stop as lost.
    static void onStreamState(pa_stream* stream, void* user) {
        auto* self = static_cast<PulseAudioCaptureDevice*>(user);
        pa_threaded_mainloop_signal(self->pulse_.loop(), 0);
        if (stream == self->stream_ && self->onLost_ && recordingEnded(stream)) self->recordingLost();
    }

    void recordingLost() {
        const LostHandler lost = std::move(onLost_);
        release();
        lost_ = true;
        Log("audio").notice("[audio] the iMac sound relay's recording ended: the sound server or its devices went away");
        lost();
    }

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
    const std::string mark_;  // this copy's data folder's
    std::mutex mutex_;
    std::string outputName_;             // guarded by mutex_
    pa_stream* stream_ = nullptr;        // guarded by the loop's lock
    PulsePlaybackGate gate_;             // guarded by the loop's lock
    PulseDefaultInputGuard inputGuard_;  // guarded by the loop's lock
    CycleHandler onCycle_;               // guarded by the loop's lock
    LostHandler onLost_;                 // guarded by the loop's lock; set while recording
    std::vector<uint32_t> loaded_;       // guarded by the loop's lock: the modules this object loaded
    std::optional<PulseDefaults> run_;   // guarded by the loop's lock: the person's defaults while a run stands
    bool lost_ = false;                  // guarded by the loop's lock: the run's recording ended without a stop
    std::vector<float> scratch_;         // used on the loop's thread only
};

}  // namespace

std::shared_ptr<AudioCaptureDevice> makePulseAudioCaptureDevice(std::string server,
                                                                std::shared_ptr<SoundRestoreRecord> record) {
    return std::make_shared<PulseAudioCaptureDevice>(std::move(server), std::move(record));
}

}  // namespace tarnwick
