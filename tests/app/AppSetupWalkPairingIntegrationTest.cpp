// The setup walk pairing the iMac it was opened for, or another, in `tarnwick`:
// the walk for the second of two saved iMacs dials the second and shows its
// code; a walk on screen for the first turns to the second when the second
// shows a code; a walk opened before its iMac's session dials waits on the
// connecting page and shows that iMac's code; and a walk that found its iMac
// out of reach shows the code once the iMac answers after all.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/AppSetupWalkRig.hpp"
#include "tests/kit/KitQtApp.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The app's menu panel: a mapped top-level window 300 wide, with its height.
std::optional<std::pair<xcb_window_t, int>> finishPanelWindow(const std::string& display) {
    const std::string tree = commandOutput("xwininfo -display " + display + " -root -children 2>/dev/null");
    static const std::regex line(R"((0x[0-9a-f]+) [^\n]*?: \([^\n]*\)\s+300x(\d+)\+)");
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        const std::string id = (*it)[1];
        const std::string info = commandOutput("xwininfo -display " + display + " -id " + id + " 2>/dev/null");
        if (info.find("Map State: IsViewable") != std::string::npos)
            return std::pair(static_cast<xcb_window_t>(std::stoul(id, nullptr, 16)), std::stoi((*it)[2]));
    }
    return std::nullopt;
}

// Two saved iMacs, the display mode chosen for the first only: the menu
// panel offers to finish the second's setup; its row opens the walk for the
// second, and the walk's Continue dials the second, where the receiver
// listens.
class AppSetupWalkForTheSecondIMac : public AppSetupWalkOnTheDisplayMode {
protected:
    std::vector<Saved> saved() const override {
        return {{"127.0.0.20", "A1B2C3D4-0000-4000-8000-00000000000A"},
                {"127.0.0.30", "A1B2C3D4-0000-4000-8000-00000000000B"}};
    }
    std::vector<std::string> chosen() const override { return {saved().front().key}; }
};

TEST_F(AppSetupWalkForTheSecondIMac, ThePanelsFinishRowOpensTheWalkForTheSecondAndItDialsTheSecond) {
    ASSERT_TRUE(app_->waitForError("Tarnwick is running", 30s)) << log();
    ASSERT_TRUE(handOver("tarnwick://panel"));
    // The panel with the first iMac's row (its body shows one session's row)
    // and its menu: the finish row, "Open Tarnwick" and "Quit", 22 high each
    // at its foot (above its 10 of padding); without the finish row it is
    // about 160 high.
    std::optional<std::pair<xcb_window_t, int>> panel;
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
        panel = finishPanelWindow(xvfb_->display());
        if (panel && panel->second >= 180) break;
        if (app_->waitForExit(200ms)) break;
    }
    ASSERT_TRUE(panel) << "no panel\n" << log();
    commandOutput("import -display " + xvfb_->display() + " -window " + std::to_string(panel->first) + " " +
                  (testArtifacts("setup-walk") / "panel-finish.png").string() +
                  " 2>/dev/null");
    ASSERT_GE(panel->second, 180) << "the panel offers no finish row (see setup-walk/panel-finish.png)\n" << log();
    ASSERT_TRUE(person_->clickIn(panel->first, 100, panel->second - 65));
    ASSERT_TRUE(app_->waitForError("[setup] the walk opens on step", 15s)) << log();
    std::optional<xcb_window_t> walk;
    for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
        if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    person_->pointAt(*walk, 100, 100);
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk waits for the picture"})) << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->picture().appliedPackets() > 0; }, 40s)) << log();
    const std::string said = app_->standardError();
    EXPECT_NE(said.find("dialing 127.0.0.30:"), std::string::npos) << log();
    EXPECT_EQ(said.find("dialing 127.0.0.20:"), std::string::npos) << "the first iMac was dialled\n" << log();
}

