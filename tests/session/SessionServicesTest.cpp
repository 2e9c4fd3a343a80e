// A session's services toward the iMac, wired into the session: the
// heartbeat's pace and facts, the brightness slider and the follow of this
// machine's backlight, the warmth slider's pacing, and the camera requests.
// What the session writes is read back by the receiver peer's decoders.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionHeartbeat.hpp"
#include "session/SessionWarmth.hpp"
#include "tests/peer/PeerControlMessages.hpp"
#include "tests/session/SessionServicesFixture.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Drives the services on the recording link and decodes what they wrote with the peer's own
// readers. Both helpers decode afresh from every packet still recorded, so their lists are
// cumulative until clearWritten() or a new connect(). A payload that cannot be decoded fails the
// test and is left out of the list, which shifts the entries after it.
class SessionServicesTest : public SessionServicesFixture {
protected:
    std::vector<peer::PeerHeartbeat> heartbeats() const {
        std::vector<peer::PeerHeartbeat> out;
        for (const Bytes& payload : payloads(MonitorPacketType::heartbeat)) {
            auto beat = peer::decodeHeartbeat(payload);
            EXPECT_TRUE(beat) << stringOf(payload);
            if (beat) out.push_back(*beat);
        }
        return out;
    }
    std::vector<peer::PeerDisplayTweaks> tweaks() const {
        std::vector<peer::PeerDisplayTweaks> out;
        for (const Bytes& payload : payloads(MonitorPacketType::displayTweaks)) {
            auto decoded = peer::decodeDisplayTweaks(payload);
            EXPECT_TRUE(decoded) << stringOf(payload);
            if (decoded) out.push_back(*decoded);
        }
        return out;
    }
};

// ---- heartbeat

TEST_F(SessionServicesTest, HeartbeatEveryTwoSecondsCountsFromOneAndStopsWithTheTeardown) {
    connect();
    services().startLinkTimers();
    // One millisecond short of the first beat. The next step brings the clock to 6.000 s, so beats
    // are due at 2, 4 and 6 s, which makes three.
    advance(1.999);
    EXPECT_TRUE(heartbeats().empty());
    advance(4.001);
    auto beats = heartbeats();
    ASSERT_EQ(beats.size(), 3u);
    for (size_t i = 0; i < beats.size(); ++i) EXPECT_EQ(beats[i].sequence, i + 1);

    // A second link-up restarts the pace, not the count.
    services().startLinkTimers();
    // The restart happened at 6 s, so the next beat is due at 8 s and is the fourth in all. If the
    // first timer still ran beside the new one, a fifth beat would turn up as well.
    advance(2.0);
    ASSERT_EQ(heartbeats().size(), 4u);
    EXPECT_EQ(heartbeats().back().sequence, 4u);

    // The teardown has to stop all three link timers; an empty followTimerInterval() means that no
    // follow timer is running.
    session_->teardown(std::nullopt, false, "sender_internal_stop", false, {});
    EXPECT_FALSE(services().heartbeat().isRunning());
    EXPECT_FALSE(services().displayToneTimerRunning());
    EXPECT_FALSE(services().followTimerInterval());
}

