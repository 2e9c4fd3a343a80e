/*
 * Runs the capture device and carries its cycles to the relay's handler. Each start or resume
 * builds a fresh run object that filters silence and packs samples on the capture thread, then
 * posts the block to the serial queue. Two flags hold the state: one says a start still holds the
 * device, the other that it records. A lost capture clears only the second, which is what lets it
 * be resumed under the same run number.
 */
#include "relays/AudioDeviceRelay.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/DispatchQueue.hpp"
#include "protocol/AudioCaptureMeter.hpp"
#include "platform/Log.hpp"
#include "relays/AudioCaptureDevice.hpp"

namespace tarnwick {

namespace {

constexpr size_t kMaxNameUTF16 = 128;

const Log& log() {
    static const Log instance("audio");
    return instance;
}

int16_t sixteenBit(float sample) {
    // Caught before the clamp, which would let not-a-number through to an integer cast with no
    // defined result.
    if (std::isnan(sample)) return 32767;
    const double scaled = std::round(static_cast<double>(sample) * 32767.0);  // half away from zero
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts the lead bytes of UTF-8 text and skips continuation bytes: a two-byte letter is one unit,
// a four-byte emoji two.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if (isContinuation(c)) continue;
        units += c >= 0xF0 ? 2 : 1;  // four-byte sequences need a surrogate pair
    }
    return units;
}

// Removes the continuation bytes and then their lead byte, so a multi-byte character is never cut
// in half.
void dropLastCharacter(std::string& text) {
    while (!text.empty() && isContinuation(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!text.empty()) text.pop_back();
}

std::string trimmed(const std::string& text) {
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t begin = 0, end = text.size();
    while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The search goes on after each marker in the template, so a name that itself contains the marker
// is inserted as it is and not expanded again.
std::string filledIn(const std::string& nameTemplate, const std::string& name) {
    static const std::string marker = "%{name}";
    std::string out;
    size_t from = 0;
    for (size_t at; (at = nameTemplate.find(marker, from)) != std::string::npos; from = at + marker.size())
        out += nameTemplate.substr(from, at - from) + name;
    return out + nameTemplate.substr(from);
}

// What one capture run hands from the capture thread to the relay's queue.
// Made afresh by every start, so a late cycle of an old run never reaches a
// newer run's handler or counts.
struct CaptureRun {
    bool float32 = true;
    int64_t silentBlocks = 0;  // touched only on the capture thread
    std::shared_ptr<DispatchQueue> queue;
    AudioDeviceRelay::AudioHandler onAudio;
    std::shared_ptr<AudioCaptureMeter> meter;

    void cycle(const float* samples, size_t frames) {
        // An empty or oversized cycle is dropped whole, before it is measured or counted.
        if (frames == 0 || frames > kMaxCaptureCycleFrames) return;
        const size_t count = frames * 2;
        // Measured ahead of the silence test, so silent cycles that are not sent still reach the
        // meter.
        if (meter) meter->record(samples, count);
        const bool silent = std::all_of(samples, samples + count, [](float s) { return s == 0.0f; });
        if (silent) {
            // The first silent cycle makes the count 1 and goes out; the second makes it 2 and
            // stops here.
            if (++silentBlocks > 1) return;
        } else {
            silentBlocks = 0;
        }
        if (!onAudio) return;
        // The block is packed while the capture list is built, still on the capture thread, so the
        // queued work holds its own bytes and never reads the device's sample buffer.
        queue->async([onAudio = onAudio, block = packSoundBlock(samples, count, float32), f32 = float32] {
            onAudio(block, f32);
        });
    }
};

}  // namespace

Bytes packSoundBlock(const float* samples, size_t count, bool float32) {
    if (float32) {
        Bytes out(count * sizeof(float));
        if (count > 0) std::memcpy(out.data(), samples, out.size());
        return out;
    }
    Bytes out(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<uint16_t>(sixteenBit(samples[i]));
        out[2 * i] = static_cast<uint8_t>(value & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return out;
}

std::optional<std::string> iMacOutputDisplayName(const std::string& iMacName, const std::string& nameTemplate) {
    std::string name = trimmed(iMacName);
    if (name.empty()) return std::nullopt;
    std::string result = filledIn(nameTemplate, name);
    // Only the name is shortened, never the template's own text. If the template adds 8 units, a
    // name of 130 plain letters makes 138 and loses 10 letters to fit. A template too long by
    // itself uses up the name and gives nothing.
    while (utf16Length(result) > kMaxNameUTF16 && !name.empty()) {
        dropLastCharacter(name);
        // Trimmed again because the cut may leave a space at the end of the name.
        name = trimmed(name);
        result = filledIn(nameTemplate, name);
    }
    if (name.empty()) return std::nullopt;
    return result;
}

AudioDeviceRelay::AudioDeviceRelay(std::shared_ptr<AudioCaptureDevice> device, std::shared_ptr<DispatchQueue> queue)
    : device_(std::move(device)), queue_(std::move(queue)) {}

AudioDeviceRelay::~AudioDeviceRelay() { stopRunning(); }

bool AudioDeviceRelay::captureDevicePresent() { return device_->present(); }

bool AudioDeviceRelay::start(bool float32) {
    stopRunning();
    if (!device_->present()) return false;
    float32_ = float32;
    // Counted up only for a new start, not for a resume, so a late loss notice from an earlier
    // start no longer matches.
    ++run_;
    return startDevice();
}

// Shared by start and resume. The handlers and the meter are copied into the run here, so setting
// them later has no effect on a capture already under way.
bool AudioDeviceRelay::startDevice() {
    auto run = std::make_shared<CaptureRun>();
    run->float32 = float32_;
    run->queue = queue_;
    run->onAudio = onAudio_;
    run->meter = captureMeter_;
    auto lost = [onLost = onLost_, number = run_] {
        if (onLost) onLost(number);
    };
    const AudioCaptureStart started =
        device_->start([run](const float* samples, size_t frames) { run->cycle(samples, frames); }, lost);
    // The flags stay as they were: after a failed start both are false, while after a failed
    // resume the capture still waits and can be tried again.
    if (!started.started) {
        log().error("Tarnwick: iMac sound relay could not start (step {}, status {})", started.failedStep, started.status);
        return false;
    }
    standing_ = running_ = true;
    log().info("Tarnwick: iMac sound relay on ({})", float32_ ? "32-bit float" : "16-bit");
    return true;
}

bool AudioDeviceRelay::lost(uint64_t run) {
    // A notice from an older start, or a second one for a capture already marked lost, is ignored.
    if (run != run_ || !running_) return false;
    running_ = false;
    log().error("Tarnwick: the sound server went away: the iMac hears nothing until it answers again");
    return true;
}

// Quietly while the sound server does not answer: it is asked again later.
bool AudioDeviceRelay::resume() {
    // With nothing waiting, the answer is true if a capture is recording and false if none was
    // started or it was stopped.
    if (!waitsToResume()) return running_;
    if (!device_->present()) return false;
    return startDevice();
}

void AudioDeviceRelay::stop() {
    stopRunning();
    // Blocks already queued carry their own copy of the handler, so clearing it here does not take
    // them back.
    onAudio_ = nullptr;
}

// A capture that was lost still holds the device's run: the stop ends it.
void AudioDeviceRelay::stopRunning() {
    if (!standing_) return;
    device_->stop();
    if (running_) log().info("Tarnwick: iMac sound relay off");
    standing_ = running_ = false;
}

bool AudioDeviceRelay::setReceiverVolumeControl(bool on) {
    const int flag = on ? 1 : 0;
    if (!device_->present()) {
        log().error("[audio] setReceiverVolumeControl({}): capture device not found", flag);
        return false;
    }
    // Empty means the device has no such control, false that it refused; the two are logged apart
    // but both give false.
    const std::optional<bool> set = device_->setRemoteVolume(on);
    if (!set) {
        log().error("[audio] setReceiverVolumeControl({}): property 0x74626176 not found on capture device", flag);
        return false;
    }
    if (!*set) {
        log().error("[audio] setReceiverVolumeControl({}): AudioObjectSetPropertyData failed status={}", flag, -1);
        return false;
    }
    return true;
}

bool AudioDeviceRelay::hasReceiverVolumeControl() { return device_->present() && device_->hasRemoteVolume(); }

bool AudioDeviceRelay::setIMacOutputName(const std::string& name) {
    if (!device_->present()) return false;
    if (!device_->setOutputName(name)) {
        log().error("[audio] setOutputName: AudioObjectSetPropertyData failed status={}", -1);
        return false;
    }
    return true;
}

}  // namespace tarnwick
