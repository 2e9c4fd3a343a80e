// The iMac's brightness: slider, modes, follow with gain and offset, the lock
// and the messages each step sends.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSessionState.hpp"
#include "session/SessionBrightness.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

// Runs SessionBrightness on in-memory settings, a clock the test sets and ports that record what
// would be sent. A test fills in the fields, calls make(), and changes the level through the
// slider, a key, the follow step or a new profile. It then compares three things: the tone state,
// the stored values and the packets. The ports read the fields at each call, so changes after
// make() take effect too.
struct Fixture {
    SessionToneState tone;
    bool supportsAuto = false;
    // This store holds the level, the lock and the follow flag; the gain and offset for following
    // are read from the second one.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<UserDefaults> standard = UserDefaults::ephemeral();
    double now = 100;
    std::vector<MonitorPacket> sent;
    // Empty means that this computer's brightness cannot be read.
    std::optional<double> thisMac;
    std::optional<int64_t> lightControlVersion = 2;
    bool dark = false;
    // Empty while no follow timer runs. Starting one stores its pace here, which is what the
    // session is told when it asks for the current interval.
    std::optional<double> timerInterval;
    std::vector<double> timerStarts;

    // The closures and the tone state refer back to this fixture, so it must outlive the returned
    // object and stay in place.
    SessionBrightness make() {
        SessionBrightnessPorts ports;
        ports.send = [this](const Bytes& packet) {
            // The parser takes a buffer it can change, so it gets a copy. The dereference below
            // relies on each send being one whole packet.
            Bytes buffer = packet;
            sent.push_back(*nextMonitorPacket(buffer, true));
        };
        ports.builtInBrightness = [this] { return thisMac; };
        ports.lightControlVersion = [this] { return lightControlVersion; };
        ports.darkAppearance = [this] { return dark; };
        ports.receiverSupportsAutoBrightness = [this] { return supportsAuto; };
        ports.followTimerInterval = [this] { return timerInterval; };
        ports.startFollowTimer = [this](double interval) {
            timerInterval = interval;
            timerStarts.push_back(interval);
        };
        return SessionBrightness(tone, defaults, standard, [this] { return now; }, ports);
    }
    // Keeps the order of sending and skips other packet types, so back() is the latest level sent.
    std::vector<MonitorBrightness> levels() const {
        std::vector<MonitorBrightness> out;
        for (const auto& p : sent)
            if (p.type == MonitorPacketType::brightness) out.push_back(MonitorBrightness::fromJson(p.payload));
        return out;
    }
    // Each displayTweaks packet is read as a request about automatic brightness, the one kind of
    // tweak these cases send.
    std::vector<MonitorAutoBrightnessRequest> autoRequests() const {
        std::vector<MonitorAutoBrightnessRequest> out;
        for (const auto& p : sent)
            if (p.type == MonitorPacketType::displayTweaks) out.push_back(MonitorAutoBrightnessRequest::fromJson(p.payload));
        return out;
    }
};

TEST(SessionBrightness, SliderMoveLogsSendsAndStores) {
    Fixture f;
    tarnwick::testing::LogRecorder log;
    SessionBrightness light = f.make();
    EXPECT_EQ(light.mode(), LightMode::manual);
    light.setBrightnessFromSlider(0.2);
    // With nothing stored the level starts at 1, hence the 1.000 on the left.
    EXPECT_TRUE(log.contains("[light] brightness 1.000 -> 0.200 (slider, mode manual)")) << log.lines().size();
    ASSERT_EQ(f.sent.size(), 1u);
    // The whole payload is compared, so an extra field in a slider's message would fail here.
    EXPECT_EQ(std::string(f.sent[0].payload.begin(), f.sent[0].payload.end()), R"({"level":0.2})");
    EXPECT_EQ(f.defaults->storedDouble(kBrightnessKey), 0.2);
    // The lock remembers the manual level.
    EXPECT_EQ(readBrightnessLock(*f.defaults), (BrightnessLock{true, 0.2}));
    EXPECT_EQ(light.source(), "unknown");

    // A small change writes no line.
    log.clear();
    // A step of 0.05 stays out of the log but is sent like the larger one before it.
    light.setBrightnessFromSlider(0.25);
    EXPECT_FALSE(log.contains("[light]"));
    EXPECT_EQ(f.levels().back().level, 0.25);
}

