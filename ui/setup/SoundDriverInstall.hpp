#pragma once
// The sound driver's set-up: the driver bundle ("TarnwickAudio.driver", its
// library and its information file) that ships beside the app's executable is
// copied into "audio-driver" of the data folder, where the driver check reads
// it. Nothing is downloaded and nothing is run.
//
// The copy is made under a staging name and renamed into place, then checked:
// the information file must carry the version this build expects and every
// file must hash as its source did. Last the sound server must answer. Any
// failure puts back what was there before and leaves no new file behind.
// `install` blocks (file copies, the sound server's answer): callers run it
// off the main queue. It never throws.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

struct SoundDriverInstall {
    static constexpr const char* bundleName = "TarnwickAudio.driver";
    static constexpr double serverSeconds = 5.0;
    static constexpr double totalSeconds = 30.0;

    // The driver bundle as it ships: beside the running executable.
    std::filesystem::path source;
    // "audio-driver" of the data folder.
    std::filesystem::path destinationFolder;
    // The driver version this build expects; without one nothing is installed.
    std::optional<std::string> expectedVersion;
    // Whether the sound server answers; asked last.
    std::function<bool()> soundServerAnswers;
    // Seconds on a steady clock; the limits above are measured with it.
    std::function<double()> now;

    // The driver bundle beside `executable`.
    static std::filesystem::path besideExecutable(const std::filesystem::path& executable);

    // Nothing on success, else the reason it failed.
    std::optional<std::string> install() const;
    // As install, logging a failure with its reason; true on success.
    bool run() const;
};

}  // namespace tarnwick
