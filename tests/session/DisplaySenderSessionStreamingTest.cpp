// The streaming start on a session without a display: the order of statuses,
// the pipeline line, the refusals with their stop reasons and the first-frame
// wait on the pumped main queue's manual clock. The capture side is scripted
// through the session's streaming port.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Case = DisplaySenderStatusState::Case;

// Runs one session at a time against a scripted host. The hooks read session_ when they are
// called, so the streaming hooks may only run while a session from makeSession exists. Nothing
// here waits in real time: delays pass when a test advances the pumped main queue, whose clock
// runs on from test to test, so only differences in time count.
class SessionStreamingStart : public ::testing::Test {
protected:
    // The hooks go into host_ before a session is made from it, and a test that replaces one does
    // so before its own makeSession for the same reason.
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        host_.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };

        // The first session's wait for discovery has its own tests.
        discoveredAlready(host_);
        auto& streaming = host_.neighbours.streaming;
        // Notes the status at the moment of the call, which is how a test sees a status that is
        // already replaced when startStreaming returns. The answer is displayMade_: true for a
        // display that was made, false for one that was not.
        streaming.createReceiverDisplay = [this](const MonitorDisplayProfile&) {
            statuses_.push_back(session_->link.statusState.kind);
            ++displaysMade_;
            return displayMade_;
        };
        // The same 77 has to come back as the displayID of the picture handed to the pipeline.
        streaming.virtualDisplayID = [] { return uint32_t{77}; };
        streaming.screenRecordingGranted = [this] { return permission_; };
        streaming.startPipeline = [this](const CapturePicture& picture, const MonitorDisplayProfile&) {
            statuses_.push_back(session_->link.statusState.kind);
            pictures_.push_back(picture);
            return true;
        };
        // Tells the session at once that streaming started, inside the start itself, so the
        // session already waits for its first frame when startStreaming returns, unless the start
        // had to wait for discovery.
        streaming.startCaptureStream = [this](const CapturePicture&) {
            session_->streamingStarted();
            return true;
        };
        // Read afresh on each call: a test changes what the watchdog sees by writing to health_.
        streaming.captureHealth = [this] { return health_; };
        // Stands for the whole rebuild. The new pipeline and the word that streaming started come
        // before done, so the session is complete again by the time it hears that the restart is
        // over.
        streaming.softRestartCapture = [this](const std::string& label, std::function<void()> done) {
            restartLabels_.push_back(label);
            // The session stopped the capture and its pipeline: a rebuild that works.
            session_->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
            session_->streamingStarted();
            done();
        };
        host_.neighbours.automation.suspendAutomaticReconnection = [this](const std::string& reason) {
            suspendReasons_.push_back(reason);
        };
        host_.neighbours.automation.userStoppedSession = [this](const std::string&) { ++autoConnectTold_; };
        // The argument is ignored; the flag only shows whether an activity is being held at this
        // moment.
        streaming.beginStreamingActivity = [this](bool) { activityHeld_ = true; };
        streaming.endStreamingActivity = [this] { activityHeld_ = false; };
    }
    void TearDown() override {
        // The order matters: the goodbye completes while the session is still there, then the
        // session goes, and the last ten seconds run out timers left on the shared queue while the
        // fixture they may refer to is still alive.
        finishSends();
        session_.reset();
        MainQueue::pumped()->advance(10.0);
    }

    // A connected session (so that a teardown has a link to end).
    void makeSession(DisplayCapturePreset preset = DisplayCapturePreset::standard1440p) {
        // An earlier session's teardown may still wait for its goodbye. It has to complete before
        // connection_ is replaced, or its completions would be lost with the old connection. Tests
        // that loop over scenarios rely on this.
        finishSends();
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        connection_ = std::make_shared<RecordingConnection>();
        // The link is put in by hand instead of through connect(), so no dial comes before the
        // streaming start.
        session_->link.connection = connection_;
        session_->link.isConnected.set(true);
        session_->capture.capturePreset.set(preset);
    }
    // The teardown's goodbye waits for its send to complete: complete it.
    void finishSends() {
        // There is no connection yet when the first makeSession calls this.
        if (!connection_) return;
        // The list is taken out before any completion runs, since a completion may send again and
        // so add to the connection's list during the loop. The clear() gives the moved-from vector
        // a known, empty state.
        auto completions = std::move(connection_->completions);
        connection_->completions.clear();
        for (const auto& completion : completions) {
            completion.complete(std::nullopt);
        }
        // Completions may queue further work with a delay; three seconds on the manual clock let
        // it run.
        MainQueue::pumped()->advance(3.0);
    }
    // The default of 1 is a receiver that offers tiles. Passing nullopt gives one that offers
    // none, which the start refuses.
    static MonitorDisplayProfile profile(std::optional<int64_t> tileProtocol = 1) {
        MonitorDisplayProfile p;
        p.tileProtocol = tileProtocol;
        return p;
    }

    // The host gets a raw pointer to this monitor. Declared before host_ and session_, it is
    // destroyed after both.
    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<RecordingConnection> connection_;
    // What the scripted display creation answers.
    std::optional<bool> displayMade_ = true;
    int displaysMade_ = 0;
    bool permission_ = true;
    std::vector<Case> statuses_;
    std::vector<CapturePicture> pictures_;
    std::vector<std::string> suspendReasons_;
    CaptureHealth health_;
    // A running total of frames, not a rate; it reaches the session only in a test that installs
    // the sentFrames hook.
    int64_t sent_ = 0;
    bool activityHeld_ = false;
    std::vector<std::string> restartLabels_;
    // Counts over the whole test and is not reset between scenarios.
    int autoConnectTold_ = 0;
    LogRecorder logs_;
};

