#pragma once
// The sound page of the home window as a plain model: the page's values from
// the session, the sound facts the app has read (the driver's capture device,
// the iMac output's name) and the installed driver's state; the texts and
// rows of those values in one language; and what turning the play switch
// writes. Pure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "relays/AudioDriverCheck.hpp"

namespace tarnwick {

// What the app last read of the audio driver's devices: whether the capture
// device is there and the name the iMac output shows (none: no output or no name).
struct HomeSoundFacts {
    bool captureDevice = false;
    std::optional<std::string> outputName;
    bool operator==(const HomeSoundFacts&) const = default;
};

// The session's sound as the page reads it.
struct HomeSoundSession {
    bool playSoundOnIMac = false;
    bool audioEnabled = false;
    double volume = 0.5;
    bool isConnected = false;
    bool isStreaming = false;
    // The receiver profile's audio volume; none without a profile or the value.
    std::optional<int64_t> profileAudioVolume;
};

// The sound device row shows while the device is missing, older or
// unreadable: on Linux, while no sound server answers.
bool homeSoundDriverNeedsInstall(AudioDriverInstallState state);

struct HomeSoundValues {
    bool playSound = false;
    double volume = 0.5;
    bool soundAvailable = false;
    bool eitherKeyboard = false;
    std::optional<std::string> soundOutputName;
    bool disconnected = true;
    bool driverNeedsInstall = false;

    // `connected`: the window's word on the session, when it has one.
    static HomeSoundValues make(const HomeSoundSession& session, const HomeSoundFacts& facts,
                                AudioDriverInstallState driver, std::optional<bool> connected);
};

// What the play switch stores: with the capture device the session's sound
// alone; without it the person's choice to play on the iMac first, then the sound.
struct HomeSoundSwitchWrite {
    bool storesPlaySoundOnIMac = false;
    bool setsAudioEnabled = true;
};
HomeSoundSwitchWrite homeSoundSwitchWrite(bool captureDevice);

struct HomeSoundPageContent {
    // Says that sound cannot reach the iMac and why; there is nothing of
    // ours to install, so it has no button.
    struct InstallRow {
        std::string title, note;
        bool operator==(const InstallRow&) const = default;
    };
    struct Output {
        std::string header, footer, volumeTitle;
        std::optional<std::string> volumeNote;
        std::string nameTitle;
        std::optional<std::string> name;  // none: no name row
        bool operator==(const Output&) const = default;
    };

    std::string playTitle, playNote;
    bool playOn = false;
    std::optional<std::string> playFooter;
    std::optional<InstallRow> install;
    std::optional<Output> output;  // only while sound plays on the iMac
    double volume = 0.5;
    std::string percent;
    bool operator==(const HomeSoundPageContent&) const = default;
    // The same rows and texts, whatever the volume.
    bool sameRows(const HomeSoundPageContent& other) const;

    static HomeSoundPageContent build(const HomeSoundValues& values, DisplaySenderLanguage language);
};

// What the sound page reads and does through the app.
struct HomeSoundPageFeed {
    std::function<HomeSoundValues()> values;
    std::function<DisplaySenderLanguage()> language;
    std::function<void(bool on)> setPlaySound;
    std::function<void(double level)> setVolume;
    // Reads the sound facts and the driver again (away from the page); a change is watched.
    std::function<void()> refresh;
    // The returned object ends the watch when dropped.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
};

}  // namespace tarnwick
