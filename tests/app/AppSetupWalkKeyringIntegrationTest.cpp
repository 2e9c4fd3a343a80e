// The setup walk in `tarnwick` when the keyring refuses the pairing's keys, as
// a person meets it: a saved iMac (the receiver peer on its own loopback
// address, pairing on) whose walk opens at pairing through the setup route,
// and the tests' own Secret Service with no login keyring yet, whose prompt
// the person cancels. The walk's page names the keyring (never the cable)
// and offers Try Again; once the person answers the keyring's prompt, the
// code shows on the walk's pairing page, and the terminal's pairing line
// names that window. And a first pairing whose codes match while the keyring
// (holding this computer's identity, with no login keyring yet) refuses to
// keep the pairing: the walk never says paired while the keyring is asked,
// names the keyring and offers Try Again, which pairs once the keyring keeps
// it. Pictures and trees go to test-artifacts/setup-keyring.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pairing/PairingStore.hpp"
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

// The walk's pairing step for the saved iMac "Den" (the peer on its own
// loopback address, pairing on, the code confirmed by the receiver's user
// when the test says), with the keyring `keyring` on the rig's bus.
struct DenPairing {
    ReadAloudRig& rig;
    peer::ReceiverPeer imac;

    static peer::ReceiverPeerConfig config() {
        peer::ReceiverPeerConfig c;
        c.port = kControlPort;
        c.bindAddress = kAddress;
        c.name = "Den";
        c.autoConfirm = false;
        c.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
        return c;
    }
    explicit DenPairing(ReadAloudRig& r) : rig(r), imac(config()) {}

    // Starts the desktop, the peer and the app and opens the walk at pairing; the walk's window, or 0.
    xcb_window_t open() {
        rig.startDesktop();
        if (::testing::Test::HasFatalFailure()) return 0;
        EXPECT_TRUE(imac.start()) << "the peer cannot listen on " << kAddress << ":" << kControlPort;
        const std::string list = nlohmann::json::array({savedSession("networkLink", "127.0.0.1", kAddress, kKey)}).dump();
        writeSettings(rig.folder.path(),
                      {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                       {"app.tarnwick.preferences.pairing", boolean(true)},
                       {"app.tarnwick.preferences.firstRunDone", boolean(true)},
                       {"app.tarnwick.preferences.autoConnectOnCable", boolean(false)},
                       {"app.tarnwick.preferences.setupDisplayModeChosen", {{"strings", {kKey}}}},
                       {"app.tarnwick.preferences.setupResumeMigrated", boolean(true)},
                       {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(list))}}}});
        rig.startReadApp();
        if (!rig.app->waitForError("Tarnwick is running", std::chrono::seconds(30))) return 0;
        rig.open("tarnwick://setup?step=5");
        EXPECT_TRUE(rig.app->waitForError(std::string("[setup] the walk opens on step 5 for the iMac ") + kKey,
                                          std::chrono::seconds(15)))
            << rig.tail();
        return roleWindow(rig, "mac-setup");
    }

    // The code shows on both ends; the person says the codes match and the receiver's user confirms.
    bool matchCodes(xcb_window_t walk, size_t from) {
        using namespace std::chrono_literals;
        if (!imac.waitUntil([&] { return imac.code().has_value(); }, 30s)) return false;
        const std::string shows = "[setup] the walk shows the code to compare";
        if (!rig.waitFor([&] { return rig.app->standardError().find(shows, from) != std::string::npos; }, 10s))
            return false;
        if (!pressNamedOnceShown(rig, walk, "push button", say("sender.setup.v2.codes_match"))) return false;
        imac.confirmCode();
        return true;
    }
};

TEST(AppSetupWalkKeyring, AKeyringThatRefusedIsWhatTheWalkSaysAndTheCodeShowsOnceItAnswers) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("setup-keyring");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    FakeSecretService keyring(rig.folder.path(), rig.bus.address());
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    // The iMac saved, its display mode chosen: only its pairing is left.
    DenPairing den(rig);
    const xcb_window_t walk = den.open();
    ASSERT_NE(walk, 0u) << rig.tail();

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
    ASSERT_TRUE(den.imac.waitUntil([&] { return den.imac.code().has_value(); }, 20s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("[setup] the walk shows the code to compare", 10s)) << rig.tail();
    const std::string code = den.imac.code().value_or("");
    const std::string line = "tarnwick: " + std::string(kAddress) + ": pairing: confirm the code " + code +
                             " on the pairing page of the " + say("sender.setup.title") +
                             " window when the receiver shows the same code";
    EXPECT_TRUE(rig.app->waitForError(line, 5s)) << rig.tail();
    std::vector<ShownText> digits;
    for (const char digit : code) digits.push_back({std::string(1, digit)});
    digits.push_back({say("sender.setup.v2.pair_title")});
    rig.hear(walk, "walk-keyring-answered", digits);
}

