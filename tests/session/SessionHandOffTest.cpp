// Streaming transitions on a session: who hears of them, the link path watch,
// and the iMac-only hand-off with the lid (remembered modes, the pending
// turn-on retried every 0.5 s up to 40 times) against a recording controller.
#include <gtest/gtest.h>

#include "discovery/LastConnected.hpp"
#include "platform/UserDefaults.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionWindowLayout.hpp"
#include "tests/session/SessionServicesFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Declared early because the override keeps a reference to Neighbours while Neighbours makes the
// override; the override's bodies follow once Neighbours is complete.
struct Neighbours;

// The session's own lid override and window layout keeper, recording into the neighbours' calls.
struct RecordingOverride final : SessionLidOverride {
    explicit RecordingOverride(Neighbours& n) : n(n) {}
    // Answered from the neighbours' flags at the time of the call, so a test can close the lid or
    // make the override active after the session was made.
    bool isActive() const override;
    bool lidClosed() const override;
    void sessionStreamingChanged(bool streaming, bool restarting) override;
    void rememberRole(InputControlRole role) override;
    std::optional<InputControlRole> previousRole() const override { return std::nullopt; }
    void end() override;
    Neighbours& n;
};

struct StreamingLayout final : SessionWindowLayout {
    // Writes into the same list as the other neighbours, which is what makes the order between the
    // layout, the lid, iMac-only and the drive visible. The calls with empty bodies below leave no
    // entry, so they cannot upset an exact comparison of that list.
    explicit StreamingLayout(std::vector<std::string>& calls) : calls(calls) {}
    void streamingChanged(bool s) override { calls.push_back(std::string("layout ") + (s ? "on" : "off")); }
    void lidChanged(bool closed) override { calls.push_back(std::string("layout lid ") + (closed ? "closed" : "open")); }
    void displayLeaving() override { calls.push_back("layout leaving"); }
    void awaitDisplayReturn(bool) override {}
    void stopAll() override {}
    void reloadSnapshot() override {}
    void displayAppeared(uint32_t) override {}
    void arrangementApplied() override {}
    void displaysChanged() override {}
    void takeSnapshot() override {}
    std::vector<std::string>& calls;
};

// The shared iMac-only controller, the lid override and the others, as records.
struct Neighbours {
    // The session that holds iMac-only, and the one still waiting for it. currentDisplayMode()
    // compares both with its own session's id.
    std::optional<std::string> sessionID, pendingFor;
    bool isOn = false, suspended = false, mayResume = true;
    bool lidOverride = false, lidClosed = false, lidActive = false;
    std::optional<bool> builtInOnline = true;
    // 0 means there is no virtual display yet. The reads are counted so that a test can tell how
    // often the session looked for one.
    uint32_t displayID = 0;
    int displayIDReads = 0;
    std::vector<std::string> calls;
    SessionLidActions lidActions;  // what the session gave its override

