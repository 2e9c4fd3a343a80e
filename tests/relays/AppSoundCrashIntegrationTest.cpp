// The `tarnwick` program ended without its clean-up while sound plays on the
// iMac leaves the person's sound where it was: the app is killed (SIGKILL)
// with the iMac output as the default output, and within a few seconds the
// iMac output is gone, the person's speakers and their monitor are the
// default output and input again, and the sound server remembers the
// speakers, not the iMac output, as the person's choice. On PulseAudio
// (remembering its defaults) the app's watcher puts it back; on PipeWire the
// watcher is killed first and the next start does. The next session, with
// "Play sound on the iMac" off, never makes the iMac output nor changes the
// default output while its relay stands.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "relays/SoundOutputs.hpp"
#include "tests/relays/AppSoundRelayRig.hpp"
#include "tests/relays/DesktopSoundServer.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Looks until `ready` holds; false once `limit` has passed.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
    for (const auto end = std::chrono::steady_clock::now() + limit; !ready();) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The app's watcher copy: its child started with "--display-watchdog".
std::optional<pid_t> watcherOf(pid_t app) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != app) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (arguments.find("--display-watchdog") != std::string::npos) return pid_t(std::stoi(name));
    }
    return std::nullopt;
}

class AppSoundCrash : public ::testing::TestWithParam<SoundServer>, protected AppSoundRelayRig {
protected:
    void SetUp() override {
        sound = std::make_unique<DesktopSoundServer>(GetParam(), true);
        if (!sound->failure().empty()) GTEST_SKIP() << sound->failure();
        if (auto why = startDesk(); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (app) app->terminate();
    }
    // The person's speakers are the default output and their monitor the default input.
    bool speakersAreTheDefaults() const {
        return sound->pactl("get-default-sink") == "Speakers" && sound->pactl("get-default-source") == "Speakers.monitor";
    }

    std::unique_ptr<DesktopSoundServer> sound;
};

TEST_P(AppSoundCrash, AKilledAppLeavesThePersonsSoundWhereItWasAndTheNextSessionOffNeverTakesIt) {
    ASSERT_EQ(launchApp(sound->server(), true), "");
    ASSERT_TRUE(sound->until("get-default-sink", [](auto& out) { return out == kIMacOutputUID; }))
        << "sound on the iMac makes its output the default\n" << tailOf(app->standardError(), 4000);
    ASSERT_TRUE(within(5s, [&] { return watcherOf(app->pid()).has_value(); })) << "no watcher runs";
    const pid_t killed = app->pid();
    const bool byWatcher = GetParam() == SoundServer::pulseAudio;
    if (!byWatcher) {
        ASSERT_EQ(::kill(*watcherOf(killed), SIGKILL), 0);
        std::this_thread::sleep_for(200ms);
    }
    const auto end = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ASSERT_TRUE(app->waitForExit(5s));

    if (byWatcher) {
        // The watcher puts it back within a few seconds.
        EXPECT_TRUE(sound->until("list short sinks", [](auto& out) { return out.find(kIMacOutputUID) == std::string::npos; }))
            << "the iMac output stays\n" << tailOf(app->standardError(), 4000);
        EXPECT_TRUE(within(5s, [&] { return speakersAreTheDefaults(); }))
            << sound->pactl("get-default-sink") << " " << sound->pactl("get-default-source");
        EXPECT_LT(std::chrono::steady_clock::now() - end, 5s);
        EXPECT_TRUE(app->waitForError("Tarnwick: put back after Tarnwick (pid " + std::to_string(killed) +
                                          ") ended: the default output Speakers",
                                      5s))
            << tailOf(app->standardError(), 4000);
    } else {
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(sound->hasSink(kIMacOutputUID)) << "nothing should have put it back with the watcher gone";
    }

    // The next session, sound on the iMac off: its start puts back what is left; its relay never takes the sound.
    ASSERT_EQ(launchApp(sound->server(), false), "");
    if (!byWatcher) {
        EXPECT_TRUE(app->waitForError("Tarnwick: put back after an earlier run ended: the default output Speakers", 5s))
            << tailOf(app->standardError(), 4000);
    }
    std::vector<std::string> seen;
    for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        if (sound->hasSink(kIMacOutputUID)) seen.push_back("the iMac output");
        if (!speakersAreTheDefaults()) seen.push_back(sound->pactl("get-default-sink") + " as the default");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(seen.empty()) << seen.front() << " (of " << seen.size() << " looks)\n" << tailOf(app->standardError(), 4000);

    // The server's remembered choice is the person's: an iMac output of that name stays aside.
    const std::string index = sound->pactl(std::string("load-module module-null-sink sink_name=") + kIMacOutputUID);
    ASSERT_TRUE(sound->until("list short sinks", [](auto& out) { return out.find(kIMacOutputUID) != std::string::npos; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sound->pactl("get-default-sink"), "Speakers");
    sound->pactl("unload-module " + index);
}

INSTANTIATE_TEST_SUITE_P(Servers, AppSoundCrash, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const auto& info) { return soundServerName(info.param); });

}  // namespace