// Two saved iMacs with pairing on; the app dials the second, whose receiver
// shows a code: the code opens the walk for the second and shows there, on
// its tiles, and Codes match pairs the second.
class AppSetupWalkPairingTheSecondIMac : public AppSetupWalkForTheSecondIMac {
protected:
    std::string settingsText() const override {
        auto settings = nlohmann::json::parse(AppSetupWalkOnTheDisplayMode::settingsText());
        settings["app.tarnwick.preferences.pairing"] = {{"bool", true}};
        return settings.dump();
    }
    bool peerSpeaksPairing() const override { return true; }
    std::vector<std::string> arguments() const override {
        return {"--connect", "--session", "2", "--receiver", saved().back().address, "--localip", "127.0.0.1",
                "--transport", "network", "--retry", "1"};
    }
};

TEST_F(AppSetupWalkPairingTheSecondIMac, TheSecondIMacsCodeShowsInTheWalkForTheSecond) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    EXPECT_NE(app_->standardError().find("[setup] the walk opens on step 5 for the iMac " + saved().back().key),
              std::string::npos)
        << "the walk is the second iMac's\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    const std::string code = *peer_->code();
    tarnwick::testing::ensureQtApplication("offscreen");
    std::string read;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-second-code", [&](const QImage& shot) { return (read = readTiles(shot, code)) == code; }))
        << "the tiles read \"" << read << "\", the second iMac shows \"" << code << "\"\n" << log();
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the person says the codes match"})) << log();
    EXPECT_TRUE(peer_->waitUntil([&] { return peer_->established(); }, 15s)) << "the second iMac is paired\n" << log();
}

// The walk is on screen for the first iMac, pairing it with its own receiver,
// when a second copy asks the app to dial the second
// iMac, whose receiver shows a code too: the walk turns to the second iMac and
// shows the second's code.
class AppSetupWalkOpenForTheFirstWhenTheSecondPairs : public AppSetupWalkPairingTheSecondIMac {
protected:
    void SetUp() override {
        AppSetupWalkPairingTheSecondIMac::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = saved().front().address;
        config.speaksPairing = true;
        config.displayProfile = peer::standInDisplayProfile({"Loft", 1920, 1080, 2});
        first_.emplace(std::move(config));
        ASSERT_TRUE(first_->start()) << "the first iMac's receiver cannot listen";
    }
    std::vector<std::string> chosen() const override { return {}; }
    std::string settingsText() const override {
        auto settings = nlohmann::json::parse(AppSetupWalkPairingTheSecondIMac::settingsText());
        // The second copy's dial goes ahead without a question.
        settings["app.tarnwick.preferences.urlTrusted." + saved().back().address] = {{"bool", true}};
        return settings.dump();
    }
    std::vector<std::string> arguments() const override { return {}; }

    std::optional<peer::ReceiverPeer> first_;
};

