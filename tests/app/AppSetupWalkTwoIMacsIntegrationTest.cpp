// The setup walk and the home window in `tarnwick` while another iMac
// streams, as a person meets them with two iMacs: two receiver peers on
// their own loopback addresses, pairing on, the keys in an unlocked keyring
// of the test's own. The first iMac, paired before, streams; the second,
// saved but never paired, has its setup to finish. The walk that opens to
// finish it dials the second and shows its code, pairs it, and on its
// display-mode page waits for the person's choice, which it records for the
// second. Pair Again… on the first iMac's connection page opens the walk at
// pairing for the first while the second streams; "Set up an iMac" then
// adds an iMac with no address of its own, whose walk looks for it.
// Pictures and trees go to test-artifacts/setup-two-imacs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "pairing/NoiseCipher.hpp"
#include "platform/Bytes.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "tests/app/StoredSettings.hpp"
#include "ui/setup/SetupStepNumbers.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFirstKey = "A1B2C3D4-0000-4000-8000-0000000000E1";
constexpr const char* kSecondKey = "A1B2C3D4-0000-4000-8000-0000000000E2";
constexpr const char* kFirstAddress = "127.0.0.20";
constexpr const char* kSecondAddress = "127.0.0.30";

class AppSetupWalkTwoIMacs : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
        if (!hasProgram("secret-tool")) GTEST_SKIP() << "no secret-tool to keep the first iMac's pairing";
        keyring = std::make_unique<PrivateKeyring>(rig.folder.path(), rig.bus.address());
        if (!keyring->failure().empty()) GTEST_SKIP() << keyring->failure();
        rig.startDesktop();
        if (HasFatalFailure()) return;
        // This computer's identity, which the first iMac knows from an earlier pairing.
        const auto mac = NoiseKeyPair::fromPrivateKey(Bytes(32, 0x6b));
        first = startPeer(kFirstAddress, "Studio", {mac.publicKey});
        second = startPeer(kSecondAddress, "Den", {});
        if (HasFatalFailure()) return;
        keepTheFirstPairing(mac);
        if (HasFatalFailure()) return;
        writeTwoIMacs();
        rig.startReadApp({"--connect", "--session", "1", "--receiver", kFirstAddress, "--localip", "127.0.0.1",
                          "--transport", "network"});
    }

    std::unique_ptr<peer::ReceiverPeer> startPeer(const std::string& address, const std::string& name,
                                                  std::vector<Bytes> pinned) {
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = address;
        config.name = name;
        config.pinnedInitiators = std::move(pinned);
        config.displayProfile = peer::standInDisplayProfile({name, 1920, 1080, 2});
        auto peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        EXPECT_TRUE(peer->start()) << "the peer cannot listen on " << address << ":" << kControlPort;
        return peer;
    }

    // The first iMac's pin and this computer's identity, as an earlier pairing left them in the keyring.
    void keepTheFirstPairing(const NoiseKeyPair& mac) {
        const auto pins = rig.folder.path() / "pins.json";
        std::ofstream(pins) << R"({"receivers":[{"recordID":")" << kFirstKey << R"(","publicKey":")"
                            << base64Encode(first->publicKey()) << R"(","name":"Studio","pairedAt":1767225600}],"version":2})";
        const auto identity = rig.folder.path() / "identity";
        std::ofstream(identity, std::ios::binary)
            << std::string(reinterpret_cast<const char*>(mac.privateKey.data()), mac.privateKey.size());
        for (const auto& [account, file] : {std::pair{"receivers-v2", pins}, std::pair{"identity-x25519", identity}}) {
            const std::string store = "DBUS_SESSION_BUS_ADDRESS='" + rig.bus.address() +
                                      "' secret-tool store --label='Tarnwick pairing' xdg:schema app.tarnwick.Keychain "
                                      "service app.tarnwick.pairing account " + account + " < '" + file.string() + "'";
            ASSERT_EQ(std::system(store.c_str()), 0) << "the pairing is not kept: " << account;
        }
    }

    // Both iMacs saved, pairing on, the first's display mode chosen; the walk
    // was done once, so its finish check looks at the second.
    void writeTwoIMacs() const {
        const nlohmann::json sessions = nlohmann::json::array(
            {savedSession("networkLink", "127.0.0.1", kFirstAddress, kFirstKey),
             savedSession("networkLink", "127.0.0.1", kSecondAddress, kSecondKey)});
        const std::string list = sessions.dump();
        writeSettings(rig.folder.path(),
                      {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                       {"app.tarnwick.preferences.pairing", boolean(true)},
                       {"app.tarnwick.preferences.firstRunDone", boolean(true)},
                       {"app.tarnwick.preferences.autoConnectOnCable", boolean(false)},
                       {"app.tarnwick.preferences.setupDisplayModeChosen", {{"strings", {kFirstKey}}}},
                       {"app.tarnwick.preferences.setupResumeMigrated", boolean(true)},
                       {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(list))}}}});
    }

    // Waits for `line` in the app's log after `from`.
    bool said(const std::string& line, std::chrono::milliseconds limit, size_t from = 0) {
        return rig.waitFor([&] { return rig.app->standardError().find(line, from) != std::string::npos; }, limit);
    }
    // `arguments` handed to the running copy by a second one, as typed.
    bool handOver(const std::vector<std::string>& arguments) {
        AppProcess copy(rig.folder.path(), arguments,
                        {{"DISPLAY", rig.xvfb.display()},
                         {"QT_QPA_PLATFORM", "xcb"},
                         {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()},
                         {"TK_APP_LOCK_WAIT", "1"}});
        return copy.waitForExit(15s) == 0;
    }
    bool saysStep(int step, size_t from) { return rig.app->standardError().find("[setup] the walk shows step " + std::to_string(step), from) != std::string::npos; }

    ReadAloudRig rig{"setup-two-imacs"};
    std::unique_ptr<PrivateKeyring> keyring;
    std::unique_ptr<peer::ReceiverPeer> first, second;
};

