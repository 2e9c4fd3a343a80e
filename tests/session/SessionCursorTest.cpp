// The session's side of the cursor updates: which lane a receiver gets, what
// a cursor state is (in picture pixels, buttons only on a version-3 lane),
// the `cursor` message of each state handed on, and the poll ending with the
// capture.
#include <gtest/gtest.h>

#include "input/DesktopVisitSnapshot.hpp"
#include "pipeline/VideoPipelineStandIn.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/session/SessionForwardFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct RecordingPoll : SessionCursorPoll {
    void update(bool force, bool fromTimer) override { updates.emplace_back(force, fromTimer); }
    void noteActivity() override { ++activity; }
    double hz() const override { return 20; }
    std::vector<std::pair<bool, bool>> updates;
    int activity = 0;
};

class SessionCursor : public SessionForward {
protected:
    void SetUp() override {
        SessionForward::SetUp();
        auto& port = host_.neighbours.cursor;
        port.pointer = [this] { return reading_; };
        port.displayBounds = [this](uint32_t id) -> std::optional<DisplayRect> {
            if (id != 9) return std::nullopt;
            return DisplayRect{2560, 0, 2560, 1440};
        };
        port.cursorType = [] { return int64_t{4}; };
        port.idleEnabled = [] { return true; };
        port.cursorImage = [this] { return image_; };
        port.start = [this](SessionCursorSetup setup) -> std::shared_ptr<SessionCursorPoll> {
            setup_ = setup;
            auto poll = std::make_shared<RecordingPoll>();
            poll_ = poll;
            return poll;
        };
        host_.neighbours.streaming.virtualDisplayID = [] { return uint32_t{9}; };
    }
    std::shared_ptr<DisplaySenderSession> streamingSession(MonitorDisplayProfile profile) {
        auto s = makeSession();
        s->receiver.activeProfile = profile;
        s->link.cursorLaneHost = "169.254.1.2";
        s->link.isStreaming.set(true);
        s->startCursorUpdates();
        return s;
    }

    std::optional<SessionPointerReading> reading_ = SessionPointerReading{3840, 720, 0b001};
    std::optional<SessionCursorImage> image_;
    std::optional<SessionCursorSetup> setup_;
    std::weak_ptr<RecordingPoll> poll_;
};

TEST_F(SessionCursor, TheReceiversProfileChoosesTheLaneAndItsForm) {
    struct Case {
        const char* name;
        std::optional<int64_t> cursorUDP, cursorV3;
        const char* variable;
        int version;
        bool lane;
    };
    const Case cases[] = {
        {"no lane offered", std::nullopt, std::nullopt, nullptr, 1, false},
        {"lane version 1", 1, std::nullopt, nullptr, 1, true},
        {"lane version 2", 2, std::nullopt, nullptr, 2, true},
        {"version-3 cursors", 2, 1, nullptr, 3, true},
        {"switched off", 2, 1, "0", 1, false},
    };
    for (const auto& c : cases) {
        std::optional<ScopedVariable> variable;
        if (c.variable) variable.emplace("TK_CURSOR_UDP", c.variable);
        MonitorDisplayProfile profile;
        profile.cursorUDP = c.cursorUDP;
        profile.cursorV3 = c.cursorV3;
        auto s = streamingSession(profile);
        ASSERT_TRUE(setup_) << c.name;
        EXPECT_EQ(setup_->laneVersion, c.version) << c.name;
        EXPECT_EQ(setup_->laneHost, c.lane ? "169.254.1.2" : "") << c.name;
        EXPECT_TRUE(setup_->idleEnabled) << c.name;
        EXPECT_EQ(s->pointer.pointer.displayID, 9u) << c.name;
    }
}

TEST_F(SessionCursor, AStateIsThePointerInPicturePixelsWithButtonsOnlyOnVersionThree) {
    for (bool v3 : {false, true}) {
        MonitorDisplayProfile profile;
        profile.cursorUDP = 2;
        if (v3) profile.cursorV3 = 1;
        auto s = streamingSession(profile);
        s->pointer.largeCursor.set(true);
        auto state = setup_->sample();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->x, 1280);
        EXPECT_EQ(state->y, 720);
        EXPECT_EQ(state->width, 2560);
        EXPECT_EQ(state->height, 1440);
        EXPECT_TRUE(state->visible);
        EXPECT_EQ(state->type, 4);
        EXPECT_TRUE(state->large);
        EXPECT_FALSE(state->s);
        EXPECT_EQ(state->buttons, v3 ? std::optional<uint8_t>(1) : std::nullopt);
        EXPECT_EQ(state->eventUs.has_value(), v3);
        ASSERT_TRUE(state->t);
        EXPECT_NEAR(*state->t, wallClockSeconds() * 1000.0, 5000.0);
    }
}