    // Points the host's ports at this object. The lambdas keep its address, so it has to stay in
    // place while a session uses them, and it has to be installed before the session is made.
    void install(DisplaySenderSessionHost& host) {
        auto& p = host.neighbours.services.handOff;
        // Made when the session is: only a session made with the lid display mode on has one.
        p.makeLidOverride = [this](SessionLidActions actions) -> std::shared_ptr<SessionLidOverride> {
            // The actions are kept even when no override is made. lidOverride is looked at here,
            // during the session's making, so setting it later has no effect on that session.
            lidActions = std::move(actions);
            return lidOverride ? std::make_shared<RecordingOverride>(*this) : nullptr;
        };
        p.makeWindowLayout = [this](const std::string&) { return std::make_shared<StreamingLayout>(calls); };
        p.iMacOnlySessionID = [this] { return sessionID; };
        p.iMacOnlyPendingFor = [this] { return pendingFor; };
        p.setIMacOnlyPendingFor = [this](std::optional<std::string> id) { pendingFor = id; };
        p.iMacOnlyIsOn = [this] { return isOn; };
        p.suspendIMacOnlyForLid = [this] { suspended = true; };
        p.iMacOnlyMayResumeAfterLid = [this] { return mayResume; };
        // Behaves like a controller and does not just record: it takes the session as holder and
        // clears the pending mark, so the session's next look at its mode sees the result. The
        // counterpart below lets the holder go and leaves a pending mark alone.
        p.turnIMacOnlyOn = [this](uint32_t id, const std::string& session) {
            calls.push_back("on " + std::to_string(id));
            isOn = true;
            sessionID = session;
            pendingFor.reset();
        };
        p.turnIMacOnlyOff = [this](const std::string& reason) {
            calls.push_back("off " + reason);
            isOn = false;
            sessionID.reset();
        };
        p.builtInDisplayOnline = [this] { return builtInOnline; };
        p.scheduleMirrorRecovery = [this](uint32_t id) { calls.push_back("mirror " + std::to_string(id)); };
        p.driveStreamingChanged = [this](const SessionDrivePicture& picture) {
            calls.push_back(std::string("drive ") + (picture.streaming ? "on" : "off"));
        };
        host.neighbours.streaming.virtualDisplayID = [this] {
            ++displayIDReads;
            return displayID;
        };
    }
    size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

bool RecordingOverride::isActive() const { return n.lidActive; }
bool RecordingOverride::lidClosed() const { return n.lidClosed; }
void RecordingOverride::sessionStreamingChanged(bool streaming, bool restarting) {
    n.calls.push_back(std::string("lid streaming ") + (streaming ? "on" : "off") + (restarting ? " restarting" : ""));
}
void RecordingOverride::rememberRole(InputControlRole role) { n.calls.push_back("lid role " + std::string(toString(role))); }
void RecordingOverride::end() { n.calls.push_back("lid end"); }

// Carries nothing, as the tests only ask whether the session still holds a watch.
class PathWatch final : public LinkPathWatch {};

class SessionHandOffTest : public SessionServicesFixture {
protected:
    void SetUp() override {
        SessionServicesFixture::SetUp();
        // The base SetUp() comes first, so that the ports installed here are the ones a later
        // connect() finds.
        neighbours_.install(host_);
        // The callback is dropped, so no path update arrives; the watch only exists or does not.
        host_.watchLinkPath = [](std::function<void(LinkPathUpdate)>) -> std::unique_ptr<LinkPathWatch> {
            return std::make_unique<PathWatch>();
        };
        host_.neighbours.input.updateInjectionState = [this](bool, bool) { ++injectionUpdates_; };
    }
    // Sets the capture source after connecting and before any streaming, since the hand-off
    // decides by the source when the stream starts.
    DisplaySenderSession& connectIn(DisplayCaptureSource source) {
        DisplaySenderSession& session = connect();
        session.capture.captureSource.set(source);
        return session;
    }
    SessionHandOff& handOff() { return services().handOff(); }
    const std::string& id() const { return session_->wiring.id; }

    Neighbours neighbours_;
    int injectionUpdates_ = 0;
};

// Compares the whole list, so a call too many, too few or out of order fails. On a stop, iMac-only
// is turned off after the lid and the layout have heard of it and before the drive does.
TEST_F(SessionHandOffTest, StartAndStopTellTheNeighboursInOrder) {
    neighbours_.lidOverride = true;
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::desktopMirror);
    // Makes the layout keeper, without which there would be no "layout" entries. The calls it
    // causes are cleared, so the list below holds the streaming changes alone.
    handOff().prepareWindowLayout("A|1920x1080", true);
    neighbours_.calls.clear();
    int changed = 0;
    session.link.onStreamingChanged = [&] { ++changed; };
    session.setStreaming(true);
    EXPECT_TRUE(session.link.linkPathMonitor);
    EXPECT_TRUE(LastConnected::load(session.wiring.pairingRecordID, *host_.defaults));
    // This flag is what adds "restarting" to the lid's record of the stop.
    session.capture.captureRestarts.inProgress = true;
    // Makes this session the holder of iMac-only; the stop then turns it off with the reason "the
    // stream stopped".
    neighbours_.sessionID = id();
    session.setStreaming(false);
    EXPECT_EQ(neighbours_.calls, (std::vector<std::string>{"lid streaming on", "layout on", "drive on",
                                                           "lid streaming off restarting", "layout off",
                                                           "off the stream stopped", "drive off"}));
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(session.link.linkPathMonitor);