TEST_F(SessionServicesTest, HeartbeatFacts) {
    struct Row {
        const char* name;
        // An unset preference counts as on: the second row leaves it out and still expects the
        // displays to be reported asleep. Only an explicit false hides the sleep.
        std::optional<bool> sleepWithMac;
        bool screensAsleep, reduceMotion, sunriseEnabled;
        // Sunrise is reported only when it is enabled and reduce motion is off; the third row has
        // both on and expects false.
        bool wantAsleep, wantSunrise;
    };
    const Row rows[] = {
        {"sleep with the Mac off", false, true, false, true, false, true},
        {"sleep with the Mac unset", std::nullopt, true, false, true, true, true},
        {"reduce motion on", true, false, true, true, false, false},
        {"sunrise off", true, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own host and session, so the fixture's steps are run by hand within
        // the loop. The framework calls both once more around the whole test; the extra TearDown()
        // finds the completions already taken out and the session already reset, so it has nothing
        // left to end.
        SetUp();
        if (row.sleepWithMac) host_.standardDefaults->set("app.tarnwick.preferences.sleepWithMac", *row.sleepWithMac);
        // The lambda refers to the loop's row. That holds because TearDown() ends the session
        // within the same pass.
        host_.neighbours.services.reduceMotion = [&] { return row.reduceMotion; };
        host_.neighbours.services.userIdleSeconds = [] { return std::optional<double>(42.5); };
        connect();
        session_->capture.macScreensAsleep = row.screensAsleep;
        session_->tone.sunriseEnabled.set(row.sunriseEnabled);
        // Sends outside the timer's pace: the clock is not moved, so exactly one beat is expected.
        services().heartbeat().sendNow();
        auto beats = heartbeats();
        ASSERT_EQ(beats.size(), 1u);
        EXPECT_EQ(beats[0].displaysAsleep, row.wantAsleep);
        EXPECT_EQ(beats[0].sunrise, row.wantSunrise);
        EXPECT_EQ(beats[0].userIdleSeconds, 42.5);
        EXPECT_FALSE(beats[0].clockOffset);  // no clock probe on this link
        TearDown();
    }
}

// ---- brightness

TEST_F(SessionServicesTest, SliderMoveLogsAndSendsTheLevel) {
    connect();
    LogRecorder log;
    services().light().setBrightnessFromSlider(0.2);
    // The old level in the line shows that a new session starts at full brightness.
    EXPECT_TRUE(log.contains("[light] brightness 1.000 -> 0.200 (slider, mode manual)"));
    auto sent = payloads(MonitorPacketType::brightness);
    ASSERT_EQ(sent.size(), 1u);
    // The exact text matters: a slider move carries the level alone, with no hud member.
    EXPECT_EQ(stringOf(sent[0]), R"({"level":0.2})");
    auto decoded = peer::decodeBrightness(sent[0]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->level, 0.2);
    EXPECT_FALSE(decoded->hud);
    // The session's published level is the one the slider set.
    EXPECT_EQ(session_->tone.brightness.get(), 0.2);
}

TEST_F(SessionServicesTest, MatchModeFollowsTheBacklightOnTheFollowTimer) {
    TempDir root;
    const auto device = root.path() / "intel_backlight";
    std::filesystem::create_directories(device);
    // The temporary stream closes at the end of the statement, so the new value is in the file
    // before the clock moves on.
    auto write = [&](const char* name, const char* text) { std::ofstream(device / name) << text; };
    write("max_brightness", "1000\n");
    write("brightness", "600\n");
    host_.standardDefaults->set(kBrightnessFollowGainKey, 2.0);
    host_.neighbours.services.builtInBrightness = [path = root.path()] { return builtInDisplayBrightness(path); };
    connect();
    services().startLinkTimers();
    // Outside match mode the follow timer already runs, but at its slow pace.
    EXPECT_EQ(services().followTimerInterval(), SessionServices::slowFollowInterval);

    // Switching to match sends a level at once, without any tick of the timer. The gain gives 0.6
    // × 2 = 1.2, which is capped at 1.0.
    services().light().setBrightnessMode(LightMode::match);
    auto levels = payloads(MonitorPacketType::brightness);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(peer::decodeBrightness(levels[0])->level, 1.0);  // 60 % × 2
    EXPECT_NEAR(*services().followTimerInterval(), 1.0 / 30, 1e-9);  // fast while changing

    // The timer picks up a change of the backlight.
    write("brightness", "300\n");
    // The fast pace ticks about every 0.033 s, so 0.05 s is enough for one tick. It reads 300 of
    // 1000, and 0.3 × 2 gives 0.6.
    advance(0.05);
    levels = payloads(MonitorPacketType::brightness);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_DOUBLE_EQ(peer::decodeBrightness(levels[1])->level, 0.6);
    // Settled: back to the slow pace, and nothing more is sent.
    advance(2.0);
    EXPECT_EQ(services().followTimerInterval(), SessionServices::slowFollowInterval);
    EXPECT_EQ(payloads(MonitorPacketType::brightness).size(), 2u);
}

// ---- warmth

TEST_F(SessionServicesTest, WarmthDragGivesAtMostTwoPreviewsAndOneCommitThreeTenthsAfterTheLastMove) {
    connect();
    // No profile arrives on this link, so the test sets the strength support itself.
    session_->receiver.receiverSupportsNightShiftStrength.set(true);
    session_->tone.matchThisMacDisplayTone.set(false);
    auto& warmth = services().warmth();
    // The moves fall at 0, 0.015 and 0.030 s. Each one restarts the 0.3 s wait, so the commit is
    // due at 0.330 s.
    warmth.setIMacWarmth(0.40);
    advance(0.015);
    warmth.setIMacWarmth(0.41);
    advance(0.015);
    warmth.setIMacWarmth(0.42);
    auto commits = [&] {
        size_t n = 0;
        for (const auto& t : tweaks()) n += t.preview ? 0 : 1;
        return n;
    };
    // Brings the clock to 0.329 s. A wait counted from the first move would have ended at 0.300 s
    // and would show up as a commit already.
    advance(0.299);
    EXPECT_EQ(commits(), 0u);
    advance(0.001);
    EXPECT_EQ(commits(), 1u);
    // A further quiet second shows that neither a late preview nor a second commit follows.
    advance(1.0);

    auto sent = tweaks();
    size_t previews = 0;
    for (const auto& t : sent) {
        if (!t.preview) continue;
        ++previews;
        EXPECT_TRUE(t.nightShiftStrength);
    }
    // An upper bound, not an exact count: a position in the middle of the drag may be skipped. The
    // first preview has to carry the first position, and the commit the last one.
    EXPECT_LE(previews, 2u);
    EXPECT_EQ(commits(), 1u);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.front().preview);
    EXPECT_EQ(sent.front().nightShiftStrength, 0.40);
    const auto& commit = sent.back();
    EXPECT_FALSE(commit.preview);
    EXPECT_EQ(commit.nightShiftStrength, 0.42);
    // The comparison also requires the member to be present, since an empty optional does not
    // equal false.
    EXPECT_EQ(commit.nightShift, false);  // the tone form carries the switches
    // The drag by hand has to reach both values, the strength in force and the manual one.
    EXPECT_EQ(session_->tone.nightShiftStrength.get(), 0.42);
    EXPECT_EQ(session_->tone.manualNightShiftStrength.get(), 0.42);
}

