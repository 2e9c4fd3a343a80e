// A first pairing through `tarnwick` against a Secret Service with no login
// keyring yet: storing this computer's identity opens the keyring's prompt,
// which waits as a person at their desktop's dialog does (the test's own
// service, tests/support/FakeSecretService.py). While it waits the status line
// names the keyring, another copy's URL still opens a window, and SIGTERM
// ends the app within 2 s; once the prompt is answered, the pairing goes on
// to its code.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/app/KeyringAppRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/FakeSecretService.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

class AppKeyringPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (!rig.xvfb.started()) GTEST_SKIP() << rig.xvfb.failure();
        if (!rig.bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        keyring = std::make_unique<FakeSecretService>(rig.folder.path(), rig.bus.address());
        if (!keyring->failure().empty()) GTEST_SKIP() << keyring->failure();

        peer::ReceiverPeerConfig config;
        config.port = 54321;
        config.name = "Den";
        config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
        receiver = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(receiver->start()) << "the peer cannot listen on 127.0.0.1:54321";
        rig.start({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"},
                  "\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
                  "\"app.tarnwick.preferences.pairing\": {\"bool\": true}");
        // The identity's store waits at the prompt, and the status says so.
        ASSERT_TRUE(keyring->promptOpens(60s)) << keyring->said() << "\n" << rig.tail();
        ASSERT_TRUE(rig.app->waitForError("Waiting for the keyring", 10s)) << rig.tail();
    }
    KeyringAppRig rig;
    std::unique_ptr<FakeSecretService> keyring;
    std::unique_ptr<peer::ReceiverPeer> receiver;
};

TEST_F(AppKeyringPrompt, WhileThePromptWaitsTheAppAnswersAndSigtermEndsIt) {
    // The app's main queue is free: another copy's URL opens its window.
    const std::map<std::string, std::string> environment{{"DISPLAY", rig.xvfb.display()},
                                                         {"QT_QPA_PLATFORM", "xcb"},
                                                         {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}};
    AppProcess second(rig.folder.path(), {"tarnwick://about"}, environment);
    EXPECT_EQ(second.waitForExit(10s), 0) << second.standardError();
    EXPECT_TRUE(rig.app->waitForError("[window] the about window is open", 5s)) << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("pairing: confirm the code"), std::string::npos) << rig.tail();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(rig.app->pid(), SIGTERM), 0);
    EXPECT_TRUE(rig.app->waitForExit(2s).has_value())
        << "still running " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        << " s after SIGTERM\n"
        << rig.tail();
}

TEST_F(AppKeyringPrompt, OnceThePromptIsAnsweredThePairingGoesOnToTheCode) {
    ASSERT_TRUE(keyring->answer()) << keyring->said();  // the person made the login keyring
    EXPECT_TRUE(rig.app->waitForError("pairing: confirm the code", 20s)) << rig.tail();
    EXPECT_TRUE(keyring->waitFor("stored an item", 5s)) << keyring->said();
    EXPECT_NE(rig.app->standardError().find("pairing: the keyring answered"), std::string::npos) << rig.tail();
}

}  // namespace
}  // namespace tarnwick::testing
