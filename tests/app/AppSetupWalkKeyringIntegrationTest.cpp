// The setup walk in `tarnwick` when the keyring refuses the pairing's keys, as
// a person meets it: a saved iMac (the receiver peer on its own loopback
// address, pairing on) whose walk opens at pairing through the setup route,
// and the tests' own Secret Service with no login keyring yet, whose prompt
// the person cancels. The walk's page names the keyring (never the cable)
// and offers Try Again; once the person answers the keyring's prompt, the
// code shows on the walk's pairing page, and the terminal's pairing line
// names that window. Pictures and trees go to test-artifacts/setup-keyring.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Bytes.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/support/FakeSecretService.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "A1B2C3D4-0000-4000-8000-0000000000F1";
constexpr const char* kAddress = "127.0.0.30";

TEST(AppSetupWalkKeyring, AKeyringThatRefusedIsWhatTheWalkSaysAndTheCodeShowsOnceItAnswers) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("setup-keyring");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    FakeSecretService keyring(rig.folder.path(), rig.bus.address());
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    rig.startDesktop();
    if (HasFatalFailure()) return;
    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.bindAddress = kAddress;
    config.name = "Den";
    config.autoConfirm = false;
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
    peer::ReceiverPeer imac(std::move(config));
    ASSERT_TRUE(imac.start()) << "the peer cannot listen on " << kAddress << ":" << kControlPort;
    // The iMac saved, its display mode chosen: only its pairing is left.
    const std::string list = nlohmann::json::array({savedSession("networkLink", "127.0.0.1", kAddress, kKey)}).dump();
    writeSettings(rig.folder.path(), {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                                      {"app.tarnwick.preferences.pairing", boolean(true)},
                                      {"app.tarnwick.preferences.firstRunDone", boolean(true)},
                                      {"app.tarnwick.preferences.autoConnectOnCable", boolean(false)},
                                      {"app.tarnwick.preferences.setupDisplayModeChosen", {{"strings", {kKey}}}},
                                      {"app.tarnwick.preferences.setupResumeMigrated", boolean(true)},
                                      {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(list))}}}});
    rig.startReadApp();
    ASSERT_TRUE(rig.app->waitForError("Tarnwick is running", 30s)) << rig.tail();
    rig.open("tarnwick://setup?step=5");
    ASSERT_TRUE(rig.app->waitForError(std::string("[setup] the walk opens on step 5 for the iMac ") + kKey, 15s))
        << rig.tail();
    const xcb_window_t walk = roleWindow(rig, "mac-setup");
    ASSERT_NE(walk, 0u);

    // The pairing asks the keyring for this computer's identity; the person cancels its prompt.
    ASSERT_TRUE(keyring.promptOpens(30s)) << keyring.said() << "\n" << rig.tail();
    const size_t asked = rig.app->standardError().size();
    ASSERT_TRUE(keyring.dismiss()) << keyring.said();
    ASSERT_TRUE(rig.app->waitForError("from the keyring", 10s)) << rig.tail();
    // The app's alert says so too; the person puts it off.
    std::optional<xcb_window_t> alert;
    rig.waitFor([&] { return (alert = rig.person->windowTitledFrom("Pair with ")).has_value(); }, 10s);
    ASSERT_TRUE(alert) << "no alert among " << rig.person->titles();
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(pressNamedOnceShown(rig, *alert, "push button", say("sender.alert.not_now"))) << rig.tail();

    const std::string keyringTitle = "[setup] the page reads sender.setup.v2.pair_keyring_title";
    ASSERT_TRUE(rig.waitFor([&] { return rig.app->standardError().find(keyringTitle, asked) != std::string::npos; }, 10s))
        << "the walk does not name the keyring\n" << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("[setup] the page reads sender.panel.cant_reach", asked), std::string::npos)
        << "the walk blamed the cable\n" << rig.tail();
    const std::string name = "iMac";  // the walk knows the saved iMac by no other name yet
    rig.hear(walk, "walk-keyring-refused",
             {{say("sender.setup.v2.pair_keyring_title")},
              {say("sender.setup.v2.pair_keyring_body", {{"name", name}})},
              {say("sender.setup.action.retry")}});

    // Try Again asks the keyring again; this time the person answers, and the code shows on the walk.
    ASSERT_TRUE(pressNamed(rig, walk, "push button", say("sender.setup.action.retry"))) << rig.tail();
    ASSERT_TRUE(keyring.waitFor("prompt waiting", 20s, 2)) << keyring.said() << "\n" << rig.tail();
    ASSERT_TRUE(keyring.answer()) << keyring.said();
    ASSERT_TRUE(imac.waitUntil([&] { return imac.code().has_value(); }, 20s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("[setup] the walk shows the code to compare", 10s)) << rig.tail();
    const std::string code = imac.code().value_or("");
    const std::string line = "tarnwick: " + std::string(kAddress) + ": pairing: confirm the code " + code +
                             " on the pairing page of the " + say("sender.setup.title") +
                             " window when the receiver shows the same code";
    EXPECT_TRUE(rig.app->waitForError(line, 5s)) << rig.tail();
    std::vector<ShownText> digits;
    for (const char digit : code) digits.push_back({std::string(1, digit)});
    digits.push_back({say("sender.setup.v2.pair_title")});
    rig.hear(walk, "walk-keyring-answered", digits);
}

}  // namespace