TEST_F(SessionServicesTest, ReportedSwitchesAreTakenOverWithoutEcho) {
    connect();
    // While this flag is up, a change counts as reported by the iMac: the session takes the value
    // over but sends nothing back. Without it the two sides could answer each other's reports.
    session_->tone.adoptingReportedTweaks = true;
    services().warmth().setNightShiftEnabled(true);
    session_->tone.adoptingReportedTweaks = false;
    EXPECT_TRUE(session_->tone.nightShiftEnabled.get());
    EXPECT_TRUE(tweaks().empty());
    // A hand change ends matching and sends the tone once.
    services().warmth().setTrueToneEnabled(true);
    ASSERT_EQ(tweaks().size(), 1u);
    EXPECT_EQ(tweaks()[0].trueTone, true);
    EXPECT_FALSE(session_->tone.matchThisMacDisplayTone.get());
}

TEST_F(SessionServicesTest, PinkEdgesByHandSendTheToneAndRefreshThePicture) {
    connect();
    session_->receiver.receiverSupportsPinkEdges.set(true);
    auto pipeline = std::make_shared<VideoPipelineStandIn>();
    session_->capture.pipeline = pipeline;
    session_->tone.adoptingReportedTweaks = true;
    services().setPinkEdgesEnabled(true);  // taken over from the iMac: no echo
    session_->tone.adoptingReportedTweaks = false;
    services().setPinkEdgesEnabled(true);  // unchanged
    EXPECT_TRUE(tweaks().empty());
    EXPECT_TRUE(pipeline->refreshes.empty());
    // The first real change by hand: one tone packet and one refresh, where the two calls before
    // gave neither.
    services().setPinkEdgesEnabled(false);
    ASSERT_EQ(tweaks().size(), 1u);
    EXPECT_EQ(tweaks()[0].pinkEdges, false);
    EXPECT_EQ(pipeline->refreshes.size(), 1u);

    services().setHalvaneWarmth(true);
    // Repeating the same value sends nothing, so the total stays at two: one packet for the pink
    // edges and one for this switch.
    services().setHalvaneWarmth(true);
    ASSERT_EQ(tweaks().size(), 2u);
    EXPECT_EQ(tweaks()[1].halvaneWarmth, true);
    EXPECT_EQ(host_.defaults->storedBool(kHalvaneWarmthKey), true);
    // Lets the session go through its teardown without a pipeline.
    session_->capture.pipeline.reset();
}