// The two paths differ on purpose here: the setting is held to 0...1, while the message carries
// 1.3 unchanged.
TEST(SessionBrightness, LevelOutsideRangeIsStoredClampedAndSentAsIs) {
    Fixture f;
    SessionBrightness light = f.make();
    light.setBrightness(1.3);
    EXPECT_EQ(f.defaults->storedDouble(kBrightnessKey), 1.0);
    EXPECT_EQ(f.levels().back().level, 1.3);
}

TEST(SessionBrightness, BrightnessKeyCarriesTheHudFields) {
    Fixture f;
    f.dark = true;
    SessionBrightness light = f.make();
    light.setBrightnessFromKey(0.5);
    // The slider follows the key on the same object, which shows that the display fields belong to
    // one message and do not stick to the next.
    light.setBrightnessFromSlider(0.6);
    auto sent = f.levels();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].hud, true);
    EXPECT_EQ(sent[0].hudDark, true);
    EXPECT_FALSE(sent[1].hud);
    EXPECT_FALSE(sent[1].hudDark);
}

TEST(SessionBrightness, MatchModeFollowsThisMacWithGainAndOffset) {
    struct Row {
        double thisMac, gain, offset, want;
    };
    // The level is this computer's brightness times gain plus offset, held between 0.02 and 1. So
    // 0.6 × 2 = 1.2 becomes 1, 0.005 × 2 = 0.01 becomes 0.02, 0.5 + 0.1 stays 0.6, and 0.3 − 0.5 =
    // −0.2 becomes 0.02.
    const Row rows[] = {{0.6, 2, 0, 1.0}, {0.005, 2, 0, 0.02}, {0.5, 1, 0.1, 0.6}, {0.3, 1, -0.5, 0.02}};
    for (const Row& row : rows) {
        Fixture f;
        f.thisMac = row.thisMac;
        f.standard->set(kBrightnessFollowGainKey, row.gain);
        f.standard->set(kBrightnessFollowOffsetKey, row.offset);
        SessionBrightness light = f.make();
        // Turning the mode on sends a first level by itself, without waiting for a timer.
        light.setBrightnessMode(LightMode::match);
        ASSERT_FALSE(f.levels().empty()) << row.thisMac;
        EXPECT_DOUBLE_EQ(f.levels().back().level, row.want) << row.thisMac;
        EXPECT_EQ(f.defaults->storedBool(kBrightnessFollowKey), true);
    }
}

TEST(SessionBrightness, FollowReadsTheFakeBacklightAndIgnoresTinyChanges) {
    tarnwick::testing::TempDir root;
    const auto device = root.path() / "intel_backlight";
    std::filesystem::create_directories(device);
    // The temporary stream closes at the end of the statement, so the text is complete in the file
    // before the next read.
    auto write = [&](const char* name, const char* text) { std::ofstream(device / name) << text; };
    write("max_brightness", "1000\n");
    write("brightness", "600\n");

    Fixture f;
    f.standard->set(kBrightnessFollowGainKey, 2.0);
    // Plays a follow timer that already runs at the slow pace; without it the later return to 0.5
    // could not be told from a first start.
    f.timerInterval = 0.5;
    // The session hands the backlight reader over a configurable root.
    SessionBrightnessPorts real;
    real.send = [&](const Bytes& packet) {
        Bytes buffer = packet;
        f.sent.push_back(*nextMonitorPacket(buffer, true));
    };
    // The files are read at each call, so what the test writes later is seen by the next follow
    // step.
    real.builtInBrightness = [&] { return builtInDisplayBrightness(root.path()); };
    real.followTimerInterval = [&] { return f.timerInterval; };
    real.startFollowTimer = [&](double interval) { f.timerInterval = interval; };
    SessionBrightness follow(f.tone, f.defaults, f.standard, [&] { return f.now; }, real);
    follow.setBrightnessMode(LightMode::match);
    ASSERT_EQ(f.levels().size(), 1u);
    // 600 of 1000 is 0.6; doubled it gives 1.2, which is cut to 1.
    EXPECT_DOUBLE_EQ(f.levels()[0].level, 1.0);
    EXPECT_NEAR(*f.timerInterval, 1.0 / 30, 1e-9);  // fast while changing

    write("brightness", "300\n");  // 0.3 × 2 = 0.6
    follow.followThisMacBrightness();
    ASSERT_EQ(f.levels().size(), 2u);
    EXPECT_DOUBLE_EQ(f.levels()[1].level, 0.6);

    write("brightness", "300\n");
    // The last level sent was 0.6, so the difference is 0.0006 and no third message goes out.
    f.standard->set(kBrightnessFollowGainKey, 2.002);  // 0.6006: within 0.002
    follow.followThisMacBrightness();
    EXPECT_EQ(f.levels().size(), 2u);

    // The clock moves from 100 to 102. Two seconds without a change are enough to leave the pace
    // of 30 steps a second.
    f.now += 2;  // settled: back to the slow pace
    follow.followThisMacBrightness();
    EXPECT_DOUBLE_EQ(*f.timerInterval, 0.5);

    // No backlight: nothing happens.
    std::filesystem::remove_all(device);
    // An unreadable brightness keeps the last level; it must not be taken for zero and darken the
    // receiver.
    follow.followThisMacBrightness();
    EXPECT_EQ(f.levels().size(), 2u);
}

