// Forgetting an iMac while the keyring waits for the person, through
// `tarnwick` on a desktop with openbox and a tray (trayer), the desktop's
// fonts and the tests' own Secret Service (tests/support/FakeSecretService.py),
// clicked and typed through XTest at the app's default timings:
//  - while a first pairing waits at the keyring's prompt (no login keyring
//    yet), the home window's heading and the panel name the keyring's wait;
//    an iMac set up meanwhile is forgotten with Forget… → Forget, and the
//    question closes and the sidebar drops it within a second while the prompt
//    stays open; SIGTERM then ends the app within 2 s;
//  - an iMac whose drive sign-in and nudge key a locked keyring holds is
//    forgotten the same way within a second while the keyring asks to be
//    unlocked, and both items go once the person unlocks it.
// Pictures of each step go to test-artifacts/keyring-forget.

#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Bytes.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/FakeSecretService.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLockedRecord = "0B1FD9EB-B0E4-408A-B008-5CE5C16FCB17";
constexpr const char* kLockedService = "Attic-Study";

std::string keyringText(const std::string& key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Forget… on the status page of "iMac 2", then Forget in the question: the
// question has gone, the window has left the forgotten iMac's page and its
// row is out of the sidebar, each within a second of the answer.
void forgetTheShownIMac(DesktopRig& rig, xcb_window_t main, const std::string& picture) {
    auto& person = *rig.person;
    const auto question = rig.askToForget(main);
    ASSERT_TRUE(question) << "no question\n" << rig.tail();
    std::this_thread::sleep_for(500ms);
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.answerForget(*question));
    EXPECT_TRUE(rig.waitFor([&] { return !person.windowWithRole("forget-confirmation"); }, 1s))
        << "the question stays " << secondsSince(answered) << " s after Forget";
    EXPECT_TRUE(rig.waitFor([&] { return person.title(main) != "iMac 2"; }, 1s))
        << "the window still reads \"iMac 2\" " << secondsSince(answered) << " s after Forget";
    // One iMac's row left: the set-up row has moved up into the forgotten one's place.
    EXPECT_TRUE(rig.waitFor([&] { return inkedPixels(rig.shoot(main, picture), QRect(40, 238, 150, 20)) == 0; }, 1s))
        << "the forgotten iMac's row is still in the sidebar " << secondsSince(answered) << " s after Forget";
}

TEST(AppKeyringForget, WhileAFirstPairingWaitsAtThePromptTheWindowsSaySoAndForgetAnswersAtOnce) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("keyring-forget");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    FakeSecretService keyring(rig.folder.path(), rig.bus.address());
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.name = "Den";
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
    rig.peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
    ASSERT_TRUE(rig.peer->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
    // A fresh home: the first pairing stores this computer's identity, and the keyring has no login keyring yet.
    writeSettings(rig.folder.path(), {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                                      {"app.tarnwick.preferences.pairing", boolean(true)}});
    rig.startApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"});
    ASSERT_TRUE(keyring.promptOpens(60s)) << keyring.said() << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles();
    auto& person = *rig.person;

    // The heading names the wait, not a connect.
    const std::string waiting = keyringText("sender.panel.waiting_for_keyring");
    EXPECT_TRUE(rig.app->waitForError("[home] the heading reads " + waiting, 10s)) << rig.tail();
    std::this_thread::sleep_for(1s);
    rig.shoot(*main, "1-waiting.png");

    // A second iMac is set up, and forgotten while the prompt stays open.
    ASSERT_TRUE(person.clickIn(*main, 92, 208));
    ASSERT_TRUE(rig.waitForTitle(*main, "iMac 2")) << person.title(*main);
    std::this_thread::sleep_for(1s);
    rig.shoot(*main, "2-set-up.png");
    forgetTheShownIMac(rig, *main, "3-forgotten.png");
    EXPECT_EQ(keyring.times("prompt completed"), 0u) << "the prompt was answered";

    // The panel names the wait too, in its header and under the iMac's name.
    auto environment = rig.desktop();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["DBUS_SESSION_BUS_ADDRESS"] = rig.bus.address();
    AppProcess second(rig.folder.path(), {"tarnwick://panel"}, environment);
    EXPECT_EQ(second.waitForExit(10s), 0) << second.standardError();
    const auto panel = rig.waitForRole("panel", 10s);
    ASSERT_TRUE(panel) << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("[panel] the header reads " + waiting, 5s)) << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("[panel] the row reads " + keyringText("sender.panel.answer_keyring"), 5s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);  // the panel has unfolded
    rig.shoot(*panel, "4-panel.png");

    const auto term = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(rig.app->pid(), SIGTERM), 0);
    EXPECT_TRUE(rig.app->waitForExit(2s).has_value()) << "still running " << secondsSince(term) << " s after SIGTERM\n"
                                                      << rig.tail();
}

// The sessions the settings file keeps: one on this machine, and an iMac of an
// earlier run whose drive sign-in and nudge key the keyring holds.
nlohmann::json twoIMacsOneLockedAway() {
    auto record = [](const std::string& address, const std::string& selection, const std::string& id) {
        nlohmann::json r = savedSession("networkLink", "127.0.0.1", address, id);
        r["selectedReceiverID"] = selection;
        return r;
    };
    const nlohmann::json sessions = nlohmann::json::array(
        {record("127.0.0.1", "", "0A1FD9EB-B0E4-408A-B008-5CE5C16FCB17"),
         record("192.0.2.9", std::string(kLockedService) + "|192.0.2.9", kLockedRecord)});
    const std::string text = sessions.dump();
    return {{"app.tarnwick.preferences.firstRunDone", boolean(true)},
            {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(Bytes(text.begin(), text.end()))}}}};
}

TEST(AppKeyringForget, AnIMacWhoseKeysALockedKeyringHoldsIsForgottenAtOnceAndItsKeysGoOnceUnlocked) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("keyring-forget");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    rig.startPeer();
    if (HasFatalFailure()) return;
    FakeSecretService keyring(rig.folder.path(), rig.bus.address(),
                              {std::string("app.tarnwick.imac-drive/") + kLockedRecord,
                               std::string("app.tarnwick.nudge/nudge:service:") + kLockedService});
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    rig.writeSettings(twoIMacsOneLockedAway());
    rig.startApp();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    std::this_thread::sleep_for(1s);
    auto& person = *rig.person;

    ASSERT_TRUE(person.clickIn(*main, 100, 213));
    ASSERT_TRUE(rig.waitForTitle(*main, "iMac 2")) << person.title(*main);
    std::this_thread::sleep_for(1s);
    forgetTheShownIMac(rig, *main, "5-forgotten-locked.png");
    // The keyring asks to be unlocked, and the drive's sign-in waits for it.
    ASSERT_TRUE(keyring.promptOpens(5s)) << "the removal did not ask to unlock the keyring\n" << keyring.said();
    const std::string forgotten = std::string("[drive] ") + std::string(kLockedRecord).substr(0, 8) +
                                  ": the iMac was forgotten: a sign-in the app kept for it is forgotten too";
    EXPECT_EQ(rig.app->standardError().find(forgotten), std::string::npos) << "forgotten before the keyring answered";

    ASSERT_TRUE(keyring.answer()) << keyring.said();  // the person unlocks the keyring
    EXPECT_TRUE(keyring.waitFor("removed an item", 10s, 2)) << keyring.said();
    EXPECT_TRUE(rig.app->waitForError(forgotten, 5s)) << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("stays in the keychain"), std::string::npos) << rig.tail();
}

}  // namespace