    // The same value again: only the injection state is refreshed.
    const int updates = injectionUpdates_;
    neighbours_.calls.clear();
    session.setStreaming(false);
    EXPECT_EQ(injectionUpdates_, updates + 1);
    EXPECT_TRUE(neighbours_.calls.empty());
    EXPECT_EQ(changed, 2);
}

TEST_F(SessionHandOffTest, StopWhileTheVPNBlockShowsKeepsThePathWatch) {
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::desktopMirror);
    session.setStreaming(true);
    // The status has to be set before the stop. An ordinary stop lets the watch go, as the test
    // above shows; with the VPN block showing, the same call keeps it.
    session.setStatus(DisplaySenderStatusState::vpnBlocked("VPN", "the VPN settings"));
    session.setStreaming(false);
    EXPECT_TRUE(session.link.linkPathMonitor);
}

TEST_F(SessionHandOffTest, PendingIMacOnlyWaitsForTheVirtualDisplay) {
    struct Row {
        const char* name;
        DisplayCaptureSource source;
        std::optional<double> displayAppearsAfter;
        bool wantOn;
    };
    const Row rows[] = {
        {"extend, the display appears after 3 s", DisplayCaptureSource::extendedDesktop, 3.0, true},
        {"extend, no display ever", DisplayCaptureSource::extendedDesktop, std::nullopt, false},
        {"mirror", DisplayCaptureSource::desktopMirror, 3.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the records of the row before. The object keeps its address, and the ports are
        // installed again for the session made next.
        neighbours_ = Neighbours{};
        neighbours_.install(host_);
        DisplaySenderSession& session = connectIn(row.source);
        // Stands for a mode remembered from earlier. The start of the stream uses it up and turns
        // it into the pending mark, so it reads false right after.
        session.wiring.restoredIMacOnly = true;
        LogRecorder log;
        session.setStreaming(true);
        EXPECT_TRUE(log.contains("[imac-only] chosen: on once the iMac streams in Extend"));
        EXPECT_FALSE(session.wiring.restoredIMacOnly);
        // The mode already reads as iMac-only while the turn-on is still pending and nothing has
        // been switched.
        EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::imacOnly);
        if (row.displayAppearsAfter) {
            // Stops 10 ms short of the 3 s, so the try due at 3 s is the first to find display 77.
            advance(*row.displayAppearsAfter - 0.01);
            EXPECT_EQ(neighbours_.count("on 77"), 0u);
            neighbours_.displayID = 77;
        }
        // Longer than the 20 s that 40 tries at 0.5 s take, so the tries have run out by the end
        // in the rows without a turn-on.
        advance(30.0);
        EXPECT_EQ(neighbours_.count("on 77"), row.wantOn ? 1u : 0u);
        if (!row.wantOn) {
            // One look at the start and one for each retry. The mirror row uses up its tries as
            // well, although its display is there from 3 s on: a display alone does not turn
            // iMac-only on outside Extend.
            EXPECT_EQ(neighbours_.displayIDReads, SessionHandOff::pendingTries + 1);
        }
        // Ends this row's session before the next one is made. gtest calls TearDown() once more
        // after the body, so it has to bear a second call.
        TearDown();
    }
}