TEST(SessionBrightness, SliderInMatchModeTurnsManual) {
    Fixture f;
    f.thisMac = 0.5;
    SessionBrightness light = f.make();
    light.setBrightnessMode(LightMode::match);
    // Recording starts after the switch to match mode, so the line found below can only come from
    // the slider.
    tarnwick::testing::LogRecorder log;
    light.setBrightnessFromSlider(0.9);
    EXPECT_EQ(light.mode(), LightMode::manual);
    // The old level of 0.500 is this computer's 0.5 unchanged, so a gain and offset that were
    // never stored act as 1 and 0. The line already says manual: the mode changes before it is
    // written.
    EXPECT_TRUE(log.contains("[light] brightness 0.500 -> 0.900 (slider, mode manual)"));
    EXPECT_EQ(f.defaults->storedBool(kBrightnessFollowKey), false);
}

TEST(SessionBrightness, AutomaticNeedsTheReceiversSupport) {
    Fixture f;
    SessionBrightness light = f.make();
    // Without the receiver's support the choice is refused as a whole: the mode stays and no
    // packet leaves.
    light.setBrightnessMode(LightMode::automatic);
    EXPECT_EQ(light.mode(), LightMode::manual);
    EXPECT_TRUE(f.sent.empty());

    f.supportsAuto = true;
    // The receiver reports its own automatic as off, so turning the mode on has something to ask
    // for.
    f.tone.receiverAutoBrightness.set(false);
    light.setBrightnessMode(LightMode::automatic);
    EXPECT_EQ(light.mode(), LightMode::automatic);
    ASSERT_EQ(f.autoRequests().size(), 1u);
    EXPECT_TRUE(f.autoRequests()[0].autoBrightness);

    // Another light-control version: the request is not sent.
    f.lightControlVersion = 1;
    // Going back to manual would call for an off request. With version 1 in place of 2 it is held
    // back, and the count stays at the one sent earlier.
    light.setBrightnessMode(LightMode::manual);
    EXPECT_EQ(f.autoRequests().size(), 1u);
}

TEST(SessionBrightness, NewProfileInManualWithTheLockResendsTheSameLevel) {
    Fixture f;
    writeBrightnessLock(*f.defaults, {true, 0.4});
    SessionBrightness light = f.make();
    // Brings the current level to the locked one, so that a resend cannot be explained by a
    // difference between them. Clearing the list then leaves only what applyLightOnProfile sends.
    light.setBrightness(0.4);
    f.sent.clear();
    f.supportsAuto = true;
    f.tone.receiverAutoBrightness.set(true);
    light.applyLightOnProfile();
    ASSERT_EQ(f.autoRequests().size(), 1u);
    // The receiver reports automatic as on while this side is manual, so it is told to turn it
    // off. Otherwise it could go on changing the level just sent.
    EXPECT_FALSE(f.autoRequests()[0].autoBrightness);
    ASSERT_EQ(f.levels().size(), 1u);
    EXPECT_DOUBLE_EQ(f.levels()[0].level, 0.4);

    // A different locked level is applied with the "lock" source.
    tarnwick::testing::LogRecorder log;
    // The lock is changed behind the session's back, so it has to be read again with each profile.
    writeBrightnessLock(*f.defaults, {true, 0.9});
    light.applyLightOnProfile();
    EXPECT_DOUBLE_EQ(light.brightness(), 0.9);
    EXPECT_TRUE(log.contains("(lock, mode manual)"));
}