TEST_F(SessionCursor, NothingIsSampledOutsideAStreamOrWithoutAPointer) {
    auto s = streamingSession(MonitorDisplayProfile{});
    reading_ = SessionPointerReading{100, 100, 0};  // on the screen beside the followed display
    auto beside = setup_->sample();
    ASSERT_TRUE(beside);
    EXPECT_FALSE(beside->visible);
    reading_.reset();
    EXPECT_FALSE(setup_->sample());
    reading_ = SessionPointerReading{3000, 10, 0};
    s->link.isStreaming.set(false);
    EXPECT_FALSE(setup_->sample());
    s->link.isStreaming.set(true);
    s->pointer.pointer.displayID = 3;  // no rectangle for it
    EXPECT_FALSE(setup_->sample());
    s->pointer.pointer.displayID = 0;
    EXPECT_FALSE(setup_->sample());
}

TEST_F(SessionCursor, EachStateHandedOnGoesOutAsACursorMessageWithItsSequence) {
    auto s = streamingSession(MonitorDisplayProfile{});
    auto state = *setup_->sample();
    state.s = 41;
    setup_->sent(state);
    const auto sent = sentOf(MonitorPacketType::cursor);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(MonitorCursor::fromJson(sent[0].payload), state);
    EXPECT_EQ(s->pointer.pointer.lastSent, state);
}

TEST_F(SessionCursor, ThePollFollowsTheCaptureAndHearsTheSessionsCalls) {
    auto s = streamingSession(MonitorDisplayProfile{});
    auto poll = poll_.lock();
    ASSERT_TRUE(poll);
    s->sendCursorUpdate(true, false);
    s->noteCursorActivity();
    EXPECT_EQ(poll->updates, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(poll->activity, 1);
    EXPECT_EQ(s->pointer.cursorTimerHz, 20);
    poll.reset();
    s->teardown(std::nullopt, false, "sender_user_stop", false, {});
    EXPECT_TRUE(poll_.expired());
    EXPECT_EQ(s->pointer.pointer.displayID, 0u);
    EXPECT_EQ(s->pointer.cursorTimerHz, 120);
}

// With the overlay on, the pointer's picture goes out as a `cursorImage`
// message: at once when the updates start, then only after its shape changed
// (looked at on every fourth check after a change), never without the overlay.
TEST_F(SessionCursor, WithTheOverlayThePointersPictureGoesOutWhenItsShapeChanges) {
    // Sent at twice the size (2 × 1 as 4 × 2), hot spot doubled; a picture of
    // one colour stays that colour.
    image_ = SessionCursorImage{5, 2, 1, 1, 0, {0x80102030u, 0x80102030u}};
    auto s = makeSession();
    s->receiver.activeProfile = MonitorDisplayProfile{};
    s->link.isStreaming.set(true);
    s->pointer.tileCursorOverlay = true;
    s->startCursorUpdates();
    auto sent = sentOf(MonitorPacketType::cursorImage);
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected = {1, 0, 4, 0, 2, 0, 2, 0, 0, 2};
    for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {0x30, 0x20, 0x10, 0x80});
    EXPECT_EQ(sent[0].payload, expected);

    // The same shape: nothing however often it is looked at.
    for (int i = 0; i < 8; ++i) setup_->sample();
    EXPECT_EQ(sentOf(MonitorPacketType::cursorImage).size(), 1u);

    // A new shape goes out on the fourth check.
    image_ = SessionCursorImage{6, 1, 1, 4, 9, {0xFFFFFFFFu}};
    setup_->sample();
    setup_->sample();
    EXPECT_EQ(sentOf(MonitorPacketType::cursorImage).size(), 1u);
    setup_->sample();
    sent = sentOf(MonitorPacketType::cursorImage);
    ASSERT_EQ(sent.size(), 2u);
    Bytes white = {1, 0, 2, 0, 2, 0, 2, 0, 2, 2};
    white.insert(white.end(), 16, 0xFF);
    EXPECT_EQ(sent[1].payload, white) << "hot spot clamped";

    // Too large a picture once doubled, or no overlay: nothing, even when forced.
    image_ = SessionCursorImage{7, 257, 1, 0, 0, std::vector<uint32_t>(257, 0xFF000000u)};
    s->sendCursorImage(true);
    image_ = SessionCursorImage{8, 1, 1, 0, 0, {0xFF000000u}};
    s->pointer.tileCursorOverlay = false;
    s->sendCursorImage(true);
    EXPECT_EQ(sentOf(MonitorPacketType::cursorImage).size(), 2u);
}