TEST_F(SessionHandOffTest, TheLidClosingSuspendsIMacOnlyAndOpeningBringsItBack) {
    neighbours_.lidOverride = true;
    neighbours_.displayID = 77;
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    session.setStreaming(true);
    // Puts the controller by hand into the state it has with iMac-only on for this session, so
    // that closing the lid has something to turn off.
    neighbours_.isOn = true;
    neighbours_.sessionID = id();
    neighbours_.calls.clear();

    neighbours_.lidClosed = true;
    handOff().applyLidState(true, DisplayMode::imacOnly);
    EXPECT_TRUE(neighbours_.suspended);
    EXPECT_EQ(neighbours_.calls, std::vector<std::string>{"off lid closed"});
    EXPECT_EQ(session.wiring.modeToRestoreAfterLid, DisplayMode::imacOnly);
    // Turning it off cleared the controller's session, yet the mode still reads as iMac-only: the
    // mode remembered for the lid now answers for it.
    EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::imacOnly);

    // The lid opens before the built-in panel is back: the mode is kept.
    neighbours_.lidClosed = false;
    neighbours_.builtInOnline = false;
    handOff().resumeModeAfterLid();
    EXPECT_EQ(session.wiring.modeToRestoreAfterLid, DisplayMode::imacOnly);

    neighbours_.builtInOnline = true;
    // With the panel online the remembered mode is put back at once, on display 77, and then
    // forgotten, so a later opening does not apply it again.
    handOff().applyLidState(false, DisplayMode::imacOnly);
    EXPECT_EQ(neighbours_.count("on 77"), 1u);
    EXPECT_FALSE(session.wiring.modeToRestoreAfterLid);
}

TEST_F(SessionHandOffTest, TheLidOpeningBeforeTheDisplayIsKnownMarksIMacOnlyPending) {
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    session.setStreaming(true);
    LogRecorder log;
    // displayID is still 0, so there is nothing to turn iMac-only on for. The session marks itself
    // as pending, in the same way as a restored mode at the start of a stream.
    handOff().applyLidState(false, DisplayMode::imacOnly);
    EXPECT_EQ(neighbours_.pendingFor, id());
    EXPECT_TRUE(log.contains("[imac-only] chosen: on once the iMac streams in Extend"));
    // A remembered mirror sets the desktop mirror up again for the virtual display.
    neighbours_.displayID = 5;
    handOff().applyLidState(false, DisplayMode::mirror);
    EXPECT_EQ(neighbours_.count("mirror 5"), 1u);
}

TEST_F(SessionHandOffTest, CurrentDisplayMode) {
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::extend);
    session.capture.captureSource.set(DisplayCaptureSource::desktopMirror);
    EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::mirror);
    // Another session holding iMac-only does not change this one's mode. Its own pending mark
    // below does, even while the other still holds it and the source is the mirror.
    neighbours_.sessionID = "another session";
    EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::mirror);
    neighbours_.pendingFor = id();
    EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::imacOnly);
}

// Each change that currentDisplayMode() reads tells the watch: the lid's, the
// remembered mode let go by a choice, the capture source and the iMac-only
// controller; a dropped watch hears nothing more.
TEST_F(SessionHandOffTest, TheDisplayModeWatchHearsEveryChangeTheModeReads) {
    Published<std::optional<std::string>> controller;
    // Has to be in place before the session is made. The subscription is handed back to the
    // session's watch, so dropping the watch can end it.
    host_.neighbours.services.handOff.watchIMacOnly = [&](std::function<void()> changed) {
        return controller.subscribe([changed](const auto&) { changed(); });
    };
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    int told = 0;
    auto watch = handOff().watchDisplayMode([&] { ++told; });
    const struct {
        const char* name;
        std::function<void()> change;
        DisplayMode mode;
    } steps[] = {
        {"the lid closes", [&] { handOff().applyLidState(true, DisplayMode::imacOnly); }, DisplayMode::imacOnly},
        {"a choice lets the remembered mode go", [&] { handOff().forgetModeAfterLid(); }, DisplayMode::extend},
        {"the capture source", [&] { session.capture.captureSource.set(DisplayCaptureSource::desktopMirror); },
         DisplayMode::mirror},
        {"the iMac-only controller", [&] { neighbours_.sessionID = id(); controller.set(id()); }, DisplayMode::imacOnly},
    };
    // The steps build on one another: the lid leaves iMac-only remembered, letting it go shows
    // Extend again, the source then makes it mirror, and the controller overrides that. The last
    // step sets the session id before it publishes, so a listener that reads the mode at once gets
    // the new one.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = told;
        step.change();
        // At least one call is asked for, not exactly one, as a single change may be reported
        // through more than one source.
        EXPECT_GT(told, before);
        EXPECT_EQ(handOff().currentDisplayMode(), step.mode);
    }
    const int before = told;
    handOff().forgetModeAfterLid();
    EXPECT_EQ(told, before) << "nothing was remembered";
    watch.reset();
    // The lid and the controller both change once more, so a subscription left behind on either
    // would raise the count.
    handOff().applyLidState(true, DisplayMode::extend);
    controller.set(std::nullopt);
    EXPECT_EQ(told, before);
}

