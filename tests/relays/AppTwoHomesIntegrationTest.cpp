// Two people's copies of `tarnwick` on one desktop: two homes, one X server
// (a private Xvfb with a window manager), one session bus and one sound
// server (PulseAudio, or PipeWire with its PulseAudio server and session
// manager), each copy streaming with "Play sound on the iMac" on to a receiver
// peer of its own (127.0.0.1 and 127.0.0.2 in a network of the test's own).
// The first copy's iMac output stands: the second copy's start, its checks of
// the sound device and its relay leave it and the default output alone (it
// makes no iMac output of the same name beside it). `tarnwick --disconnect`
// typed under each home ends that home's session only, and says so with that
// copy's pid; the first copy's iMac output outlives the second's session and
// goes with its own. Both copies quit with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/HomePaths.hpp"
#include "protocol/MonitorPacket.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/AppSoundRelayRig.hpp"
#include "tests/relays/DesktopSoundServer.hpp"
#include "tests/relays/SoundTone.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {
namespace twoHomes {

// One person's copy: a home of its own and its receiver.
struct Person {
    explicit Person(std::string address) : receiver(std::move(address)) {}
    std::string receiver;
    TempDir home;
    std::unique_ptr<peer::ReceiverPeer> peer;
    std::unique_ptr<AppProcess> app;

    std::string mark() const { return HomePaths::folderMark(home.path() / ".local/share/tarnwick"); }
};

class AppTwoHomes : public ::testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override {
        if (!hasProgram("pacat")) GTEST_SKIP() << "pacat is not installed";
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        sound = std::make_unique<DesktopSoundServer>(GetParam(), true);
        if (!sound->failure().empty()) GTEST_SKIP() << sound->failure();
        xvfb = std::make_unique<XvfbServer>(8192, 4096);
        if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
        windowManager = std::make_unique<WindowManager>(xvfb->display(), desk.path() / "window-manager");
        if (!windowManager->running()) GTEST_SKIP() << "openbox is not installed";
        bus = std::make_unique<PrivateDBus>();
        if (!bus->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        screen = std::make_unique<XScreenSize>(xvfb->display(), 1920, 1080);
        ASSERT_TRUE(screen->ok()) << screen->failure();
        for (Person* person : {&first, &second}) {
            peer::ReceiverPeerConfig config;
            config.port = kControlPort;
            config.bindAddress = person->receiver;
            config.speaksPairing = false;
            config.displayProfile = soundProfile(person == &first ? "Den" : "Loft");
            person->peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
            ASSERT_TRUE(person->peer->start()) << "no peer on " << person->receiver;
            writeSoundSettings(person->home.path(), true);
        }
    }
    void TearDown() override {
        for (Person* person : {&second, &first})
            if (person->app) person->app->terminate();
    }
    std::map<std::string, std::string> environment(bool typed = false) const {
        std::map<std::string, std::string> out{{"DISPLAY", xvfb->display()},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                                               {"PULSE_SERVER", sound->server()}};
        if (typed) out["TK_LOG_STDERR"] = "0";  // the terminal as the person sees it
        return out;
    }
    void launch(Person& person) {
        person.app = std::make_unique<AppProcess>(
            person.home.path(),
            std::vector<std::string>{"--connect", "--receiver", person.receiver, "--localip", "127.0.0.1", "--transport",
                                     "network", "--retry", "1"},
            environment());
        ASSERT_TRUE(person.app->waitForError(person.receiver + ": streaming", 40s))
            << tailOf(person.app->standardError(), 4000);
        ASSERT_TRUE(person.app->waitForError("[audio] relay start:", 20s)) << tailOf(person.app->standardError(), 4000);
    }
    // `tarnwick --disconnect` typed under the person's home: what the terminal showed.
    std::string disconnect(const Person& person) const {
        AppProcess typed(person.home.path(), {"--disconnect"}, environment(true));
        EXPECT_EQ(typed.waitForExit(20s), 0) << typed.standardError();
        return typed.standardError();
    }
    std::string handedLine(const Person& person) const {
        return "tarnwick: handed to the running Tarnwick (pid " + std::to_string(person.app->pid()) +
               "): the disconnect command";
    }
    bool firstsOutputStands() const {
        return sound->iMacOutputOwners() == std::vector<std::string>{first.mark()} &&
               sound->pactl("get-default-sink") == kIMacOutputUID;
    }

    std::unique_ptr<DesktopSoundServer> sound;
    TempDir desk;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<PrivateDBus> bus;
    std::unique_ptr<XScreenSize> screen;
    Person first{"127.0.0.1"};
    Person second{"127.0.0.2"};
};

TEST_P(AppTwoHomes, EachCopyTouchesOnlyItsOwnSessionAndSoundDevices) {
    launch(first);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sound->until("get-default-sink", [](const std::string& out) { return out == kIMacOutputUID; }, 10s));
    ASSERT_NE(first.mark(), second.mark());
    ASSERT_TRUE(firstsOutputStands()) << sound->pactl("list sinks");

    launch(second);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(firstsOutputStands()) << "the second copy changed the first's sound\n" << sound->pactl("list sinks");
    EXPECT_TRUE(second.app->waitForError("is another Tarnwick's (a copy under another home)", 5s))
        << tailOf(second.app->standardError(), 4000);

    // The second person disconnects: only their session ends, and the first's iMac still hears this computer.
    EXPECT_EQ(disconnect(second).rfind(handedLine(second), 0), 0u);
    EXPECT_TRUE(second.peer->waitUntil([&] { return second.peer->endsOfStream() > 0; }, 15s))
        << "the second copy's session did not end\n" << tailOf(second.app->standardError(), 4000);
    const size_t heard = heardBlocks(*first.peer);
    commandOutput(playToneCommand(sound->server(), writeToneFile(desk.path())) + " 2>&1");
    EXPECT_TRUE(first.peer->waitUntil([&] { return heardBlocks(*first.peer) > heard + 20; }, 10s))
        << "the first copy's iMac hears nothing\n" << tailOf(first.app->standardError(), 4000);
    EXPECT_EQ(first.peer->endsOfStream(), 0u) << tailOf(first.app->standardError(), 4000);
    EXPECT_EQ(first.app->standardError().find("[automation] handed-over launch argument action 'disconnect'"),
              std::string::npos)
        << "the second home's command reached the first copy";
    EXPECT_TRUE(firstsOutputStands()) << "the second copy's teardown changed the first's sound\n"
                                      << sound->pactl("list sinks");

    // The first person disconnects: their session and their iMac output end.
    EXPECT_EQ(disconnect(first).rfind(handedLine(first), 0), 0u);
    EXPECT_TRUE(first.peer->waitUntil([&] { return first.peer->endsOfStream() > 0; }, 15s));
    EXPECT_TRUE(first.app->waitForError("Tarnwick: iMac sound relay off", 15s)) << tailOf(first.app->standardError(), 4000);
    EXPECT_TRUE(sound->until("list short sinks", [](const std::string& out) {
        return out.find(kIMacOutputUID) == std::string::npos;
    })) << sound->pactl("list short sinks");
    EXPECT_TRUE(sound->until("get-default-sink", [](const std::string& out) { return out == "Speakers"; }));

    for (Person* person : {&second, &first}) {
        person->app->terminate();
        EXPECT_EQ(person->app->waitForExit(15s), 0) << tailOf(person->app->standardError(), 4000);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, AppTwoHomes, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const auto& info) { return soundServerName(info.param); });

}  // namespace twoHomes
}  // namespace
