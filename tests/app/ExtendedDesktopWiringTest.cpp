// Each session's desktop join as the app wires it, over a scripted display
// configuration: the lid's return (the hand-off's mirror recovery) puts the
// mirror back and the session publishes the display's state; a mode chosen
// while streaming moves the display with a capture restart and no reconnect,
// while a refusal, iMac only and a session that does not stream reconnect
// instead; the receiver's "ready" lets a waiting display join the desktop,
// reaches the watch-on-iMac capture first, and only the join tells the window
// layout keeper that the arrangement is ready.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AutomationWiring.hpp"
#include "app/ExtendedDesktopWiring.hpp"
#include "display/DisplayModeController.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "platform/MainQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWindowLayout.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

namespace tarnwick {
namespace {

constexpr DisplayID kMain = 1;
constexpr DisplayID kVirtual = 7;

// Sets up a desktop with a 1920 × 1080 main display at the origin and the virtual one touching its
// right edge. The callbacks read the fixture's members when called, so a test can change onOutput_
// or virtualID_ after SetUp().
class ExtendedDesktopWiring : public testing::SessionOnUnitHost {
protected:
    void SetUp() override {
        SessionOnUnitHost::SetUp();
        displays_->add(kMain, {0, 0, 1920, 1080}, true);
        displays_->add(kVirtual, {1920, 0, 2560, 1440});
        auto& n = host_.neighbours;
        n.streaming.virtualDisplayID = [this] { return virtualID_; };
        // The capture rebuilt after a mode change streams again at once.
        n.streaming.softRestartCapture = [this](const std::string& label, std::function<void()> done) {
            restarts_.push_back(label);
            // Streaming is switched on again before done() runs, so whatever follows the restart
            // finds a session that streams.
            if (auto s = session_.lock()) s->setStreaming(true);
            done();
        };
        n.services.handOff.builtInDisplayOnline = [] { return std::optional<bool>(true); };
        ExtendedDesktopParts parts;
        // The lambda holds its own shared pointer to the configuration, so the wiring and the test
        // work on the same object. The return type is spelled out because the scripted class has
        // to be handed over as its base.
        parts.displays = [d = displays_]() -> std::shared_ptr<DisplayConfiguration> { return d; };
        parts.repoint = std::make_shared<DisplayModeRepoint>();
        // There are three answers: carried by an output, not carried, and no value for a display
        // this fixture knows nothing about.
        parts.displayHasOutput = [this](uint32_t display) -> std::optional<bool> {
            if (display != kVirtual) return std::nullopt;
            return onOutput_;
        };
        wireExtendedDesktop(host_, parts);
    }

    std::shared_ptr<DisplaySenderSession> streamingSession(DisplayCaptureSource source) {
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        // Kept as a weak pointer so that the fixture does not prolong the session's life; the test
        // that receives the returned pointer owns it.
        session_ = session;
        session->capture.captureSource.set(source);
        MonitorDisplayProfile profile;
        profile.panelWidth = 2560;
        profile.panelHeight = 1440;
        session->receiver.activeProfile = profile;
        session->link.isConnected.set(true);
        // Comes last, so that anything reacting to the start of streaming finds the source, the
        // profile and the connection already set.
        session->setStreaming(true);
        return session;
    }
    // Moves the queue's time on, so that work queued with a delay comes due within the given span.
    void settle(double seconds = 1.0) { MainQueue::pumped()->advance(seconds); }
    // Pending settings work on the link is what these tests take as the sign of a reconnect.
    bool reconnectScheduled(const DisplaySenderSession& s) const { return s.link.applySettingsWork != nullptr; }