// The lid override's own answer is what the session's readers get.
TEST_F(SessionHandOffTest, TheLidOverrideActiveAnswerIsTheOverrides) {
    struct Override : SessionLidOverride {
        bool active = false;
        bool isActive() const override { return active; }
        bool lidClosed() const override { return active; }
        void sessionStreamingChanged(bool, bool) override {}
        void rememberRole(InputControlRole) override {}
        std::optional<InputControlRole> previousRole() const override { return std::nullopt; }
        void end() override { active = false; }
    };
    // The test keeps its own hold on the override, so it can change the answer after the session
    // was made.
    auto made = std::make_shared<Override>();
    host_.neighbours.services.handOff.makeLidOverride = [made](SessionLidActions) { return made; };
    connectIn(DisplayCaptureSource::extendedDesktop);
    EXPECT_FALSE(handOff().lidOverrideActive());
    made->active = true;
    // The flag was flipped without telling the session, so the answer is fetched at each call and
    // not kept. It also decides the mode: iMac-only, with the source still Extend and no session
    // on the controller.
    EXPECT_TRUE(handOff().lidOverrideActive());
    EXPECT_EQ(handOff().currentDisplayMode(), DisplayMode::imacOnly);
}

// A role the person (or the service) chooses while the closed lid holds the
// session is the one the lid's opening puts back; the lid's own change of the
// role is not remembered.
TEST_F(SessionHandOffTest, ARoleChosenWhileTheLidHoldsTheSessionIsRememberedForTheLid) {
    neighbours_.lidOverride = true;
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    session.setInputControlRole(InputControlRole::receiverMaster);
    EXPECT_EQ(neighbours_.count("lid role receiverMaster"), 0u) << "the lid is open";

    neighbours_.lidActive = true;
    // Goes through the actions the session gave its override when it was made. The role changes
    // the same way, but this path does not report it back to the override as a choice to remember.
    neighbours_.lidActions.setInputControlRole(InputControlRole::off);  // the lid's own change
    EXPECT_EQ(session.pointer.inputControlRole.get(), InputControlRole::off);
    session.setInputControlRole(InputControlRole::senderMaster);
    // The list has not been cleared since the start, so this also proves that neither
    // receiverMaster nor the lid's own off was remembered.
    EXPECT_EQ(neighbours_.calls, std::vector<std::string>{"lid role senderMaster"});
    EXPECT_EQ(session.pointer.inputControlRole.get(), InputControlRole::senderMaster);
}