TEST_F(SessionServicesTest, TheHalvaneButtonAsksForWhatTheReceiverOffers) {
    struct Row {
        // The rows fix the choice. Without a Halvane, or with light control version 1, nothing is
        // sent. Otherwise calibration version 1 gets the calibrate command, while a missing
        // version or version 3 gets the request to open Halvane.
        std::optional<int64_t> lightControlVersion, calibrationVersion;
        bool hasHalvane;
        const char* want;  // the JSON sent, or nothing
    };
    const Row rows[] = {
        {2, 1, true, R"({"halvaneCommand":"calibrate","halvaneCommandVersion":1})"},
        {2, std::nullopt, true, R"({"lightControlVersion":2,"openHalvane":true})"},
        {2, 3, true, R"({"lightControlVersion":2,"openHalvane":true})"},
        {1, 1, true, nullptr},
        {2, 1, false, nullptr},
    };
    for (const Row& row : rows) {
        // Makes a new session and a new recording connection for each row, so the packets of an
        // earlier row are not counted.
        connect();
        MonitorDisplayProfile profile;
        profile.lightControlVersion = row.lightControlVersion;
        profile.halvaneCalibrationVersion = row.calibrationVersion;
        session_->receiver.activeProfile = profile;
        session_->receiver.receiverHasHalvane.set(row.hasHalvane);
        services().requestHalvane();
        auto sent = payloads(MonitorPacketType::displayTweaks);
        if (!row.want) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // Both sides are parsed before they are compared, so the order of the members does not
        // matter.
        EXPECT_EQ(nlohmann::json::parse(stringOf(sent[0])), nlohmann::json::parse(row.want));
    }
}

// ---- camera

TEST_F(SessionServicesTest, CameraRequestsOnlyWhileConnected) {
    int invalidated = 0;
    std::vector<bool> stepAside;
    host_.neighbours.sound.invalidateCamera = [&] { ++invalidated; };
    host_.neighbours.services.stepAsideForCamera = [&](bool on) { stepAside.push_back(on); };
    connect();
    LogRecorder log;
    // On, off, then restart. The restart sends only another start, which makes two starts and one
    // stop, and it leaves the step-aside hook alone.
    services().requestIMacCamera(true);
    services().requestIMacCamera(false);
    services().restartIMacCamera();
    auto starts = payloads(MonitorPacketType::cameraStart);
    auto stops = payloads(MonitorPacketType::cameraStop);
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(stops.size(), 1u);
    for (const auto& p : starts) EXPECT_TRUE(peer::isCameraRequest(p));
    EXPECT_TRUE(peer::isCameraRequest(stops[0]));
    EXPECT_EQ(invalidated, 1);  // only turning it off drops queued pictures
    EXPECT_EQ(stepAside, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.contains("camera: no picture from the iMac's camera for a while; asking it to start again"));

    clearWritten();
    // Only the flag drops; the recording connection stays attached, so a packet written in spite
    // of it would still be seen.
    session_->link.isConnected.set(false);
    services().requestIMacCamera(true);
    services().restartIMacCamera();
    EXPECT_TRUE(written().empty());
    // Still the two calls from before: without a link, a request does not ask for the step aside
    // either.
    EXPECT_EQ(stepAside.size(), 2u);
}

}  // namespace
