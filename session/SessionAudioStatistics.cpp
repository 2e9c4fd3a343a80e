// The session's sound diagnostics: each relayed block sent to the iMac (held
// back while a watch episode's fresh capture fences the sound), the levels
// of what was captured and sent, one statistics line every 10 s while
// streaming, and a line whenever this machine's default output changes.

#include <fmt/core.h>

#include <cmath>
#include <limits>

#include "platform/DispatchQueue.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

constexpr double kAudioInterval = 10.0;
constexpr double kSampleRate = 48000.0;

std::string describe(const std::optional<AudioOutputDevice>& output) {
    return output ? output->logDescription() : "unknown";
}

}  // namespace

// Peak and RMS describe the sent sound, the silence the captured sound, and the invalid figure
// adds both meters. 24000 silent frames print as 0.500 s.
std::string audioIntervalLine(double seconds, bool usingAudioDevice, const std::optional<AudioOutputDevice>& output,
                              const AudioLevels& captured, const AudioLevels& sent) {
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    const double peak = sent.peak > 0 ? 20.0 * std::log10(sent.peak) : minusInfinity;
    // The mean is taken over two samples a frame, and power takes a factor of 10 where the peak's
    // amplitude takes 20. With 480 frames whose 960 samples are all 0.5, the sum of squares is
    // 240, the mean 0.25, and both figures come out at -6.02. No sound gives minus infinity
    // without taking the logarithm of zero.
    const double rms = sent.sumSquares > 0 && sent.frames > 0
                           ? 10.0 * std::log10(sent.sumSquares / (static_cast<double>(sent.frames) * 2.0))
                           : minusInfinity;
    return fmt::format(
        "[audio] interval_s={:.3f} source={} output={{{}}} captured={} sent={} peak_dbfs={:.2f} rms_dbfs={:.2f} "
        "silence_s={:.3f} invalid={}",
        seconds, usingAudioDevice ? "driver" : "sck", describe(output), captured.frames, sent.frames, peak, rms,
        static_cast<double>(captured.silentFrames) / kSampleRate, captured.invalidSamples + sent.invalidSamples);
}

void SessionServices::sendSoundBlock(const Bytes& block, bool isFloat32) {
    // A fenced block returns before the meter, so the sent figures cover just the blocks passed on
    // for sending.
    if (session_.watch.watchAudioFence) return;
    if (session_.sound.audioDiagnosticsEnabled) session_.sound.audioSentMeter->add(block, isFloat32);
    session_.sendControl(
        makeMonitorPacket(isFloat32 ? MonitorPacketType::audioFrameF32 : MonitorPacketType::audioFrame, block));
}

void SessionServices::resetAudioStats() {
    auto& sound = session_.sound;
    // A set `audioLogAt` means the statistics already run, so a repeated call leaves the current
    // interval and the watch alone.
    if (!sound.audioDiagnosticsEnabled || !sound.audioEnabled.get() || sound.audioLogAt) return;
    sound.audioCaptureMeter->reset();
    sound.audioSentMeter->reset();
    sound.audioLogAt = session_.host().mainQueue->now();
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    sound_.readDefaultOutput([weak](const std::optional<AudioOutputDevice>& output) {
        auto session = weak.lock();
        // This first reading is the baseline and is stored without a log line. An answer that
        // arrives after the statistics stopped finds `audioLogAt` empty and is dropped, and the
        // weak pointer keeps a pending read from holding the session alive.
        if (session && session->sound.audioLogAt) session->sound.audioDefaultOutput = output;
    });
    sound_.watchDefaultOutput([weak](const std::optional<AudioOutputDevice>& output) {
        auto session = weak.lock();
        if (session && session->services && session->sound.audioLogAt) session->services->logDefaultOutputChange(output);
    });
}

void SessionServices::logAudioInterval() {
    auto& sound = session_.sound;
    if (!sound.audioLogAt || !sound.audioEnabled.get()) return;
    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    // The output is read again on each call, before the interval check, so a change can be logged
    // between two statistics lines.
    sound_.readDefaultOutput([weak](const std::optional<AudioOutputDevice>& output) {
        auto session = weak.lock();
        if (session && session->services && session->sound.audioLogAt) session->services->logDefaultOutputChange(output);
    });
    const double now = session_.host().mainQueue->now();
    if (now - *sound.audioLogAt < kAudioInterval) return;
    const AudioLevels captured = sound.audioCaptureMeter->take();
    const AudioLevels sent = sound.audioSentMeter->take();
    audioLog().info("{}", audioIntervalLine(now - *sound.audioLogAt, sound.usingAudioDevice, sound.audioDefaultOutput,
                                            captured, sent));
    // The next interval runs from the actual time, not from a fixed grid: started at 100 s and
    // called at 112 s, it reports 12 s, and the next line is due from 122 s.
    sound.audioLogAt = now;
}

void SessionServices::logDefaultOutputChange(const std::optional<AudioOutputDevice>& output) {
    auto& sound = session_.sound;
    // The watch and the repeated reads both end here, and this comparison keeps one change from
    // being logged twice. An unknown output takes part as a value, so going from unknown to a
    // known device is logged.
    if (output == sound.audioDefaultOutput) return;
    audioLog().info("[audio] default_output from={{{}}} to={{{}}}", describe(sound.audioDefaultOutput), describe(output));
    sound.audioDefaultOutput = output;
}

void SessionServices::stopAudioStatistics() {
    sound_.stopWatchingDefaultOutput();
    // Clearing the time makes late callbacks drop their result and lets `resetAudioStats` start
    // again.
    session_.sound.audioLogAt.reset();
    session_.sound.audioDefaultOutput.reset();
}

}  // namespace tarnwick
