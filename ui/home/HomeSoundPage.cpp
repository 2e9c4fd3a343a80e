/*
 * Builds the sound page in two steps: make reduces the session, the device facts and the driver
 * state to plain values, and build turns those into texts and rows. The capture device decides
 * which session flag the play switch shows, and homeSoundSwitchWrite uses the same fact to decide
 * what a turn of it stores, so the two must change together. sameRows tells a change of volume
 * alone from one that alters the rows.
 */
#include "ui/home/HomeSoundPage.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/home/HomeDisplayPage.hpp"

namespace tarnwick {

bool homeSoundDriverNeedsInstall(AudioDriverInstallState state) {
    switch (state) {
        case AudioDriverInstallState::missing:
        case AudioDriverInstallState::older:
        case AudioDriverInstallState::unreadable: return true;
        case AudioDriverInstallState::current:
        case AudioDriverInstallState::newer: return false;
    }
    return false;
}

HomeSoundValues HomeSoundValues::make(const HomeSoundSession& session, const HomeSoundFacts& facts,
                                      AudioDriverInstallState driver, std::optional<bool> connected) {
    HomeSoundValues values;
    // With audioEnabled false and playSoundOnIMac true, the switch shows off while the capture
    // device is there and on without it.
    values.playSound = facts.captureDevice ? session.audioEnabled : session.playSoundOnIMac;
    values.volume = session.volume;
    values.soundAvailable = facts.captureDevice;
    // Comparing optionals makes a missing profile value plain false, with nothing to dereference.
    values.eitherKeyboard = session.profileAudioVolume == std::optional<int64_t>(1);
    values.soundOutputName = facts.outputName;
    // The window's word wins when given: connected == false reads as disconnected even while
    // isStreaming is true.
    values.disconnected = connected ? !*connected : !(session.isConnected || session.isStreaming);
    values.driverNeedsInstall = homeSoundDriverNeedsInstall(driver);
    return values;
}

HomeSoundSwitchWrite homeSoundSwitchWrite(bool captureDevice) {
    HomeSoundSwitchWrite write;
    write.storesPlaySoundOnIMac = !captureDevice;
    write.setsAudioEnabled = true;
    return write;
}

bool HomeSoundPageContent::sameRows(const HomeSoundPageContent& other) const {
    // Works on copies, leaving both contents as they were. The percent text derives from the
    // volume, so it is cleared too; otherwise a move from 0.5 to 0.6 would count as different
    // rows.
    HomeSoundPageContent a = *this, b = other;
    a.volume = b.volume = 0;
    a.percent.clear();
    b.percent.clear();
    return a == b;
}

HomeSoundPageContent HomeSoundPageContent::build(const HomeSoundValues& values, DisplaySenderLanguage language) {
    auto text = [language](const char* key) { return LocalizationStore::shared().text(key, language, {}); };
    HomeSoundPageContent content;
    content.playTitle = text("sender.v4.play_sound");
    content.playNote = text("sender.v4.play_sound_detail");
    content.playOn = values.playSound;
    if (values.disconnected) content.playFooter = text("sender.v4.apply_on_connect");
    if (values.driverNeedsInstall)
        content.install = InstallRow{text("sender.home.install_imac_sound"), text("sender.home.install_imac_sound_detail")};
    if (values.playSound) {
        Output output;
        output.header = text("sender.home.output");
        output.footer = text("sender.home.sound_footer");
        output.volumeTitle = text("sender.panel.volume");
        if (values.soundAvailable)
            output.volumeNote = text(values.eitherKeyboard ? "sender.home.volume_detail_either" : "sender.home.volume_detail");
        output.nameTitle = text("sender.home.sound_name");
        output.name = values.soundOutputName;
        content.output = std::move(output);
    }
    // Filled even when there is no output section.
    content.volume = values.volume;
    content.percent = homePercentText(values.volume);
    return content;
}

}  // namespace tarnwick