// Each start of the pointer's relays says momentum pacing is not to be had
// here, unless TK_MOMENTUM_PACE turns it off.
TEST_F(SessionCursor, MomentumPacingIsReportedUnavailableUnlessSwitchedOff) {
    const std::vector<std::pair<std::optional<std::string>, size_t>> cases = {
        {std::nullopt, 1}, {"1", 1}, {"0", 0}};
    for (const auto& [value, lines] : cases) {
        if (value) Environment::set("TK_MOMENTUM_PACE", *value);
        else Environment::unset("TK_MOMENTUM_PACE");
        LogRecorder log;
        auto s = makeSession();
        s->link.isStreaming.set(true);
        s->startCursorUpdates();
        EXPECT_EQ(log.count("Tarnwick: momentum scroll pacing unavailable (event tap refused)"), lines)
            << value.value_or("<absent>");
        s->teardown(std::nullopt, false, "sender_user_stop", false, {});
    }
    Environment::unset("TK_MOMENTUM_PACE");
}

// The key and scroll relays of a stream start: the momentum pacer unless
// TK_MOMENTUM_PACE is "0", the brightness keys unless the setting is off
// (absent counts as on), a line for each tap that is refused, and both
// stopped with the capture.
TEST_F(SessionCursor, KeyAndScrollRelaysStartWithTheStreamAndStopWithIt) {
    struct Case {
        const char* pace;
        std::optional<bool> keysSetting;
        bool tapsInstall;
        int pacerStarts, keyStarts;
        size_t pacerLines, keyLines;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, true, 1, 1, 0, 0},
        {"0", true, true, 0, 1, 0, 0},
        {"00", false, true, 1, 0, 0, 0},
        {nullptr, std::nullopt, false, 1, 1, 1, 1},
        {"0", false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::optional<ScopedVariable> pace;
        if (c.pace) pace.emplace("TK_MOMENTUM_PACE", c.pace);
        const std::string key = "app.tarnwick.preferences.brightnessKeysOnReceiver";
        if (c.keysSetting)
            host_.standardDefaults->set(key, *c.keysSetting);
        else
            host_.standardDefaults->removeObject(key);
        int pacerStarts = 0, keyStarts = 0;
        std::vector<uint32_t> displays;
        auto handle = std::make_shared<int>(0);
        std::weak_ptr<int> held = handle;
        auto& relays = host_.neighbours.pointerRelays;
        relays.startMomentumPacer = [&, c](uint32_t id) -> std::shared_ptr<void> {
            ++pacerStarts;
            displays.push_back(id);
            return c.tapsInstall ? handle : nullptr;
        };
        relays.startBrightnessKeys = [&, c](uint32_t id, std::function<void(double)>) -> std::shared_ptr<void> {
            ++keyStarts;
            displays.push_back(id);
            return c.tapsInstall ? handle : nullptr;
        };
        LogRecorder log;
        auto s = streamingSession(MonitorDisplayProfile{});
        handle.reset();
        EXPECT_EQ(pacerStarts, c.pacerStarts) << (c.pace ? c.pace : "<absent>");
        EXPECT_EQ(keyStarts, c.keyStarts) << c.keysSetting.value_or(true);
        for (uint32_t id : displays) EXPECT_EQ(id, 9u);
        EXPECT_EQ(log.count("Tarnwick: momentum scroll pacing unavailable (event tap refused)"), c.pacerLines);
        EXPECT_EQ(log.count("Tarnwick: brightness keys for the receiver unavailable (event tap refused)"), c.keyLines);
        EXPECT_EQ(held.expired(), !c.tapsInstall || (c.pacerStarts == 0 && c.keyStarts == 0));
        s->stopCursorUpdates();
        EXPECT_TRUE(held.expired()) << "the capture's end stops both";
        s->teardown(std::nullopt, false, "sender_user_stop", false, {});
    }
    host_.standardDefaults->removeObject("app.tarnwick.preferences.brightnessKeysOnReceiver");
}

