// The session's texts for the views and the stream snapshot: a language
// change keeps texts that name real displays, the stream summary follows the
// preset only while no stream runs, the panel's retry follows the status and
// the first picture, and verbose display logging drives the 60 s snapshot.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionTexts.hpp"
#include "session/StreamSnapshot.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Status = DisplaySenderStatusState;

class SessionTexts : public ::testing::Test {
protected:
    // The host takes a raw pointer to the monitor, so vpn_ is made first and has to outlive the
    // session. The empty interface list keeps the machine's own network out of the results.
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        host_.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
    }
    void TearDown() override {
        // The session goes before the host and monitor it was built on. The pumped main queue is
        // shared between tests, so it is then advanced to run what is due within 10 s and not
        // leave it to the next test.
        session_.reset();
        MainQueue::pumped()->advance(10.0);
    }
    // Replaces the previous session, so one test can go through several. Hooks in host_ are set
    // before this call, since a verbose session already uses them while it is being made.
    void makeSession(bool verbose = false) {
        DisplaySenderSession::Options options;
        options.verboseDisplayLogging = verbose;
        session_ = DisplaySenderSession::make(host_, options);
    }
    // Reads the expected text from the shared store, so the tests hold whatever the wording of a
    // translation is.
    std::string text(const char* key, DisplaySenderLanguage language) const {
        return LocalizationStore::shared().text(key, language);
    }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<DisplaySenderSession> session_;
    LogRecorder logs_;
};

TEST_F(SessionTexts, ALanguageChangeRelocalisesPlaceholdersButKeepsRealDisplayTexts) {
    makeSession();
    auto& link = session_->link;
    link.displayStateText.set("Studio · 5K, 2560 × 1440 at 60 Hz");
    // Setting the language is enough to rewrite the texts; no update is called. displayStateText
    // names a real display and matches no placeholder, so it stays as it is.
    session_->capture.language.set(DisplaySenderLanguage::german);
    EXPECT_EQ(link.captureDisplayText.get(), text("sender.capture_display.na", DisplaySenderLanguage::german));
    // Makes sure that the two languages differ for this key. If they were equal, the check above
    // would pass without any change of text.
    EXPECT_NE(link.captureDisplayText.get(), text("sender.capture_display.na", DisplaySenderLanguage::english));
    EXPECT_EQ(link.displayStateText.get(), "Studio · 5K, 2560 × 1440 at 60 Hz");
    EXPECT_EQ(link.statusText.get(), text("sender.status.ready", DisplaySenderLanguage::german));
    EXPECT_EQ(link.receiverPanelText.get(), text("sender.waiting_receiver_profile", DisplaySenderLanguage::german));
    EXPECT_EQ(link.virtualDisplayText.get(), text("sender.virtual_display_not_created", DisplaySenderLanguage::german));

    // A French placeholder follows to Chinese; an empty text becomes the placeholder.
    link.captureDisplayText.set(text("sender.capture_display.na", DisplaySenderLanguage::french));
    link.displayStateText.set("");
    // The language before this change is German, yet the French text is replaced, so a placeholder
    // must be recognised in other languages than the one just left.
    session_->capture.language.set(DisplaySenderLanguage::chinese);
    EXPECT_EQ(link.captureDisplayText.get(), text("sender.capture_display.na", DisplaySenderLanguage::chinese));
    EXPECT_EQ(link.displayStateText.get(), text("sender.display_state.na", DisplaySenderLanguage::chinese));
}

TEST_F(SessionTexts, VirtualDisplayAndReceiverLinesNameWhatExists) {
    host_.neighbours.streaming.virtualDisplayID = [] { return uint32_t{77}; };
    makeSession();
    MonitorDisplayProfile profile;
    profile.receiverName = "Studio";
    profile.computerName = "Studio iMac";
    profile.panelWidth = 5120;
    profile.panelHeight = 2880;
    profile.modeWidth = 2560;
    profile.modeHeight = 1440;
    session_->receiver.activeProfile = profile;
    // Assigning the profile does not rewrite the lines by itself, so the update is asked for here.
    // The two names differ on purpose: the panel line uses receiverName, the virtual display line
    // computerName with the display's number.
    session_->updateStatusText(DisplaySenderLanguage::english);
    EXPECT_EQ(session_->link.receiverPanelText.get(), "Studio: panel 5120 × 2880, mode 2560 × 1440");
    EXPECT_EQ(session_->link.virtualDisplayText.get(), "Studio iMac (display 77)");
}