// Follows a start that succeeds, from the display to the first picture, and then past the moment
// at which the first-frame wait would have ended.
TEST_F(SessionStreamingStart, WalksToCaptureActiveAndLogsThePipeline) {
    host_.neighbours.streaming.sentFrames = [this] { return sent_; };
    makeSession();
    session_->startStreaming(profile());
    // The display was asked for under the first status and the pipeline under the second. The
    // third, checked next, follows from the scripted capture stream calling streamingStarted.
    EXPECT_EQ(statuses_, (std::vector<Case>{Case::creatingVirtualDisplay, Case::startingCapture}));
    EXPECT_EQ(session_->link.statusState.kind, Case::captureStartedWaitingFirstFrame);
    EXPECT_TRUE(activityHeld_);
    EXPECT_TRUE(logs_.contains(
        "capture: pipeline started preset=standard1440p source=desktopMirror codec=Lossless tiles rawNV12=false "
        "tiles=true"));
    ASSERT_EQ(pictures_.size(), 1u);
    EXPECT_EQ(pictures_[0].displayID, 77u);
    EXPECT_TRUE(pictures_[0].tiles);

    sent_ = 30;
    MainQueue::pumped()->advance(1.0);  // the tick: 30 frames sent in its second
    EXPECT_EQ(session_->live.liveMetrics->senderFPS.get(), 30);
    // This makes 1.0 + 2.9 = 3.9 s since the start, just inside the four-second wait. The total
    // stays at 30, so the later ticks count no new frames and the rate checked below has dropped
    // back to 0.
    MainQueue::pumped()->advance(2.9);
    // Frames counted as sent do not make the link pictured; only the word of the first encoded
    // frame does.
    EXPECT_NE(session_->link.reach, LinkReach::pictured);
    session_->firstEncodedFrameReceived();
    EXPECT_EQ(session_->link.reach, LinkReach::pictured) << "a picture went out on this link";
    EXPECT_EQ(session_->live.liveMetrics->senderFPS.get(), 0);
    EXPECT_EQ(session_->link.statusState.kind, Case::captureActive);
    EXPECT_EQ(session_->link.statusState.codec, "Lossless tiles");
    EXPECT_EQ(session_->link.statusState.text, "2560 × 1440");
    // Now 8.9 s have passed since the start, well beyond the four seconds, so a wait that was
    // still running would have ended the session.
    MainQueue::pumped()->advance(5.0);  // the first frame came in time: no time-out
    EXPECT_EQ(session_->link.statusState.kind, Case::captureActive);
    EXPECT_TRUE(suspendReasons_.empty());
    EXPECT_EQ(logs_.count("connect: teardown reason="), 0u);
}

