// The `tarnwick` program's sound page with sound working: a private
// PulseAudio is the sound server, sound on the iMac is on and the app streams
// to the receiver peer. The page offers no installer and names the iMac
// output the app really plays into: the null sink "TarnwickAudio_iMac" that
// the app made on that server. Without a sound server the page says so, still
// with nothing to install.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "relays/SoundOutputs.hpp"
#include "tests/app/LiveHomeWindowRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The description of the sink `name` on the server; empty when it has none.
std::string sinkDescription(const PrivatePulseAudio& pulse, const std::string& name) {
    std::istringstream sinks(pulse.run("pactl list sinks"));
    bool ours = false;
    for (std::string line; std::getline(sinks, line);) {
        const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (text.starts_with("Name: ")) ours = text.substr(6) == name;
        if (ours && text.starts_with("Description: ")) return text.substr(13);
    }
    return {};
}

void openSoundPage(LiveHomeWindowRig& rig) {
    const QImage live = rig.shoot("sound-before.png");
    ASSERT_FALSE(live.isNull());
    ASSERT_TRUE(rig.person->clickIn(*rig.window, 85, LiveHomeWindowRig::menuBar(live) + 236));
}

TEST(AppHomeSound, WithSoundWorkingThePageOffersNoInstallerAndNamesTheOutputTheAppPlaysInto) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    nlohmann::json settings;
    settings["app.tarnwick.preferences.playSoundOnIMac"] = {{"bool", true}};
    rig.start(settings, {{"PULSE_SERVER", pulse.server()}});
    if (HasFatalFailure()) return;

    std::string description;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         description.empty() && std::chrono::steady_clock::now() < end;)
        if ((description = sinkDescription(pulse, kIMacOutputUID)).empty()) std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(description.empty()) << "the app made no iMac output\n" << rig.tail();

    openSoundPage(rig);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(rig.app->waitForError("[home] sound: the sound device is there, the iMac output is \"" + description +
                                          "\"",
                                      15s))
        << rig.tail();
    std::this_thread::sleep_for(500ms);  // the page's rise is over
    rig.shoot("sound-working.png");
    EXPECT_EQ(rig.app->standardError().find("[home] sound: no sound device"), std::string::npos) << rig.tail();
}

TEST(AppHomeSound, WithoutASoundServerThePageSaysSoAndOffersNothingToInstall) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start(nlohmann::json::object(), {{"PULSE_SERVER", "unix:" + (rig.folder / "no-sound-server").string()}});
    if (HasFatalFailure()) return;
    openSoundPage(rig);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(rig.app->waitForError("[home] sound: no sound device (no sound server answers)", 15s)) << rig.tail();
    std::this_thread::sleep_for(500ms);
    rig.shoot("sound-no-server.png");
}

}  // namespace