TEST_F(AppSetupWalkTwoIMacs, TheWalkAndTheHomeWindowActForTheirOwnIMacWhileAnotherStreams) {
    ASSERT_TRUE(said(std::string("tarnwick: ") + kFirstAddress + ": streaming", 40s)) << rig.tail();

    // The walk opens by itself to finish the second iMac: its pairing and its display mode.
    ASSERT_TRUE(said(std::string("[setup] the walk opens on step 5 for the iMac ") + kSecondKey, 30s)) << rig.tail();
    const xcb_window_t walk = roleWindow(rig, "mac-setup");
    ASSERT_NE(walk, 0u);
    rig.shoot(walk, "finish-intro.png");
    const size_t opened = rig.app->standardError().size();
    ASSERT_TRUE(rig.person->pressIn(walk, kReturn));  // on from the intro to the pairing

    // The pairing dials the second iMac though the first streams, and its code shows.
    ASSERT_TRUE(second->waitUntil([&] { return second->code().has_value(); }, 20s))
        << "the second iMac was never dialled\n" << rig.tail();
    ASSERT_TRUE(said("[setup] the walk shows the code to compare", 10s, opened)) << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("[setup] the page reads sender.panel.cant_reach", opened), std::string::npos)
        << "the walk said the iMac could not be reached\n" << rig.tail();
    std::this_thread::sleep_for(1500ms);  // the code's page has arrived
    ASSERT_TRUE(pressNamed(rig, walk, "push button", say("sender.setup.v2.codes_match"))) << rig.tail();
    ASSERT_TRUE(second->waitUntil([&] { return second->established(); }, 15s)) << rig.tail();
    ASSERT_TRUE(pressNamedOnceShown(rig, walk, "push button", say("sender.onboarding.continue"))) << rig.tail();

    // The display-mode page waits for the person, though both iMacs stream.
    ASSERT_TRUE(said("[setup] the walk shows step 6", 10s, opened)) << rig.tail();
    const size_t onMode = rig.app->standardError().size();
    EXPECT_TRUE(said(std::string("tarnwick: ") + kSecondAddress + ": streaming", 20s, opened)) << rig.tail();
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(saysStep(kReady, onMode)) << "the walk moved on without the person's choice\n" << rig.tail();
    rig.hear(walk, "display-mode-waits", {{say("sender.setup.v2.mode_title")}, {say("sender.onboarding.continue")}});
    // Mirror, as the first iMac shows this computer, and Continue.
    ASSERT_TRUE(pressNamed(rig, walk, "radio button", say("sender.setup.v2.mode_mirror"))) << rig.tail();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(pressNamed(rig, walk, "push button", say("sender.onboarding.continue"))) << rig.tail();
    EXPECT_TRUE(said("[setup] the walk waits for the picture", 5s, onMode)) << rig.tail();
    EXPECT_TRUE(said("[setup] the walk shows step 7", 15s, onMode)) << rig.tail();
    ASSERT_TRUE(rig.person->pressIn(walk, kEscape));
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("mac-setup"); }, 10s)) << "Escape puts the walk away";

    // Pair Again… on the first iMac's connection page, while the second streams.
    rig.open("tarnwick://main");
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);
    rig.person->resize(main, 1000, 960);  // the sidebar holds both iMacs' pages and its set-up row
    std::this_thread::sleep_for(1s);
    // The first iMac's group, first in the sidebar, opened to its pages.
    const auto firstGroup = findNode(rig, main, [](const AccessibleNode& n) {
        return n.role == "push button" && n.name.rfind("iMac 1", 0) == 0;
    });
    ASSERT_TRUE(firstGroup) << "no first iMac in the sidebar" << (rig.shoot(main, "home-sidebar.png"), "");
    ASSERT_TRUE(clickNode(rig, main, *firstGroup));
    std::vector<AccessibleNode> pages;
    rig.waitFor([&] {
        pages.clear();
        if (const auto tree = rig.windowTree(main)) {
            std::vector<const AccessibleNode*> found;
            collectNodes(*tree, [&](const AccessibleNode& n) {
                return n.showing && n.role == "push button" && n.name == say("sender.v4.tab.connection");
            }, found);
            for (const auto* n : found) {
                AccessibleNode node = *n;
                node.x -= tree->x;
                node.y -= tree->y;
                pages.push_back(node);
            }
        }
        return pages.size() == 2;
    }, 10s);
    rig.shoot(main, "home-sidebar.png");
    ASSERT_EQ(pages.size(), 2u) << "no connection page for each iMac in the sidebar (see home-sidebar.png)";
    const auto topmost = std::min_element(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    ASSERT_TRUE(clickNode(rig, main, *topmost));  // the first iMac's group stands first
    const size_t pictures = second->picture().appliedPackets();
    ASSERT_TRUE(second->waitUntil([&] { return second->picture().appliedPackets() > pictures; }, 5s))
        << "the second iMac does not stream";
    const size_t asked = rig.app->standardError().size();
    const size_t firstDials = first->connectionsSeen();
    ASSERT_TRUE(pressNamedOnceShown(rig, main, "push button", say("sender.home.pair_again")))
        << "no Pair Again… on the page" << (rig.shoot(main, "home-connection.png"), "");
    const xcb_window_t question = roleWindow(rig, "pair-again-confirmation");
    ASSERT_NE(question, 0u);
    ASSERT_TRUE(pressNamedOnceShown(rig, question, "push button", say("sender.home.pair_again_confirm")));
    ASSERT_TRUE(said(std::string("[setup] the walk opens on step 5 for the iMac ") + kFirstKey, 10s, asked))
        << "Pair Again opened no walk for the first iMac\n" << rig.tail();
    EXPECT_TRUE(first->waitUntil([&] { return first->connectionsSeen() > firstDials; }, 15s))
        << "the walk did not dial the first iMac\n" << rig.tail();
    // The first iMac's new code shows in that walk, which stays the first's.
    ASSERT_TRUE(first->waitUntil([&] { return first->code().has_value(); }, 15s)) << rig.tail();
    EXPECT_TRUE(said("[setup] the walk shows the code to compare", 10s, asked)) << rig.tail();
    const xcb_window_t pairing = roleWindow(rig, "mac-setup");
    ASSERT_NE(pairing, 0u);
    rig.shoot(pairing, "pair-again-walk.png");
    EXPECT_EQ(rig.app->standardError().find(std::string("[setup] the walk opens on step 5 for the iMac ") + kSecondKey, asked),
              std::string::npos)
        << "the walk turned to the second iMac\n" << rig.tail();
    ASSERT_TRUE(rig.person->pressIn(pairing, kEscape));
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("mac-setup"); }, 10s)) << "Escape puts the walk away";

    // "Set up an iMac": a new iMac with no address of its own, whose walk looks for it.
    const size_t added = rig.app->standardError().size();
    ASSERT_TRUE(pressNamedOnceShown(rig, main, "push button", say("sender.home.set_up_imac")))
        << (rig.shoot(main, "home-set-up.png"), "no Set up an iMac in the sidebar");
    static const std::regex opens(R"(\[setup\] the walk opens on step (\d+) for the iMac ([0-9A-Fa-f-]+))");
    std::smatch match;
    std::string since;
    ASSERT_TRUE(rig.waitFor([&] {
        since = rig.app->standardError().substr(added);
        return std::regex_search(since, match, opens);
    }, 10s)) << "Set up an iMac opened no walk\n" << rig.tail();
    const std::string newKey = match[2];
    EXPECT_NE(newKey, kFirstKey);
    EXPECT_NE(newKey, kSecondKey);
    EXPECT_EQ(match[1], std::to_string(kIMacApp)) << "the new iMac's walk looks for it\n" << rig.tail();
    const xcb_window_t looking = roleWindow(rig, "mac-setup");
    ASSERT_NE(looking, 0u);
    EXPECT_EQ(hearWalkPage(rig, looking, added, {}, "set-up-new-imac"), "sender.setup.v2.imac_ready_title") << rig.tail();

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(10s));
    const auto settings = storedSettings(rig.folder.path());
    ASSERT_TRUE(settings.contains("app.tarnwick.preferences.setupDisplayModeChosen")) << settings.dump();
    EXPECT_EQ(settings["app.tarnwick.preferences.setupDisplayModeChosen"]["strings"],
              nlohmann::json::array({kFirstKey, kSecondKey}))
        << "the second iMac's choice is recorded";
    const std::string mode = std::string("app.tarnwick.preferences.lastDisplayMode.") + kSecondKey;
    ASSERT_TRUE(settings.contains(mode) && settings[mode].contains("string")) << settings.dump();
    EXPECT_EQ(settings[mode]["string"], "mirror") << "the choice is the second iMac's mode";
    const auto listed = settings["app.tarnwick.preferences.sessions.v1"]["data"].get<std::string>();
    const auto bytes = base64Decode(listed);
    ASSERT_TRUE(bytes.has_value());
    const auto saved = nlohmann::json::parse(std::string(bytes->begin(), bytes->end()), nullptr, false);
    ASSERT_TRUE(saved.is_array() && saved.size() == 3) << saved.dump();
    EXPECT_EQ(saved[2]["pairingRecordID"], newKey);
    EXPECT_EQ(saved[2]["receiverIP"], "") << "the new iMac took another's address";
}

}  // namespace