// A live switch of the display mode restarts the capture with its new
// source: the restarted capture's first picture makes the status name the
// mode that streams now. A restart that keeps the source leaves the status as
// it is, and so does one whose status says something else by then.
TEST_F(SessionStreamingStart, TheStatusNamesTheModeThatStreamsAfterALiveSwitch) {
    makeSession();
    session_->startStreaming(profile());
    session_->firstEncodedFrameReceived();
    const auto mirror = session_->link.statusText.get();
    ASSERT_EQ(session_->link.statusState.kind, Case::captureActive);
    EXPECT_EQ(session_->link.statusState.source, DisplayCaptureSource::desktopMirror);
    std::vector<std::string> texts;
    // The returned subscription is held in a variable so that it lasts for the rest of the test.
    auto watch = session_->link.statusText.subscribe([&](const std::string& t) { texts.push_back(t); });

    // Changing the source alone restarts nothing in this test; the restart is asked for separately
    // on the next line.
    session_->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);  // Extend chosen while streaming
    session_->softRestartCapture("display mode", [] {});
    session_->firstEncodedFrameReceived();
    EXPECT_EQ(session_->link.statusState.kind, Case::captureActive);
    EXPECT_EQ(session_->link.statusState.source, DisplayCaptureSource::extendedDesktop);
    // The source in the state is not enough: the text people read must change too, and it must
    // contain the new mode's localized name.
    EXPECT_NE(session_->link.statusText.get(), mirror);
    EXPECT_NE(session_->link.statusText.get().find(LocalizationStore::shared().text("sender.source.extended_desktop", DisplaySenderLanguage::english)), std::string::npos)
        << session_->link.statusText.get();

    // Counted after the switch has settled, so one more notification of the status text would show
    // as a difference.
    const size_t heard = texts.size();
    session_->softRestartCapture("watchdog (idle)", [] {});
    session_->firstEncodedFrameReceived();
    EXPECT_EQ(texts.size(), heard) << "the same mode streams: the status stays";

    // With an error on show, a picture that arrives afterwards must not turn the status back to
    // captureActive.
    session_->setStatus(DisplaySenderStatusState::captureError("stalled"));
    session_->firstEncodedFrameReceived();
    EXPECT_EQ(session_->link.statusState.kind, Case::captureError);
}

// The pipeline tells of its first picture from its own queue, so the word
// can come after the link has ended (a restart that finished as the iMac
// went): the ended session's status stays as the teardown left it, for a
// first capture and for a restarted one alike.
TEST_F(SessionStreamingStart, APictureToldOfAfterTheLinkEndedNamesNothingAsStreaming) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "a restarted capture" : "a first capture");
        makeSession();
        session_->startStreaming(profile());
        // The restarted round changes the source first, so its late picture would have a new mode
        // to name. That is the case in which the status text would change.
        if (restarted) {
            session_->firstEncodedFrameReceived();
            session_->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
            session_->softRestartCapture("display mode", [] {});
        }
        // The log is not cleared between the rounds, and the restarted round has already had a
        // picture of its own. The check therefore compares with this count and not with zero.
        const size_t firstFrameLines = logs_.count("capture: first encoded frame received");
        session_->teardown(DisplaySenderStatusState::connectionFailed("Broken pipe"), false, "sender_internal_stop",
                           false, {});
        // Copied after the teardown and before the late word, so the comparison holds the session
        // to exactly what the teardown left.
        const DisplaySenderStatusState ended = session_->link.statusState;
        const std::string endedText = session_->link.statusText.get();
        ASSERT_EQ(ended.kind, Case::connectionFailed);

        session_->firstEncodedFrameReceived();
        EXPECT_EQ(session_->link.statusState.kind, ended.kind);
        EXPECT_EQ(session_->link.statusText.get(), endedText);
        EXPECT_EQ(logs_.count("capture: first encoded frame received"), firstFrameLines);
        finishSends();
    }
}