TEST(AppSetupWalkKeyring, APairingTheKeyringDoesNotKeepIsNamedOnTheWalkAndTryAgainPairsOnceItDoes) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("setup-keyring");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    // This computer's identity is in a keyring that reads at once; no login
    // keyring is made yet, so keeping a new pairing asks for one.
    FakeSecretService keyring(rig.folder.path(), rig.bus.address(),
                              {FakeSecretService::keptItem(kPairingKeychainService, kIdentityAccount, Bytes(32, 0x5a))});
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    DenPairing den(rig);
    const xcb_window_t walk = den.open();
    ASSERT_NE(walk, 0u) << rig.tail();

    // The codes match; keeping the pairing asks the keyring, whose prompt waits.
    ASSERT_TRUE(den.matchCodes(walk, 0)) << rig.tail();
    ASSERT_TRUE(keyring.promptOpens(30s)) << keyring.said() << "\n" << rig.tail();
    EXPECT_EQ(keyring.times("stored an item"), 0u);
    std::this_thread::sleep_for(2s);  // the walk has had its ticks
    const size_t asked = rig.app->standardError().size();
    EXPECT_EQ(rig.app->standardError().find("[setup] the page reads sender.setup.v2.paired"), std::string::npos)
        << "the walk said paired while the keyring was asked\n" << rig.tail();
    const auto waiting = rig.windowTree(walk);
    ASSERT_TRUE(waiting);
    std::vector<const AccessibleNode*> said;
    collectNodes(*waiting, [](const AccessibleNode& n) { return n.showing && !n.name.empty(); }, said);
    for (const auto* node : said)
        EXPECT_NE(spokenForm(node->name), spokenForm(say("sender.setup.v2.pair_encrypted")))
            << "the walk says the pairing is encrypted before the keyring kept it";
    rig.shoot(walk, "walk-keeping-the-pairing.png");

    // The person cancels the keyring's prompt: the walk names the keyring.
    ASSERT_TRUE(keyring.dismiss()) << keyring.said();
    ASSERT_TRUE(rig.app->waitForError("pairing: the codes matched, but the keyring did not keep the pairing", 10s))
        << rig.tail();
    std::optional<xcb_window_t> alert;
    rig.waitFor([&] { return (alert = rig.person->windowTitledFrom("Pair with ")).has_value(); }, 10s);
    if (alert) {
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(pressNamedOnceShown(rig, *alert, "push button", say("sender.alert.not_now"))) << rig.tail();
    }
    const std::string notKept = "[setup] the page reads sender.setup.v2.pair_not_kept_title";
    ASSERT_TRUE(rig.waitFor([&] { return rig.app->standardError().find(notKept, asked) != std::string::npos; }, 10s))
        << "the walk does not name the keyring\n" << rig.tail();
    std::this_thread::sleep_for(1s);
    const std::string log = rig.app->standardError();
    EXPECT_EQ(log.find("[setup] the page reads sender.setup.problem.confirmation"), std::string::npos)
        << "the walk said the iMac did not confirm\n" << rig.tail();
    EXPECT_EQ(log.find("[setup] the page reads sender.setup.v2.paired"), std::string::npos) << rig.tail();
    // The status says so too, in the same words as the alert.
    EXPECT_NE(log.find(say("sender.pairing.blocked.keychain_not_kept", {{"name", kAddress}})), std::string::npos)
        << rig.tail();
    const std::string name = "iMac";  // the walk knows the saved iMac by no other name
    rig.hear(walk, "walk-pairing-not-kept",
             {{say("sender.setup.v2.pair_not_kept_title")},
              {say("sender.setup.v2.pair_not_kept_body", {{"name", name}})},
              {say("sender.setup.v2.not_paired")},
              {say("sender.setup.action.retry")}});

    // Try Again: a new code to compare; this time the person answers the keyring, which keeps the pairing.
    const size_t again = rig.app->standardError().size();
    ASSERT_TRUE(pressNamed(rig, walk, "push button", say("sender.setup.action.retry"))) << rig.tail();
    ASSERT_TRUE(den.matchCodes(walk, again)) << rig.tail();
    ASSERT_TRUE(keyring.waitFor("prompt waiting", 30s, 2)) << keyring.said() << "\n" << rig.tail();
    ASSERT_TRUE(keyring.answer()) << keyring.said();
    ASSERT_TRUE(keyring.waitFor("stored an item", 10s)) << keyring.said();
    const std::string paired = "[setup] the page reads sender.setup.v2.paired";
    ASSERT_TRUE(rig.waitFor([&] { return rig.app->standardError().find(paired, again) != std::string::npos; }, 20s))
        << rig.tail();
    std::this_thread::sleep_for(1s);
    rig.hear(walk, "walk-pairing-kept", {{say("sender.setup.v2.pair_encrypted")}});
}

}  // namespace