TEST_F(SessionTexts, ThePresetChangesTheSummaryOnlyWhileNoStreamRuns) {
    makeSession();
    auto& link = session_->link;
    link.isStreaming.set(true);
    // The text is kept before the preset changes, so the comparison proves that a running stream's
    // summary is left alone, whatever it says.
    const std::string streaming = link.streamResolutionText.get();
    session_->capture.capturePreset.set(DisplayCapturePreset::retina4k60);
    EXPECT_EQ(link.streamResolutionText.get(), streaming);

    link.isStreaming.set(false);
    struct Row {
        DisplayCapturePreset preset;
        const char* codec;
    };
    // Each preset must bring its own description and end with its codec. native5k ends with HEVC
    // here, while the call after the loop gives the same preset a route label, which then takes
    // the codec's place.
    for (const Row& r : {Row{DisplayCapturePreset::smooth1800p60, "H.264"}, Row{DisplayCapturePreset::crisp2160p60, "HEVC"},
                         Row{DisplayCapturePreset::native5k, "HEVC"}, Row{DisplayCapturePreset::standard1440p, "H.264"}}) {
        SCOPED_TRACE(std::string(toString(r.preset)));
        session_->capture.capturePreset.set(r.preset);
        const std::string summary = link.streamResolutionText.get();
        EXPECT_TRUE(summary.ends_with(std::string(" · ") + r.codec)) << summary;
        EXPECT_NE(summary.find(presetDescription(r.preset)), std::string::npos) << summary;
    }
    // The running route's label names the codec when there is one.
    EXPECT_TRUE(streamSummaryText(LocalizationStore::shared(), DisplaySenderLanguage::english,
                                  DisplayCaptureSource::desktopMirror, DisplayCapturePreset::native5k,
                                  std::string("Lossless tiles"))
                    .ends_with(" · Lossless tiles"));
}