// An iMac met for the first time (no display identity pinned, not yet
// discovered) gives discovery up to 2.5 s before its display is made, so that
// the identity is pinned under its service name when discovery finds it.
TEST_F(SessionStreamingStart, AFirstSessionGivesDiscoveryTwoAndAHalfSecondsBeforeTheDisplay) {
    struct Scenario {
        std::string name;
        double foundAfter;  // negative: never
        std::string line;
        // Seconds from the start by which the display must exist; 0.05 s earlier it must not. With
        // 0.41, discovery can answer from 0.35 s on, yet there is no display at 0.36 s and one at
        // 0.41 s. With 2.51, the two looks are at 2.46 s and 2.51 s.
        double displayBy;
        // The end of the log line, from the identity up to what it is pinned for. A receiver that
        // was found gives its discovery ID for both; otherwise the profile's name and the dialled
        // address have to do.
        std::string pinned;
    };
    const std::vector<Scenario> scenarios = {
        {"found after 0.35 s", 0.35, "Tarnwick: first session with this iMac: Bonjour found it after 0.4 s", 0.41,
         "uuid:XYZ\" pinned for uuid:XYZ"},
        {"never found", -1, "Tarnwick: first session with this iMac: Bonjour hasn't found it after 2.5 s", 2.51,
         "receiver:Den\" pinned for address:10.0.0.2"},
    };
    auto queue = MainQueue::pumped();
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Fresh defaults for each scenario: an identity pinned by the one before would make this
        // iMac a known one and skip the wait.
        host_.defaults = UserDefaults::ephemeral();
        const double start = queue->now();
        // Hides the receiver until its time has come. The start time is taken anew in each
        // scenario because the manual clock never goes back.
        host_.neighbours.discovery.matchingReceiver = [queue, start,
                                                       foundAfter = s.foundAfter]() -> std::optional<SessionDiscoveredReceiver> {
            if (foundAfter < 0 || queue->now() - start < foundAfter) return std::nullopt;
            return SessionDiscoveredReceiver{"uuid:XYZ", "Studio", std::nullopt};
        };
        logs_.clear();
        displaysMade_ = 0;
        makeSession();
        session_->link.receiverIP.set("10.0.0.2");
        auto p = profile();
        p.receiverName = "Den";
        session_->startStreaming(p);
        EXPECT_EQ(displaysMade_, 0) << "the display was made before discovery had its chance";
        EXPECT_EQ(session_->link.statusState.kind, Case::creatingVirtualDisplay);
        queue->advance(s.displayBy - 0.05);
        EXPECT_EQ(displaysMade_, 0);
        queue->advance(0.05);
        EXPECT_EQ(displaysMade_, 1);
        EXPECT_EQ(logs_.count("Tarnwick: first session with this iMac"), 1u);
        EXPECT_TRUE(logs_.contains(s.line)) << ::testing::PrintToString(logs_.lines());
        EXPECT_TRUE(logs_.contains("Tarnwick: the iMac's display identity \"" + s.pinned));
        EXPECT_EQ(session_->link.statusState.kind, Case::captureStartedWaitingFirstFrame);
        session_.reset();
        finishSends();
    }

    // Once pinned, the same iMac is no first session: its display is made at once.
    logs_.clear();
    displaysMade_ = 0;
    makeSession();
    session_->link.receiverIP.set("10.0.0.2");
    auto p = profile();
    p.receiverName = "Den";
    session_->startStreaming(p);
    // The queue was not advanced since the start, so the display was made within the call itself.
    EXPECT_EQ(displaysMade_, 1);
    EXPECT_EQ(logs_.count("Tarnwick: first session with this iMac"), 0u);
}

// A connection that changes during the wait owns the session now: the start
// ends quietly, with no display and no teardown of its own.
TEST_F(SessionStreamingStart, AConnectionThatChangesDuringTheFirstSessionsWaitEndsTheStartQuietly) {
    // Empty defaults and a discovery that finds nothing force the full wait. They can serve both
    // rounds: the first makes no display and pins nothing, so the second has to wait again.
    host_.defaults = UserDefaults::ephemeral();
    host_.neighbours.discovery.matchingReceiver = [] { return std::optional<SessionDiscoveredReceiver>(); };
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "gone");
        logs_.clear();
        displaysMade_ = 0;
        makeSession();
        session_->startStreaming(profile());
        // The start is in its wait here. One round puts another connection in its place, the other
        // leaves none.
        session_->link.connection = replaced ? std::make_shared<RecordingConnection>() : nullptr;
        MainQueue::pumped()->advance(3.0);
        EXPECT_EQ(displaysMade_, 0);
        // The wait runs its full 2.5 s even so; the changed connection only stops what would
        // follow it.
        EXPECT_TRUE(logs_.contains("Tarnwick: first session with this iMac: Bonjour hasn't found it after 2.5 s"))
            << ::testing::PrintToString(logs_.lines());
        EXPECT_EQ(logs_.count("connect: teardown reason="), 0u);
        EXPECT_TRUE(pictures_.empty());
        // Gives the session back the connection whose completions finishSends runs.
        session_->link.connection = connection_;
    }
}

