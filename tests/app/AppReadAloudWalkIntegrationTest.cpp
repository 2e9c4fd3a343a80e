// What a screen reader reads of the setup walk in the running `tarnwick`,
// walked as a person walks it with an iMac that pairs (the receiver peer
// with pairing on, an unlocked keyring): the pairing page with the code to
// compare, each page after it to the end (paired, the display mode, which
// waits for the person's choice though the picture streams already, each
// extra it offers, the finish; the display-mode page is also read apart, with
// each choice, for an iMac that sends no picture), then the
// question the connection page asks before the iMac is paired again. Each page's tree is read over AT-SPI and
// must say what the walk's page model (or the extras' content) gives that
// page, each digit of the code, in reading order, every control named; each
// page is left by the button a screen reader's user finds by its name.
// Pictures and trees go to test-artifacts/readaloud.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "ui/setup/SetupExtraContent.hpp"
#include "ui/setup/SetupStepNumbers.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// A step page of the walk as the page model draws it for the paired iMac.
struct StepPage {
    std::vector<ShownText> shown;
    std::string press;  // the primary button's words
};

StepPage stepPage(int step, const std::string& imac, void (*fill)(SetupPageState&) = nullptr) {
    SetupPageState state;
    state.step = step;
    state.imacDisplayName = state.pairedIMacName = imac;
    state.encrypted = true;
    if (fill) fill(state);
    const auto buttons = setupButtonRow(state);
    return {setupStateShown(state), buttons.empty() ? std::string() : say(buttons.back().key)};
}

// An extra's page as the extras' content draws it before it is set up; it is put off (its ghost, "Not Now").
StepPage extraPage(const SetupExtraShown& extra, const std::string& imac) {
    SetupExtraContent::Inputs inputs;
    inputs.imacName = imac;
    inputs.cameraReachesApps = false;  // the test's desktop runs no media server
    const auto content = SetupExtraContent::make(extra, inputs, [](const std::string& key, const LocalizationArguments& args) {
        return say(key, args);
    });
    StepPage page{{{content.title}, {content.footer}}, content.ghost.value_or("")};
    for (const auto& text : {content.line, content.status ? std::optional(content.status->text) : std::nullopt,
                             content.fine, content.primaryTitle, content.ghost})
        if (text) page.shown.push_back({*text});
    for (const auto& step : content.steps) page.shown.push_back({step.text, true});
    return page;
}