TEST(SessionBrightness, SavedLevelIsClampedAndOnlyFiniteNumbersCount) {
    struct Case {
        std::optional<double> stored;
        std::optional<double> read;
    };
    // A finite number outside 0...1 is moved to the nearer end, but infinity is dropped and not
    // turned into 1. A dropped value reads the same as one that was never stored.
    const Case cases[] = {{1.7, 1.0},
                          {-0.2, 0.0},
                          {0.35, 0.35},
                          {std::nullopt, std::nullopt},
                          {std::numeric_limits<double>::infinity(), std::nullopt},
                          {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    // The saved level and the locked level are read by the same rule.
    for (const auto& c : cases) {
        auto defaults = UserDefaults::ephemeral();
        // An empty case leaves both keys unset, which is how the missing value is tried.
        if (c.stored) defaults->set(kBrightnessKey, *c.stored);
        if (c.stored) defaults->set(kBrightnessLockLevelKey, *c.stored);
        EXPECT_EQ(readSavedBrightness(*defaults), c.read) << c.stored.value_or(-1);
        EXPECT_EQ(readBrightnessLockLevel(*defaults), c.read) << c.stored.value_or(-1);
        EXPECT_EQ(readBrightnessLock(*defaults).level, c.read) << c.stored.value_or(-1);
    }
}

TEST(SessionBrightness, LockIsOnUnlessStoredFalse) {
    auto defaults = UserDefaults::ephemeral();
    // With no key at all the lock is on but has no level, so a reader must handle an active lock
    // without a value.
    EXPECT_EQ(readBrightnessLock(*defaults), (BrightnessLock{true, std::nullopt}));
    defaults->set(kBrightnessLockKey, false);
    defaults->set(kBrightnessLockLevelKey, 1.5);  // outside 0...1: clamped
    // The level is still read and clamped while the lock is off, so a caller has to look at the
    // flag before using it.
    EXPECT_EQ(readBrightnessLock(*defaults), (BrightnessLock{false, 1.0}));
}

}  // namespace

// Each row starts from a given level and mode, applies one step and checks what is kept, stored
// and sent. The result is held between 0.02 and 1: 0.95 + 0.1 ends at 1, and 0.05 − 0.1 ends at
// 0.02 and not at zero. A step also ends automatic brightness, whether it was chosen here or is on
// at the receiver alone.
TEST(SessionBrightness, BrightnessKeyStepsClampAndTurnAutomaticManual) {
    struct Row {
        LightMode mode;
        bool receiverAuto;
        double start, step, want;
        LightMode modeAfter;
        size_t autoOffRequests;
    };
    const Row rows[] = {
        {LightMode::manual, false, 0.95, 0.1, 1.0, LightMode::manual, 0},
        {LightMode::manual, false, 0.05, -0.1, 0.02, LightMode::manual, 0},
        {LightMode::manual, false, 0.5, 0.0625, 0.5625, LightMode::manual, 0},
        {LightMode::automatic, true, 0.5, -0.0625, 0.4375, LightMode::manual, 1},
        {LightMode::manual, true, 0.5, 0.0625, 0.5625, LightMode::manual, 1},  // the iMac's own automatic goes off
    };
    for (const Row& row : rows) {
        Fixture f;
        f.supportsAuto = true;
        // The start is written straight into the state, so no packet from the setup mixes with
        // those the step sends.
        f.tone.brightness.set(row.start);
        f.tone.brightnessMode.set(row.mode);
        f.tone.receiverAutoBrightness.set(row.receiverAuto);
        SessionBrightness light = f.make();
        // Moved away from the initial 100 so that the recorded time can only come from the key
        // step.
        f.now = 250;
        light.applyBrightnessKeyStep(row.step);
        EXPECT_DOUBLE_EQ(light.brightness(), row.want) << row.start << " " << row.step;
        EXPECT_EQ(light.mode(), row.modeAfter) << row.start;
        EXPECT_EQ(f.tone.lastBrightnessChoiceUptime, 250);
        ASSERT_FALSE(f.levels().empty());
        EXPECT_DOUBLE_EQ(f.levels().back().level, row.want);
        EXPECT_EQ(f.levels().back().hud, true) << "a key's change shows the receiver's brightness display";
        // Exact comparison works because the unclamped rows use sixteenths, which a double holds
        // without rounding, and the others end on the limit itself.
        EXPECT_EQ(f.defaults->storedDouble(kBrightnessKey), row.want);
        size_t offRequests = 0;
        // Only requests to turn automatic off are counted; the first three rows expect none
        // because the receiver's automatic is already off.
        for (const auto& request : f.autoRequests()) offRequests += request.autoBrightness == false ? 1 : 0;
        EXPECT_EQ(offRequests, row.autoOffRequests) << row.start;
    }
}