// The displays the capture could share before ours are noted in Extend only
// (the capture display choice names them when ours never shows up).
TEST_F(SessionStreamingStart, TheDisplaysBeforeOursAreNotedInExtendOnly) {
    host_.neighbours.streaming.shareableDisplayIDs = [] { return std::set<uint32_t>{1, 5}; };
    for (const auto source : {DisplayCaptureSource::extendedDesktop, DisplayCaptureSource::desktopMirror}) {
        makeSession();
        session_->capture.captureSource.set(source);
        // A leftover from an earlier start. Extend has to replace it with 1 and 5, and Mirror has
        // to empty it, so neither may leave the old set standing.
        session_->wiring.displaysBeforeOurs = {9};
        session_->startStreaming(profile());
        const std::set<uint32_t> expected =
            source == DisplayCaptureSource::extendedDesktop ? std::set<uint32_t>{1, 5} : std::set<uint32_t>{};
        EXPECT_EQ(session_->wiring.displaysBeforeOurs, expected);
    }
}

// Render matching makes the display for the stream in Extend only; each
// preset's mode is half its stream, the backing twice the mode. Off, or in
// Mirror, the display takes the receiver's own mode and no line is logged.
TEST_F(SessionStreamingStart, RenderMatchingGivesTheDisplayTheStreamsModeInExtendOnly) {
    struct Row {
        DisplayCapturePreset preset;
        DisplayCaptureSource source;
        bool on;
        const char* line;  // empty: render matching stays off
    };
    using P = DisplayCapturePreset;
    const auto extend = DisplayCaptureSource::extendedDesktop;
    // The last two rows repeat a preset that matches above and take away one condition each: first
    // Extend, then the setting.
    const Row rows[] = {
        {P::standard1440p, extend, true, "mode 1280x720 (backing 2560x1440) for 2560x1440 stream"},
        {P::smooth1440p60, extend, true, "mode 1280x720 (backing 2560x1440) for 2560x1440 stream"},
        {P::smooth1800p60, extend, true, "mode 1600x900 (backing 3200x1800) for 3200x1800 stream"},
        {P::crisp2160p60, extend, true, "mode 1920x1080 (backing 3840x2160) for 3840x2160 stream"},
        {P::retina4k60, extend, true, "mode 2048x1152 (backing 4096x2304) for 4096x2304 stream"},
        {P::native5k, extend, true, "mode 2560x1440 (backing 5120x2880) for 5120x2880 stream"},
        {P::native5k60Experimental, extend, true, "mode 2560x1440 (backing 5120x2880) for 5120x2880 stream"},
        {P::retina4k60, DisplayCaptureSource::desktopMirror, true, ""},
        {P::retina4k60, extend, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(toString(row.preset)) + (row.on ? " on" : " off"));
        // A recorder of its own for each row, so that the counts below start from zero.
        LogRecorder log;
        std::optional<RenderMatching> made;
        // Looks at the render matching while the display is being made, because a mode decided
        // later could not shape it. The hook refers to this round's locals and is therefore
        // installed again in each round.
        host_.neighbours.streaming.createReceiverDisplay = [&](const MonitorDisplayProfile&) {
            made = session_->capture.renderMatching;
            return std::optional<bool>(true);
        };
        makeSession(row.preset);
        session_->capture.captureSource.set(row.source);
        session_->capture.matchRenderToStream.set(row.on);
        session_->startStreaming(profile());
        const std::string line = row.line;
        EXPECT_EQ(made.has_value(), !line.empty());
        // For a row without a line this searches for the bare prefix, so a match with some other
        // mode would be counted too.
        EXPECT_EQ(log.count("Tarnwick: render matching on, virtual display " + line), line.empty() ? 0u : 1u);
        if (line.empty()) {
            EXPECT_FALSE(log.contains("render matching"));
        }
    }
}