// Each row starts from two failed retries with one pending. A failure gives {3, false}, a first
// picture {2, false}, and a status that is neither leaves {2, true}.
TEST_F(SessionTexts, APendingPanelRetryEndsWithAFailureOrAPicture) {
    struct Row {
        const char* name;
        Status status;
        bool picture;
        // How many failures the row adds to the starting count of 2, not the total.
        int64_t failedRetries;
        bool pending;
    };
    const Row rows[] = {
        {"virtual display failed", Status::of(Status::Case::virtualDisplayCreationFailed), false, 1, false},
        {"no first frame", Status::of(Status::Case::noFirstFrame), false, 1, false},
        {"a first picture", Status::of(Status::Case::captureStartedWaitingFirstFrame), true, 0, false},
        {"still waiting", Status::of(Status::Case::creatingVirtualDisplay), false, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new session for each row, so that the status and first picture of the row before do
        // not carry over.
        makeSession();
        session_->link.panelRetryState.set(PanelRetryState{2, true});
        session_->setStatus(r.status);
        if (r.picture) session_->capture.firstPictureAt.set(MainQueue::pumped()->now());
        EXPECT_EQ(session_->link.panelRetryState.get(), (PanelRetryState{2 + r.failedRetries, r.pending}));
    }
    // Without a pending retry a failure counts nothing.
    makeSession();
    // The same status adds one in the table above; here no retry is pending and the state stays at
    // its default.
    session_->setStatus(Status::of(Status::Case::noFirstFrame));
    EXPECT_EQ(session_->link.panelRetryState.get(), PanelRetryState{});
}

TEST_F(SessionTexts, VerboseDisplayLoggingDrivesTheSnapshot) {
    // Ends before the latency part, which is checked separately at the end of the line, so this
    // text is matched as a part of the logged line.
    const std::string empty =
        "Tarnwick: stream snapshot streaming=no fps=0 virtualID=0 online=no pendingPackets=0 inFlightEncode=0 "
        "ptsSeq=0 captured=0 droppedPacing=0 droppedPre=0 droppedPost=0 dirtyPx=none ";
    makeSession(true);
    EXPECT_EQ(logs_.count(empty), 1u) << "one snapshot at session creation";
    EXPECT_TRUE(logs_.lines().back().ends_with(" frameLatency=frames=0"));
    // Stops just short of the 60 s period; the next 0.1 s completes it and brings exactly one more
    // snapshot.
    MainQueue::pumped()->advance(59.9);
    EXPECT_EQ(logs_.count("Tarnwick: stream snapshot"), 1u);
    MainQueue::pumped()->advance(0.1);
    EXPECT_EQ(logs_.count("Tarnwick: stream snapshot"), 2u);
    session_->capture.verboseDisplayLogging.set(false);
    MainQueue::pumped()->advance(180.0);
    EXPECT_EQ(logs_.count("Tarnwick: stream snapshot"), 2u) << "off: no more snapshots";
    // Switching on logs at once and starts a new period from this moment, so the fourth snapshot
    // comes 60 s from here.
    session_->capture.verboseDisplayLogging.set(true);
    EXPECT_EQ(logs_.count("Tarnwick: stream snapshot"), 3u) << "on again: one at once";
    MainQueue::pumped()->advance(60.0);
    EXPECT_EQ(logs_.count("Tarnwick: stream snapshot"), 4u);

    // The recorder keeps lines across sessions, so the earlier snapshots have to go first. The
    // quiet 120 s also show that the replaced verbose session no longer logs.
    logs_.clear();
    makeSession(false);
    MainQueue::pumped()->advance(120.0);
    EXPECT_FALSE(logs_.contains("Tarnwick: stream snapshot"));
}

TEST_F(SessionTexts, TheSnapshotTellsThePipelinesFigures) {
    auto& port = host_.neighbours.streaming;
    port.virtualDisplayID = [] { return uint32_t{77}; };
    port.displayOnline = [](uint32_t id) { return id == 77; };
    int taken = 0;
    // The figures are filled by position, in the order in which the log line prints them from
    // pendingPackets to droppedPost, so reordering the struct's fields would mix up the numbers.
    port.snapshotFigures = [&](StreamSnapshotFigures& figures) {
        figures = StreamSnapshotFigures{2, 1, 345, 600, 3, 4, 5, std::nullopt, "frames=4 p50=25.0ms"};
        // Only the first call reports a changed region. 0.5, 10.4, 1279.5 and 720.0 are logged as
        // 1,10,1280,720, and the second snapshot must say none and not repeat it.
        if (taken++ == 0) figures.dirtyUnion = PixelRect{0.5, 10.4, 1279.5, 720.0};
        return true;
    };
    makeSession(true);
    EXPECT_TRUE(logs_.contains(
        "Tarnwick: stream snapshot streaming=no fps=0 virtualID=77 online=yes pendingPackets=2 inFlightEncode=1 "
        "ptsSeq=345 captured=600 droppedPacing=3 droppedPre=4 droppedPost=5 dirtyPx=1,10,1280,720 "));
    EXPECT_TRUE(logs_.lines().back().ends_with(" frameLatency=frames=4 p50=25.0ms"));
    MainQueue::pumped()->advance(60.0);
    EXPECT_TRUE(logs_.lines().back().find(" dirtyPx=none ") != std::string::npos)
        << "each snapshot shows the regions since the previous one";
}

// -0.5 becomes -1, where adding a half and rounding down would give 0, and 2.5 becomes 3, where
// rounding halves to even would give 2. 0.49 stays below the half and gives 0.
TEST(StreamSnapshotText, DirtyRectanglesRoundHalvesAwayFromZero) {
    EXPECT_EQ(dirtyRectText(std::nullopt), "none");
    EXPECT_EQ(dirtyRectText(PixelRect{0, 0, 1280, 720}), "0,0,1280,720");
    EXPECT_EQ(dirtyRectText(PixelRect{-0.5, 2.5, 0.49, 99.5}), "-1,3,0,100");
}

}  // namespace