    std::shared_ptr<ScriptedDisplayConfiguration> displays_ = std::make_shared<ScriptedDisplayConfiguration>();
    std::vector<std::string> restarts_;
    std::weak_ptr<DisplaySenderSession> session_;
    testing::LogRecorder logs_;
    bool onOutput_ = false;  // no output of the server carries the virtual display (Xvfb)
    DisplayID virtualID_ = kVirtual;
};

// Where the display stands while nothing can move it: its side to the main
// display as the desktop has it now; nothing while an output carries it (a
// display tool moves it then) or while there is no display.
TEST_F(ExtendedDesktopWiring, TheFixedPlaceIsTheSideTheDisplayStandsOn) {
    auto session = streamingSession(DisplayCaptureSource::extendedDesktop);
    const auto& place = session->host().neighbours.virtualDisplay.fixedPlace;
    // The side follows from the edge the two displays share. For "above", -1440 + 1440 = 0 is the
    // main display's top edge; for "below", y = 1080 is its bottom edge and the shift of 200 does
    // not matter. The last row repeats the bounds of the first, yet gives no side, because being
    // on an output outweighs the position.
    const struct {
        const char* name;
        DisplayRect bounds;
        bool onOutput;
        std::optional<DisplaySide> side;
    } rows[] = {
        {"beside, on the right", {1920, 0, 2560, 1440}, false, DisplaySide::right},
        {"at its saved place on the left", {-2560, 0, 2560, 1440}, false, DisplaySide::left},
        {"above", {0, -1440, 2560, 1440}, false, DisplaySide::above},
        {"below, a little to the right", {200, 1080, 2560, 1440}, false, DisplaySide::below},
        {"on the screen it mirrors", {0, 0, 1920, 1080}, false, DisplaySide::same},
        {"on an output a tool can move", {1920, 0, 2560, 1440}, true, std::nullopt},
    };
    for (const auto& row : rows) {
        displays_->add(kVirtual, row.bounds);
        onOutput_ = row.onOutput;
        EXPECT_EQ(place(), row.side) << row.name;
    }
    // The last row left this true, which alone gives no side. It is put back so that the missing
    // display is the only reason left.
    onOutput_ = false;
    virtualID_ = 0;
    EXPECT_EQ(place(), std::nullopt) << "no display";
}

TEST_F(ExtendedDesktopWiring, TheLidsReturnPutsTheMirrorBackAndTheStateIsPublished) {
    auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    session_ = session;
    session->capture.captureSource.set(DisplayCaptureSource::desktopMirror);
    session->receiver.activeProfile = MonitorDisplayProfile{};
    session->wiring.modeToRestoreAfterLid = DisplayMode::mirror;
    // Turning streaming on sets off the recovery, so the source, the profile and the mode to
    // restore have to be in place before it.
    session->setStreaming(true);  // the lid opened while the stream came back
    settle();
    EXPECT_EQ(displays_->mirrorsDisplay(kVirtual), kMain);
    EXPECT_TRUE(logs_.contains("Tarnwick: desktop mirror recovery attempt 1 for 7 configured=1"));
    EXPECT_NE(session->link.displayStateText.get().find("display 7 (mirror true, mirrors 1)"), std::string::npos)
        << session->link.displayStateText.get();
}

TEST_F(ExtendedDesktopWiring, AModeChosenWhileStreamingMovesTheDisplayWithoutAReconnect) {
    auto session = streamingSession(DisplayCaptureSource::extendedDesktop);
    applyDisplayModeChoice(*session, DisplayMode::mirror);
    settle();
    EXPECT_EQ(displays_->mirrorsDisplay(kVirtual), kMain);
    EXPECT_EQ(session->capture.captureSource.get(), DisplayCaptureSource::desktopMirror);
    EXPECT_FALSE(reconnectScheduled(*session));
    // Comparing the whole list shows that there was exactly one restart, with this label.
    EXPECT_EQ(restarts_, std::vector<std::string>{"after the display mode changed"});

    applyDisplayModeChoice(*session, DisplayMode::extend);
    settle();
    EXPECT_FALSE(displays_->isInMirrorSet(kVirtual));
    EXPECT_EQ(displays_->bounds(kVirtual), (DisplayRect{1920, 0, 2560, 1440})) << "beside the main display";
    EXPECT_FALSE(reconnectScheduled(*session));
    // The list is not cleared between the two choices, so 2 means one restart for each.
    EXPECT_EQ(restarts_.size(), 2u);
}

TEST_F(ExtendedDesktopWiring, WhatCannotMoveLiveReconnectsInstead) {
    struct Case {
        const char* name;
        DisplayMode mode;
        bool refused;
        bool streaming;
    };
    for (const Case& c : {Case{"refused", DisplayMode::mirror, true, true},
                          Case{"iMac only", DisplayMode::imacOnly, false, true},
                          Case{"not streaming", DisplayMode::mirror, false, false}}) {
        SCOPED_TRACE(c.name);
        restarts_.clear();
        // The scripted configuration is shared by all three cases, so a refusal left from the
        // first would also hit the next ones.
        displays_->refuseComplete.reset();
        if (c.refused) displays_->refuseComplete = ScriptedDisplayConfiguration::Refusal{5, -1};
        // Each case starts from a source other than the one it chooses, so that the choice is a
        // real change.
        auto session = streamingSession(c.mode == DisplayMode::imacOnly ? DisplayCaptureSource::desktopMirror
                                                                         : DisplayCaptureSource::extendedDesktop);
        // Only streaming is taken away; the link still counts as connected, so this case shows
        // that a connection alone is not enough for a live move.
        if (!c.streaming) session->setStreaming(false);
        applyDisplayModeChoice(*session, c.mode);
        // Looked at straight after the choice, before settle() gives the pending work time to run.
        EXPECT_TRUE(reconnectScheduled(*session));
        EXPECT_TRUE(restarts_.empty());
        EXPECT_FALSE(displays_->isInMirrorSet(kVirtual));
        session->teardown(std::nullopt, false, "sender_user_stop", false, {});
        // Lets delayed work of this session come due in its own round, so that none of it reaches
        // the next case.
        settle(3);
    }
    EXPECT_TRUE(logs_.contains("Tarnwick: the display mode switch was refused (the display configuration refused: the "
                               "completion) — reconnecting instead"));
}

TEST_F(ExtendedDesktopWiring, TheReceiversReadyLetsAWaitingDisplayJoin) {
    auto session = streamingSession(DisplayCaptureSource::extendedDesktop);
    // The session's profile is copied, changed and set back, so that the session and the wait
    // below work with the same profile.
    MonitorDisplayProfile probing = *session->receiver.activeProfile;
    probing.pairProbe = 1;
    session->receiver.activeProfile = probing;
    const auto& n = session->host().neighbours;
    n.virtualDisplay.waitForFirstPicture(kVirtual, probing, false);
    // Three seconds is well within the wait of ten, so the display must still be held back here.
    settle(3);
    EXPECT_TRUE(logs_.contains("Tarnwick: virtual display 7 waits 10 s for the iMac's first picture before joining the desktop"));
    EXPECT_FALSE(n.virtualDisplay.arrangementRecordingArmed()) << "nothing joins before the picture";
    n.pairProbe.picturePresented();
    settle();
    EXPECT_TRUE(logs_.contains("Tarnwick: the iMac presented its first picture; joining the extended desktop for display 7"));
    EXPECT_TRUE(n.virtualDisplay.firstPictureJoined());
    EXPECT_TRUE(n.virtualDisplay.arrangementRecordingArmed());
    // By now 3 + 1 + 10 = 14 seconds have passed since the wait began, so a ten-second time-out
    // that was still running would have fired.
    settle(10);
    EXPECT_TRUE(session->link.isStreaming.get()) << "the wait's time-out never ends a link that showed its picture";
    // The link's end lets the join start afresh.
    session->teardown(std::nullopt, false, "sender_user_stop", false, {});
    EXPECT_FALSE(n.virtualDisplay.arrangementRecordingArmed());
    EXPECT_FALSE(n.virtualDisplay.firstPictureJoined());
}

// What the window layout keeper hears, in order; the watch's hook writes here too.
struct JoinWatchingLayout final : SessionWindowLayout {
    explicit JoinWatchingLayout(std::vector<std::string>& c) : calls(c) {}
    void streamingChanged(bool) override {}
    void lidChanged(bool) override {}
    void displayLeaving() override {}
    void awaitDisplayReturn(bool) override {}
    void stopAll() override {}
    void reloadSnapshot() override {}
    void displayAppeared(uint32_t display) override { calls.push_back("appeared " + std::to_string(display)); }
    void arrangementApplied() override { calls.push_back("arranged"); }
    void displaysChanged() override {}
    void takeSnapshot() override {}
    // Held by reference so that the keeper and the watch's hook add to one list, which is what
    // makes their order comparable. The list must outlive the layout.
    std::vector<std::string>& calls;
};

TEST_F(ExtendedDesktopWiring, TheReadyReachesTheWatchFirstAndTheKeeperHearsOfTheArrangementAfterTheJoin) {
    std::vector<std::string> calls;
    host_.neighbours.services.handOff.makeWindowLayout = [&](const std::string&) {
        return std::make_shared<JoinWatchingLayout>(calls);
    };
    host_.neighbours.watchCapture.pictureArrived = [&] { calls.push_back("watch: picture"); };
    auto session = streamingSession(DisplayCaptureSource::extendedDesktop);
    MonitorDisplayProfile probing = *session->receiver.activeProfile;
    probing.pairProbe = 1;
    session->receiver.activeProfile = probing;
    // The display was made, as the streaming start tells the keeper.
    auto& handOff = session->services->handOff();
    // Has to come before the display is reported ready, so that there is a keeper to hear of it:
    // "appeared 7" below comes from that report.
    handOff.prepareWindowLayout("iMac|2560x1440", true);
    handOff.windowLayoutDisplayReady(kVirtual);
    const auto& n = session->host().neighbours;
    n.virtualDisplay.waitForFirstPicture(kVirtual, probing, false);
    settle(3);
    EXPECT_EQ(calls, std::vector<std::string>{"appeared 7"}) << "no arrangement before the display joined";
    n.pairProbe.picturePresented();
    // Checked before settle(): the watch hears of the picture within the call itself, while the
    // join waits for the main queue, so "arranged" is not there yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"appeared 7", "watch: picture"}));
    settle();
    EXPECT_TRUE(logs_.contains("Tarnwick: extended desktop recovery attempt 1 for 7 configured=1"));
    // The whole list is compared, so a second "arranged" or a repeated picture would fail as well
    // as a wrong order.
    EXPECT_EQ(calls, (std::vector<std::string>{"appeared 7", "watch: picture", "arranged"}));
    session->teardown(std::nullopt, false, "sender_user_stop", false, {});
}

}  // namespace
}  // namespace tarnwick