TEST_F(SessionStreamingStart, RefusalsTearDownWithTheirReasons) {
    struct Scenario {
        std::string name;
        std::optional<int64_t> tileProtocol;
        bool permission;
        std::optional<bool> displayMade;
        std::string teardownLine;
        std::vector<std::string> suspendReasons;
        std::string logLine;
    };
    // Each row takes away one condition and keeps the other two, so the refusal can be put down to
    // that one.
    const std::vector<Scenario> scenarios = {
        {"no tiles", std::nullopt, true, true, "connect: teardown reason=sender_internal_stop", {},
         "capture: Tarnwick Display offers no tiles (tileProtocol 0): this build sends tiles only, never video, so "
         "no picture"},
        {"permission refused", 1, false, true, "connect: teardown reason=sender_user_stop",
         {"Screen Recording permission is required"},
         "capture: screen recording permission missing; automatic reconnect suspended"},
        {"display not made", 1, true, false, "connect: teardown reason=sender_internal_stop", {}, ""},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        logs_.clear();
        suspendReasons_.clear();
        pictures_.clear();
        permission_ = s.permission;
        displayMade_ = s.displayMade;
        makeSession();
        session_->startStreaming(profile(s.tileProtocol));
        // The reasons differ in kind: a missing permission counts as the user's stop, while
        // missing tiles or a missing display are internal stops and leave automatic reconnection
        // alone.
        EXPECT_EQ(logs_.count(s.teardownLine), 1u);
        EXPECT_EQ(suspendReasons_, s.suspendReasons);
        if (!s.logLine.empty()) {
            EXPECT_TRUE(logs_.contains(s.logLine));
        }
        // Each refusal comes before the pipeline is started.
        EXPECT_TRUE(pictures_.empty());
    }
    // The count covers all three scenarios: only the refused permission, which ends as a user's
    // stop, tells auto-connect.
    EXPECT_EQ(autoConnectTold_, 1);
}

TEST_F(SessionStreamingStart, NoFirstFrameWithinFourSecondsStopsAndSuspendsReconnection) {
    // The preset decides which status names the time-out, so both forms are tried.
    for (auto [preset, status] : std::vector<std::pair<DisplayCapturePreset, Case>>{
             {DisplayCapturePreset::standard1440p, Case::noFirstFrame},
             {DisplayCapturePreset::retina4k60, Case::hevcNoFrames}}) {
        SCOPED_TRACE(std::string(toString(preset)));
        logs_.clear();
        suspendReasons_.clear();
        makeSession(preset);
        std::vector<Case> shown;
        // The teardown follows the time-out at once and may replace its status. Noting the kind at
        // every change of text keeps the status that was shown only in passing.
        auto subscription = session_->link.statusText.subscribe(
            [this, &shown](const std::string&) { shown.push_back(session_->link.statusState.kind); });
        session_->startStreaming(profile());
        // Just short of the limit nothing may have happened; the next 0.2 s bring the total to 4.1
        // s and cross it.
        MainQueue::pumped()->advance(3.9);
        EXPECT_TRUE(suspendReasons_.empty());
        MainQueue::pumped()->advance(0.2);
        EXPECT_TRUE(logs_.contains(fmt::format("capture: first-frame timeout preset={} source=desktopMirror "
                                               "connected=true sentFrames=0",
                                               toString(preset))));
        EXPECT_NE(std::find(shown.begin(), shown.end(), status), shown.end());
        EXPECT_EQ(suspendReasons_, std::vector<std::string>{"capture produced no frames"});
        EXPECT_EQ(logs_.count("connect: teardown reason=sender_user_stop"), 1u);
        EXPECT_FALSE(activityHeld_) << "the teardown ends the streaming activity";
    }
}

