#pragma once
// A tone for the sound tests: one second of 440 Hz at half level, 48 kHz
// stereo 32-bit float, as a raw file that pacat plays; and whether a block of
// such floats is all silence.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick::testing {

inline std::filesystem::path writeToneFile(const std::filesystem::path& folder) {
    std::vector<float> samples(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    const auto path = folder / "tone.raw";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return path;
}

// The pacat command that plays the tone file to `device` (empty: the default output).
inline std::string playToneCommand(const std::string& server, const std::filesystem::path& tone,
                                   const std::string& device = {}) {
    return "PULSE_SERVER=" + server + " pacat --playback --raw --format=float32le --rate=48000 --channels=2 " +
           (device.empty() ? std::string() : "--device=" + device + " ") + tone.string();
}

inline bool isSilentFloatBlock(const Bytes& block) {
    for (size_t at = 0; at + 4 <= block.size(); at += 4) {
        float sample;
        std::memcpy(&sample, block.data() + at, 4);
        if (sample != 0.0f) return false;
    }
    return true;
}

}  // namespace tarnwick::testing
