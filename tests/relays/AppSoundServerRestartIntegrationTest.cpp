// The `tarnwick` program relays this computer's sound to the iMac while the
// sound server goes away mid-session and comes back: on a person's desktop (a
// private Xvfb with a window manager, a private session bus, the receiver peer
// in a network of the test's own), with "Play sound on the iMac" on, a tone
// played to the default output reaches the receiver; the sound server is then
// killed and started again (PulseAudio), or ended and started again with its
// session manager (PipeWire with WirePlumber), without systemd. The app says
// the server went away, makes the iMac output again once it answers and makes
// it the default output again, and a tone played to the default output reaches
// the receiver once more. `tarnwick --disconnect` then ends the session: the
// iMac output goes, and the person's speakers and their monitor are the
// default output and input as before the restart. The app quits with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol/MonitorPacket.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/AppSoundRelayRig.hpp"
#include "tests/relays/DesktopSoundServer.hpp"
#include "tests/relays/SoundTone.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {
namespace serverRestart {

class AppSoundServerRestart : public ::testing::TestWithParam<SoundServer>, protected AppSoundRelayRig {
protected:
    void SetUp() override {
        sound = std::make_unique<DesktopSoundServer>(GetParam(), true);
        if (!sound->failure().empty()) GTEST_SKIP() << sound->failure();
        onDesktop = true;
        if (auto why = startApp(sound->server()); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (app) app->terminate();
    }
    // A tone played to the default output, as any program of this computer plays.
    void playTone() const {
        commandOutput(playToneCommand(sound->server(), writeToneFile(folder.path())) + " 2>&1");
    }
    bool iMacOutputIsTheDefault() const {
        return sound->until("get-default-sink", [](const std::string& out) { return out == kIMacOutputUID; }, 15s);
    }

    std::unique_ptr<DesktopSoundServer> sound;
};

TEST_P(AppSoundServerRestart, TheIMacHearsThisComputerAgainAndTheSessionEndsAndQuitsCleanly) {
    ASSERT_TRUE(iMacOutputIsTheDefault()) << tailOf(app->standardError(), 4000);
    playTone();
    ASSERT_TRUE(peer->waitUntil([&] { return heardBlocks(*peer) > 20; }, 10s)) << "the tone did not reach the iMac";

    ASSERT_EQ(sound->restart(), "");
    EXPECT_TRUE(app->waitForError("Tarnwick: the sound server went away", 15s)) << tailOf(app->standardError(), 4000);
    ASSERT_TRUE(app->waitForError("Tarnwick: the sound server answers again: the iMac hears this computer again", 20s))
        << tailOf(app->standardError(), 4000);
    ASSERT_TRUE(iMacOutputIsTheDefault()) << sound->pactl("list short sinks") << "\n" << tailOf(app->standardError(), 4000);
    const size_t before = heardBlocks(*peer);
    playTone();
    EXPECT_TRUE(peer->waitUntil([&] { return heardBlocks(*peer) > before + 20; }, 10s))
        << "the iMac hears nothing after the restart\n" << tailOf(app->standardError(), 4000);

    // The person ends the session from a terminal: the iMac output goes and their speakers are back.
    auto typed = appEnvironment(sound->server());
    typed["TK_LOG_STDERR"] = "0";  // the terminal as the person sees it
    AppProcess disconnect(folder.path(), {"--disconnect"}, typed);
    EXPECT_EQ(disconnect.waitForExit(20s), 0) << disconnect.standardError();
    EXPECT_EQ(disconnect.standardError().rfind("tarnwick: handed to the running Tarnwick (pid " +
                                                   std::to_string(app->pid()) + "): the disconnect command",
                                               0),
              0u)
        << disconnect.standardError();
    EXPECT_TRUE(app->waitForError("Tarnwick: iMac sound relay off", 15s)) << tailOf(app->standardError(), 4000);
    EXPECT_TRUE(sound->until("list short sinks", [](const std::string& out) {
        return out.find(kIMacOutputUID) == std::string::npos;
    })) << sound->pactl("list short sinks");
    EXPECT_TRUE(sound->until("get-default-sink", [](const std::string& out) { return out == "Speakers"; }))
        << sound->pactl("get-default-sink");
    EXPECT_TRUE(sound->until("get-default-source", [](const std::string& out) { return out == "Speakers.monitor"; }))
        << sound->pactl("get-default-source");

    app->terminate();
    EXPECT_EQ(app->waitForExit(15s), 0) << tailOf(app->standardError(), 6000);
    const std::string log = app->standardError();
    for (const char* crash : {"Assertion", "AddressSanitizer", "runtime error"})
        EXPECT_EQ(log.find(crash), std::string::npos) << tailOf(log, 6000);
}

INSTANTIATE_TEST_SUITE_P(Servers, AppSoundServerRestart, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const auto& info) { return soundServerName(info.param); });

}  // namespace serverRestart
}  // namespace