TEST_F(SessionStreamingStart, ForcedFreeRunningClockRelocksByReconnecting) {
    ::setenv("TK_VD_CLOCK_FORCE_FREE", "1", 1);
    int measurements = 0;
    // Each sample takes 10 s and then reports a locked clock, so the relock below can only come
    // from the forced setting.
    host_.neighbours.streaming.sampleVirtualClock = [&](std::function<void(VirtualDisplayClock::Verdict, int)> done) {
        ++measurements;
        MainQueue::pumped()->asyncAfter(10.0, [done] { done(VirtualDisplayClock::Locked{}, 0); });
    };
    makeSession();
    int dials = 0;
    // The reconnection at the end goes through a real connect attempt, which needs both addresses;
    // testDial takes the place of the network and counts.
    session_->pairing.pairingPolicy = PairingPolicy::optional;
    session_->link.testDial = [&] { ++dials; };
    session_->link.receiverIP.set("169.254.1.2");
    session_->link.localInterfaceIP.set("169.254.1.1");
    session_->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    session_->startStreaming(profile());
    session_->firstEncodedFrameReceived();
    // Two samples of 10 s, with 4 s before the first and 1 s between them, make 25 s.
    MainQueue::pumped()->advance(4.0 + 10.0 + 1.0 + 10.0);
    ::unsetenv("TK_VD_CLOCK_FORCE_FREE");
    EXPECT_EQ(measurements, 2);  // the sample and its confirmation
    EXPECT_TRUE(logs_.contains(
        "Tarnwick: relocking the virtual display's clock (free-running at session start): reconnecting"));
    EXPECT_EQ(logs_.count("connect: teardown reason=sender_apply_settings"), 1u);
    // The reconnection waits for the goodbye to leave. The test completes it by hand, and the
    // exchange empties the list before the first completion runs.
    for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
    // The pause counts from the goodbye's completion: no dial after 0.6 s, one after 0.71 s.
    MainQueue::pumped()->advance(0.6);
    EXPECT_EQ(dials, 0);
    MainQueue::pumped()->advance(0.11);
    EXPECT_EQ(dials, 1);
}

TEST_F(SessionStreamingStart, StalledCaptureGetsOneSoftRestartLabelledWithItsReason) {
    makeSession();
    // The scripted start leaves capture.pipeline empty, so the test provides the pipeline that the
    // watchdog's restart replaces.
    session_->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
    session_->receiver.activeProfile = profile();
    session_->startStreaming(profile());
    session_->firstEncodedFrameReceived();
    // Frames stop: the capture goes idle without a frame since its anchor.
    health_.state = CaptureHealth::State::idle;
    // The anchor marks the last progress, and setting it to now makes the idle time start here.
    health_.progressAnchor = MainQueue::pumped()->now();
    MainQueue::pumped()->advance(10.0);
    EXPECT_EQ(logs_.count("Tarnwick: capture watchdog tripped — state=idle frames=0 idleEvents=0"), 1u);
    // The restart comes after the trip, not with it, and has run by half a second later.
    MainQueue::pumped()->advance(0.5);
    EXPECT_EQ(restartLabels_, std::vector<std::string>{"watchdog (idle)"});
    EXPECT_TRUE(logs_.contains("Tarnwick: watchdog (idle) — soft restart of capture pipeline"));
    EXPECT_FALSE(session_->capture.captureRestarts.inProgress);

    // A restart asked for another reason carries that reason, not a wake.
    health_.state = CaptureHealth::State::active;
    health_.progressAnchor = MainQueue::pumped()->now();
    session_->requestCaptureRestart("hdr mode: capture format", 0.2, false);
    // Exactly the delay that was asked for, after which the restart is due.
    MainQueue::pumped()->advance(0.2);
    EXPECT_EQ(restartLabels_.back(), "hdr mode: capture format");

    // After the teardown the watchdog no longer looks.
    session_->teardown(std::nullopt, false, "sender_user_stop", false, {});
    // A stopped capture would give the watchdog a reason to trip, but the count stays at the one
    // trip from before the teardown.
    health_.state = CaptureHealth::State::stopped;
    MainQueue::pumped()->advance(20.0);
    EXPECT_EQ(logs_.count("Tarnwick: capture watchdog tripped"), 1u);
}

}  // namespace
