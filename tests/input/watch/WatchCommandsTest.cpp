// The watch commands: what the views show for a session, the refusals they
// remember, the display taken back from the iMac's own playback, and the hot
// key that starts, cancels or leaves alone an episode.
#include <gtest/gtest.h>

#include "input/watch/WatchCommands.hpp"

using namespace tarnwick;
using Outcome = WatchOnIMacCoordinator::ToggleOutcome;
using P = WatchViewPhase;

namespace {

struct Fixture {
    bool enabled = true, watching = false, registered = true;
    std::optional<uint64_t> owner, selected = 1;
    P viewPhase = P::ready;
    std::map<uint64_t, WatchCommands::SessionState> states;
    std::vector<uint64_t> toggles, claims;
    Outcome next = Outcome::started;
    std::function<void()> hotKey;
    WatchCommands commands{ports()};

    Fixture() {
        WatchCommands::SessionState s;
        s.connected = true;
        s.connection = "c1";
        s.hasPicture = true;
        s.watchVersion = 1;
        s.name = "Den";
        states[1] = s;
    }
    WatchCommands::Ports ports() {
        WatchCommands::Ports p;
        p.featureEnabled = [this] { return enabled; };
        p.selectedSession = [this] { return selected; };
        p.state = [this](uint64_t id) -> std::optional<WatchCommands::SessionState> {
            auto found = states.find(id);
            if (found == states.end()) return std::nullopt;
            return found->second;
        };
        p.toggle = [this](uint64_t id) {
            toggles.push_back(id);
            return next;
        };
        p.claimDisplay = [this](uint64_t id) {
            claims.push_back(id);
            return true;
        };
        p.owner = [this] { return owner; };
        p.viewPhase = [this] { return viewPhase; };
        p.isWatching = [this] { return watching; };
        p.registerHotKey = [this](std::function<void()> pressed) {
            hotKey = std::move(pressed);
            return registered;
        };
        return p;
    }
    std::optional<P> phase(uint64_t id = 1) {
        auto model = commands.model(id);
        return model ? std::optional<P>(model->phase) : std::nullopt;
    }
};

}  // namespace

TEST(WatchCommands, HotKeyStartsForTheSelectedSessionButNotWhileWatching) {
    Fixture f;
    f.commands.installHotKey();
    ASSERT_TRUE(f.hotKey);
    f.hotKey();
    EXPECT_EQ(f.toggles, std::vector<uint64_t>{1});
    f.watching = true;
    f.owner = 1;
    f.hotKey();  // the relay's policy answers the chord while watching
    EXPECT_EQ(f.toggles.size(), 1u);
    f.watching = false;
    f.selected.reset();
    f.owner.reset();
    f.hotKey();  // nothing streams
    EXPECT_EQ(f.toggles.size(), 1u);
}

TEST(WatchCommands, WithoutAWatchVersionTheViewsSayUpdateAndNothingIsAsked) {
    Fixture f;
    f.states[1].watchVersion.reset();
    f.commands.installHotKey();
    f.hotKey();
    EXPECT_TRUE(f.toggles.empty());
    EXPECT_EQ(f.phase(), P::updateReceiver);
}

TEST(WatchCommands, SwitchOffMeansNoHotKeyNoModelNoCommand) {
    Fixture f;
    f.enabled = false;
    f.commands.installHotKey();
    EXPECT_FALSE(f.hotKey);
    EXPECT_FALSE(f.commands.hotKeyRegistered());
    EXPECT_EQ(f.phase(), std::nullopt);
    f.commands.perform(WatchAction::watch, 1);
    EXPECT_TRUE(f.toggles.empty());
}

TEST(WatchCommands, RefusalsStayUntilAStartAndFailuresStayVisible) {
    Fixture f;
    f.next = Outcome::needsPhysicalScreen;
    f.commands.perform(WatchAction::watch, 1);
    EXPECT_EQ(f.phase(), P::openLid);
    f.next = Outcome::started;
    f.commands.perform(WatchAction::retry, 1);
    EXPECT_EQ(f.phase(), P::ready);
    // The last episode ended failed: it stays so while nothing else starts.
    f.viewPhase = P::failed;
    EXPECT_EQ(f.phase(), P::failed);
    // Another session's episode hides this session's model.
    f.owner = 2;
    EXPECT_EQ(f.phase(), std::nullopt);
}

TEST(WatchCommands, LocalPlaybackBlocksUntilTheDisplayIsTakenOnThisConnection) {
    Fixture f;
    f.states[1].holdsLocalPlayback = true;
    EXPECT_EQ(f.phase(), P::localPlayback);
    f.commands.perform(WatchAction::watch, 1);
    EXPECT_TRUE(f.toggles.empty());
    f.commands.perform(WatchAction::takeDisplay, 1);
    EXPECT_EQ(f.claims, std::vector<uint64_t>{1});
    EXPECT_EQ(f.phase(), P::ready);
    f.states[1].connection = "c2";  // a reconnection: the claim no longer counts
    EXPECT_EQ(f.phase(), P::localPlayback);
}

TEST(WatchCommands, ActionWordsOfTheViews) {
    EXPECT_EQ(WatchCommands::actionNamed("watch"), WatchAction::watch);
    EXPECT_EQ(WatchCommands::actionNamed("takeDisplay"), WatchAction::takeDisplay);
    EXPECT_EQ(WatchCommands::actionNamed("Watch"), std::nullopt);
}