// The teardown ends the session's own lid override and tells its window
// layout keeper that the display leaves, before the display goes.
TEST_F(SessionHandOffTest, TheTeardownEndsTheLidOverrideAndTheDisplayLeavesTheWindowLayout) {
    neighbours_.lidOverride = true;
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    // Without a keeper there would be nobody to hear that the display leaves.
    handOff().prepareWindowLayout("A|1920x1080", true);
    session.setStreaming(true);
    neighbours_.calls.clear();
    session.teardown(DisplaySenderStatusState::stopped(), false, "sender_user_stop", false, {});
    // The teardown may make other calls in between, so the entries are looked up one by one. Only
    // the order of "layout leaving" and "layout off" is fixed; "lid end" just has to be there.
    const auto& calls = neighbours_.calls;
    const auto end = std::find(calls.begin(), calls.end(), "lid end");
    const auto leaving = std::find(calls.begin(), calls.end(), "layout leaving");
    const auto stopped = std::find(calls.begin(), calls.end(), "layout off");
    ASSERT_NE(end, calls.end());
    ASSERT_NE(leaving, calls.end());
    ASSERT_NE(stopped, calls.end());
    EXPECT_LT(leaving, stopped) << "the keeper hears the display leave while it still streams";
}

// A window layout keeper that records what the session tells it.
struct RecordingLayout : SessionWindowLayout {
    // Unlike StreamingLayout this one records every call, and into a list of its own, so the full
    // traffic to one keeper can be compared.
    std::vector<std::string>& calls;
    explicit RecordingLayout(std::vector<std::string>& c) : calls(c) {}
    void streamingChanged(bool s) override { calls.push_back(std::string("streaming ") + (s ? "on" : "off")); }
    void lidChanged(bool closed) override { calls.push_back(std::string("lid ") + (closed ? "closed" : "open")); }
    void displayLeaving() override { calls.push_back("leaving"); }
    void awaitDisplayReturn(bool) override { calls.push_back("await"); }
    void stopAll() override { calls.push_back("stop"); }
    void reloadSnapshot() override { calls.push_back("reload"); }
    void displayAppeared(uint32_t display) override { calls.push_back("appeared " + std::to_string(display)); }
    void arrangementApplied() override { calls.push_back("arranged"); }
    void displaysChanged() override { calls.push_back("changed"); }
    void takeSnapshot() override { calls.push_back("snapshot"); }
};

TEST_F(SessionHandOffTest, TheWindowLayoutKeeperIsKeptPerReceiverDisplayKey) {
    std::vector<std::string> made, calls;
    // Called only when a keeper has to be made, so made counts new keepers. The keepers share one
    // list, which shows the old one being stopped before the new one is set up.
    host_.neighbours.services.handOff.makeWindowLayout = [&](const std::string& key) {
        made.push_back(key);
        return std::make_shared<RecordingLayout>(calls);
    };
    DisplaySenderSession& session = connectIn(DisplayCaptureSource::extendedDesktop);
    handOff().prepareWindowLayout("A|1920x1080", true);
    handOff().windowLayoutDisplayReady(7);
    session.setStreaming(true);
    // Adds a single "reload" to the list: a known key keeps its keeper and just reads the snapshot
    // again, while a new keeper is first told the state of the lid.
    handOff().prepareWindowLayout("A|1920x1080", true);  // the same display again: the same keeper
    // The three calls from here on leave "snapshot", "leaving" and "await" in the list, in that
    // order.
    handOff().windowLayoutWillSleep();
    handOff().windowLayoutLeaving();
    handOff().windowLayoutGone();
    EXPECT_EQ(made, (std::vector<std::string>{"A|1920x1080"}));
    // The display's arrival is no arrangement yet: that waits for the desktop join.
    EXPECT_EQ(calls, (std::vector<std::string>{"lid open", "reload", "appeared 7", "streaming on", "reload", "snapshot",
                                               "leaving", "await"}));
    calls.clear();
    handOff().prepareWindowLayout("B|2560x1440", true);  // another panel size: a new keeper
    EXPECT_EQ(made.back(), "B|2560x1440");
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "lid open", "reload"}));
    calls.clear();
    handOff().prepareWindowLayout("B|2560x1440", false);  // not allowed: stopped and dropped
    EXPECT_EQ(calls, (std::vector<std::string>{"stop"}));
    // After the stop the session holds no keeper at all, so allowing the layout again would have
    // to make a new one.
    EXPECT_FALSE(handOff().hasWindowLayout());
}

}  // namespace