TEST_F(AppSetupWalkOpenForTheFirstWhenTheSecondPairs, TheSecondIMacsCodeShowsInTheWalk) {
    ASSERT_TRUE(app_->waitForError("Tarnwick is running", 30s)) << log();
    ASSERT_TRUE(handOver("tarnwick://setup"));
    ASSERT_TRUE(app_->waitForError("[setup] the walk opens on step 5 for the iMac " + saved().front().key, 10s))
        << "the walk is the first iMac's, on its pairing\n" << log();
    const auto codesCompared = [&] { return timesIn(app_->standardError(), "[setup] the walk shows the code to compare"); };
    const auto walkWindow = [&]() -> std::optional<xcb_window_t> {
        std::optional<xcb_window_t> walk;
        for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
            if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
        if (walk) person_->pointAt(*walk, 100, 100);
        return walk;
    };
    ASSERT_TRUE(first_->waitUntil([&] { return first_->code().has_value(); }, 30s)) << "the first iMac shows no code\n"
                                                                                    << log();
    auto walk = walkWindow();
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    tarnwick::testing::ensureQtApplication("offscreen");
    // The walk opened before the first iMac's session dialled: it waited on
    // the connecting page, never concluding that the iMac cannot be reached,
    // and shows the first iMac's code on its tiles.
    const std::string firstCode = *first_->code();
    std::string firstRead;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-first-imac", [&](const QImage& shot) {
        return (firstRead = readTiles(shot, firstCode)) == firstCode;
    })) << "the tiles read \"" << firstRead << "\", the first iMac shows \"" << firstCode << "\"\n" << log();
    EXPECT_EQ(app_->standardError().find("[setup] the page reads sender.panel.cant_reach"), std::string::npos)
        << "the walk said it cannot reach the first iMac\n" << log();
    const size_t compared = codesCompared();

    ASSERT_TRUE(handOver("tarnwick://connect?session=2&receiver=" + saved().back().address +
                         "&localip=127.0.0.1&transport=network"));
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 30s)) << "the second iMac shows no code\n"
                                                                                  << log();
    const std::string code = *peer_->code();
    EXPECT_TRUE(app_->waitForError("[setup] the walk opens on step 5 for the iMac " + saved().back().key, 10s))
        << "the walk stays the first iMac's\n" << log();
    for (auto until = std::chrono::steady_clock::now() + 10s;
         codesCompared() == compared && std::chrono::steady_clock::now() < until;)
        if (app_->waitForExit(100ms)) break;
    ASSERT_GT(codesCompared(), compared) << "the walk shows no second code\n" << log();
    walk = walkWindow();
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    std::string read;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-turned-to-the-second", [&](const QImage& shot) {
        return (read = readTiles(shot, code)) == code;
    })) << "the tiles read \"" << read << "\", the second iMac shows \"" << code << "\"\n" << log();
}

// One saved iMac with pairing on, whose receiver is not listening yet: the
// walk opened on its pairing finds it out of reach. Then the receiver listens,
// a second copy asks the app to dial it, and its code shows: the walk shows
// that code on its tiles.
class AppSetupWalkOutOfReachAtFirst : public AppSetupWalkOnTheDisplayMode {
protected:
    std::string settingsText() const override {
        auto settings = nlohmann::json::parse(AppSetupWalkOnTheDisplayMode::settingsText());
        settings["app.tarnwick.preferences.pairing"] = {{"bool", true}};
        // The second copy's dial goes ahead without a question.
        settings["app.tarnwick.preferences.urlTrusted." + saved().front().address] = {{"bool", true}};
        return settings.dump();
    }
    bool peerListens() const override { return false; }
    bool peerSpeaksPairing() const override { return true; }
};

TEST_F(AppSetupWalkOutOfReachAtFirst, TheCodeShowsInTheWalkOnceTheIMacAnswers) {
    ASSERT_TRUE(app_->waitForError("Tarnwick is running", 30s)) << log();
    ASSERT_TRUE(handOver("tarnwick://setup"));
    ASSERT_TRUE(app_->waitForError("[setup] the walk opens on step 5 for the iMac " + saved().front().key, 10s)) << log();
    std::optional<xcb_window_t> walk;
    for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
        if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    person_->pointAt(*walk, 100, 100);
    ASSERT_TRUE(app_->waitForError("[setup] the page reads sender.panel.cant_reach", 20s))
        << "the walk never found the iMac out of reach\n" << log();
    tarnwick::testing::ensureQtApplication("offscreen");
    // The status turning to "not paired" (the old one leaving), and settled.
    for (int frame = 0; frame < 3; ++frame) shoot(*walk, "app-walk-out-of-reach-" + std::to_string(frame));
    app_->waitForExit(1s);
    shoot(*walk, "app-walk-out-of-reach-settled");

    ASSERT_TRUE(peer_->start()) << "the peer cannot listen on " << saved().front().address;
    ASSERT_TRUE(handOver("tarnwick://connect?session=1&receiver=" + saved().front().address +
                         "&localip=127.0.0.1&transport=network"));
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 30s)) << "the iMac shows no code\n" << log();
    const std::string code = *peer_->code();
    std::string read;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-reached-after-all", [&](const QImage& shot) {
        return (read = readTiles(shot, code)) == code;
    })) << "the tiles read \"" << read << "\", the iMac shows \"" << code << "\"\n" << log();
}

}  // namespace