TEST(AppReadAloudWalk, EveryPageOfTheWalkWithAnIMacThatPairsSaysItsTexts) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("readaloud");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    PrivateKeyring keyring(rig.folder.path(), rig.bus.address());
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.startPeer({"Den", 1920, 1080, 2}, /*speaksPairing=*/true);
    if (HasFatalFailure()) return;
    // A receiver on this machine may be dialled, pairing is on and the walk never finished.
    tarnwick::testing::writeSettings(rig.folder.path(), {{"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                                                          {"app.tarnwick.preferences.pairing", boolean(true)}});
    rig.startReadApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                      "--retry", "1"});

    // The code to compare, on the walk's pairing page: its title, body and
    // buttons, and each digit of the peer's code in its tile.
    ASSERT_TRUE(rig.app->waitForError("[setup] the walk shows the code to compare", 30s)) << rig.tail();
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->code().has_value(); }, 10s)) << rig.tail();
    const xcb_window_t walk = roleWindow(rig, "mac-setup");
    ASSERT_NE(walk, 0u);
    const std::string code = rig.peer->code().value_or("");
    std::vector<ShownText> digits;
    for (const char digit : code) digits.push_back({std::string(1, digit)});
    hearWalkPage(rig, walk, 0, digits, "walk-pairing-code");
    SetupPageState codeState;
    codeState.step = kPairing;
    codeState.pairPage.kind = SetupAssistant::PairPage::Case::code;
    ASSERT_TRUE(pressNamed(rig, walk, "push button", say(setupButtonRow(codeState).back().key)));
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->established(); }, 15s)) << rig.tail();

    // Each page after it, to the end, in the order the walk shows them.
    const std::string imac = peer::ReceiverPeerConfig{}.name;  // the name the peer gives itself
    const std::vector<std::pair<std::string, StepPage>> pages = {
        {"walk-paired", stepPage(kPairing, imac, [](SetupPageState& s) { s.pairPage.kind = SetupAssistant::PairPage::Case::paired; })},
        {"walk-display-mode", stepPage(kDisplayMode, imac)},
        {"walk-extra-sound", extraPage(SoundExtraFlow::State::notInstalled, imac)},
        {"walk-extra-camera", extraPage(CameraExtraState{}, imac)},
        {"walk-extra-folders", extraPage(SetupFoldersShown{SetupFoldersShown::Case::sharing}, imac)},
        {"walk-finish", stepPage(kReady, imac)},
    };
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        rig.hear(walk, name, page.shown);
        ASSERT_TRUE(pressNamedOnceShown(rig, walk, "push button", page.press))
            << "no " << page.press << " on " << name;
    }
    EXPECT_TRUE(rig.app->waitForError("[setup] the walk finished", 10s)) << rig.tail();

    // The paired iMac's connection page asks before it pairs again.
    rig.open("tarnwick://main");
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);
    // The home window's own name for the iMac, as its sidebar row says it first.
    const auto live = findNode(rig, main, [](const AccessibleNode& n) {
        return n.role == "push button" && n.name.find(", live") != std::string::npos;
    });
    ASSERT_TRUE(live) << "no live iMac in the sidebar";
    const std::string homeName = live->name.substr(0, live->name.find(", live"));
    ASSERT_TRUE(pressNamedOnceShown(rig, main, "push button", say("sender.v4.tab.connection")))
        << "no connection page in the sidebar (see walk-home.png)" << (rig.shoot(main, "walk-home.png"), "");
    ASSERT_TRUE(pressNamedOnceShown(rig, main, "push button", say("sender.home.pair_again")))
        << "no Pair Again… on the page";
    if (const xcb_window_t asked = roleWindow(rig, "pair-again-confirmation"))
        rig.hear(asked, "pair-again-question",
                 {{say("sender.home.pair_again_title", {{"name", homeName}})},
                  {say("sender.home.pair_again_body")},
                  {say("sender.home.pair_again_confirm")},
                  {say("sender.home.pair_again_cancel")}});
}

// The display-mode page, opened at its step for an iMac that is dialled and
// not yet seen (pairing off, so the walk is not held at pairing): its title,
// body and buttons, and each choice of its picker by its own words. No
// picture comes from an iMac that does not answer, so the page stays.
TEST(AppReadAloudWalk, TheDisplayModePageSaysEachChoice) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("readaloud");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.writeSettings(nlohmann::json::object());
    rig.startReadApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                      "--retry", "1"});
    ASSERT_NE(roleWindow(rig, "mac-setup"), 0u);  // the first run's walk, on its welcome
    rig.open("tarnwick://setup?close=1");
    const size_t from = rig.app->standardError().size();
    rig.open("tarnwick://setup?step=" + std::to_string(kDisplayMode));
    const xcb_window_t walk = roleWindow(rig, "mac-setup");
    ASSERT_NE(walk, 0u);
    std::vector<ShownText> choices;
    for (const auto& arrangement : setupArrangements()) choices.push_back({say(setupArrangementLabelKey(arrangement))});
    EXPECT_EQ(hearWalkPage(rig, walk, from, choices, "walk-display-mode"), "sender.setup.v2.mode_title") << rig.tail();
    // Each is one of the three choices, as a screen reader says it: a radio button.
    for (const ShownText& choice : choices)
        EXPECT_TRUE(findNode(rig, walk, [&](const AccessibleNode& n) { return n.role == "radio button" && n.name == choice.text; }))
            << "no radio button " << choice.text;
}

}  // namespace