// A brightness key over the streamed display reaches the session's level on
// the main queue, and a step after the session is gone does nothing.
TEST_F(SessionCursor, BrightnessKeyStepsReachTheReceiversLevel) {
    std::function<void(double)> onStep;
    host_.neighbours.pointerRelays.startBrightnessKeys = [&](uint32_t, std::function<void(double)> step) {
        onStep = std::move(step);
        return std::make_shared<int>(0);
    };
    auto s = streamingSession(MonitorDisplayProfile{});
    ASSERT_TRUE(onStep);
    s->tone.brightness.set(0.5);
    clearSent();
    onStep(0.0625);
    EXPECT_EQ(s->tone.brightness.get(), 0.5) << "applied on the main queue, not the tap's thread";
    MainQueue::pumped()->advance(0.1);
    EXPECT_EQ(s->tone.brightness.get(), 0.5625);
    EXPECT_EQ(sentOf(MonitorPacketType::brightness).size(), 1u);
    s->teardown(std::nullopt, false, "sender_user_stop", false, {});
    s.reset();
    onStep(0.0625);
    MainQueue::pumped()->advance(0.1);
}

// Once the pipeline runs: gesture motion and trackpad home for the streamed
// display, the desktop visit's swipe tap only for a receiver that visits,
// trackpad home with a fresh snapshot when no visit runs; a pipeline that
// changed before the deferred start starts nothing.
TEST_F(SessionCursor, PipelineRelaysStartForThePipelineOfTheCaptureStart) {
    struct Case {
        std::optional<int64_t> visitVersion;
        bool pipelineChanges;
        int gestures, visitTaps, homes;
    };
    const Case cases[] = {
        {std::nullopt, false, 1, 0, 1},
        {0, false, 1, 0, 1},
        {2, false, 1, 1, 1},
        {2, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int gestures = 0, visitTaps = 0, homes = 0;
        std::shared_ptr<DesktopVisitSnapshot> homeSnapshot;
        auto& relays = host_.neighbours.pointerRelays;
        relays.startGestureMotion = [&](uint32_t id) {
            EXPECT_EQ(id, 9u);
            ++gestures;
            return std::make_shared<int>(0);
        };
        relays.startDesktopVisitTap = [&](uint32_t, std::shared_ptr<DesktopVisitSnapshot>) {
            ++visitTaps;
            return std::make_shared<int>(0);
        };
        relays.startTrackpadHome = [&](uint32_t id, std::shared_ptr<DesktopVisitSnapshot> snapshot) {
            EXPECT_EQ(id, 9u);
            homeSnapshot = snapshot;
            ++homes;
            return std::shared_ptr<TrackpadHome>();
        };
        auto s = makeSession();
        s->receiver.receiverDesktopVisitVersion = c.visitVersion;
        s->receiver.activeProfile = MonitorDisplayProfile{};
        s->link.isStreaming.set(true);
        s->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
        s->startCursorUpdates();
        EXPECT_EQ(gestures, 0) << "deferred to the main queue";
        if (c.pipelineChanges) s->capture.pipeline = std::make_shared<VideoPipelineStandIn>();
        MainQueue::pumped()->advance(0.01);
        EXPECT_EQ(gestures, c.gestures);
        EXPECT_EQ(visitTaps, c.visitTaps) << c.visitVersion.value_or(-1);
        EXPECT_EQ(homes, c.homes);
        if (homes) {
            ASSERT_TRUE(homeSnapshot);
            EXPECT_EQ(homeSnapshot->read(), DesktopVisitSnapshot::Values{}) << "a fresh snapshot";
        }
        s->teardown(std::nullopt, false, "sender_user_stop", false, {});
    }
}

}  // namespace
