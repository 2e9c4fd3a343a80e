// The warmth slider's pacing on a manual clock, the manual warmth's limits,
// matching this Mac's tone and the stand-in reading that knows nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSessionState.hpp"
#include "session/SessionWarmth.hpp"

using namespace tarnwick;

namespace {

// One message the session sent, stamped with the manual clock's time. Both ports append to the
// same list, so the order between previews and commits is kept as well as their times.
struct Sent {
    double at;
    bool preview;  // else the committed display-tone message
    std::optional<double> value;
};

// Holds what a SessionWarmth works on and records what it sends. The ports capture the fixture's
// address, so a fixture must stay in place and outlive the warmth made from it; the tests keep
// this by declaring the fixture first.
struct Fixture {
    SessionToneState tone;
    bool supportsStrength = true;
    ManualClock clock;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::vector<Sent> sent;
    ThisMacDisplayTone thisMac;

    std::unique_ptr<SessionWarmth> make() {
        SessionWarmthPorts ports;
        ports.send = [this](const Bytes& packet) {
            Bytes buffer = packet;
            // The packet is parsed back instead of compared as bytes, so its framing and type are
            // tested too. A failed ASSERT returns from this lambda only: the test runs on, with
            // that packet not recorded.
            auto framed = nextMonitorPacket(buffer, true);
            ASSERT_EQ(framed->type, MonitorPacketType::displayTweaks);
            const auto preview = MonitorWarmthPreview::fromJson(framed->payload);
            EXPECT_TRUE(preview.nightShiftPreview);
            sent.push_back({clock.now(), true, preview.nightShiftStrength});
        };
        ports.sendDisplayTone = [this](std::optional<double> strength) { sent.push_back({clock.now(), false, strength}); };
        // This port and the next read the fixture's fields at each call, so a test can change the
        // reading or the support after make().
        ports.readThisMacTone = [this] { return thisMac; };
        ports.receiverSupportsNightShiftStrength = [this] { return supportsStrength; };
        return std::make_unique<SessionWarmth>(tone, defaults, clock.clock(), ports);
    }
    size_t count(bool preview) const {
        return std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.preview == preview; });
    }
};

TEST(SessionWarmth, DragWithinThirtyMillisecondsGivesTwoPreviewsAndOneCommit) {
    Fixture f;
    // Matching starts switched on, and then the slider moves an offset from this Mac's tone. With
    // it off, the slider sets the manual strength, which is the value stored at the end.
    f.tone.matchThisMacDisplayTone.set(false);
    auto warmth = f.make();
    const double start = f.clock.now();
    warmth->setIMacWarmth(0.40);
    // The moves fall at 0, 0.015 and 0.030 s. The first previews 0.40 at once, the next preview is
    // due at 0.05 s and carries 0.42, so 0.41 is never sent. The commit follows at 0.030 + 0.3 =
    // 0.33 s.
    f.clock.advance(0.015);
    warmth->setIMacWarmth(0.41);
    f.clock.advance(0.015);
    warmth->setIMacWarmth(0.42);
    const double lastMove = f.clock.now();
    f.clock.advance(1.0);

    ASSERT_LE(f.count(true), 2u);
    ASSERT_EQ(f.count(false), 1u);
    EXPECT_EQ(f.sent.front().value, 0.40);
    EXPECT_TRUE(f.sent.front().preview);
    EXPECT_NEAR(f.sent.front().at, start, 1e-9);
    const Sent& commit = f.sent.back();
    EXPECT_FALSE(commit.preview);
    EXPECT_EQ(commit.value, 0.42);
    // Measured from the last move, not the first: a move during the drag must put the commit off
    // again.
    EXPECT_NEAR(commit.at - lastMove, 0.3, 1e-6);
    // The second preview carries the newest value, 0.05 s after the first.
    ASSERT_EQ(f.count(true), 2u);
    EXPECT_EQ(f.sent[1].value, 0.42);
    EXPECT_NEAR(f.sent[1].at - start, 0.05, 1e-6);
    // Nothing may stay scheduled once the commit is out, or an idle session would keep waking up.
    EXPECT_EQ(f.clock.pendingCount(), 0u);
    EXPECT_EQ(f.defaults->storedDouble(kNightShiftStrengthKey), 0.42);
}

TEST(SessionWarmth, SameValueTwiceGivesOnePreview) {
    Fixture f;
    auto warmth = f.make();
    warmth->setManualWarmth(0.3);
    // 0.1 s is past the 0.05 s preview spacing but short of the 0.3 s commit delay. A missing
    // second preview is thus due to the unchanged value, not to the pacing.
    f.clock.advance(0.1);
    warmth->setManualWarmth(0.3);
    f.clock.advance(1.0);
    EXPECT_EQ(f.count(true), 1u);
    EXPECT_EQ(f.count(false), 1u);
}

TEST(SessionWarmth, ManualWarmthLimits) {
    struct Row {
        double in, want;
    };
    // Values are limited to 0 through 1 and rounded to hundredths, so 0.555 becomes 0.56. NaN
    // counts as 0 here.
    const Row rows[] = {{1.237, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}, {0.555, 0.56}};
    for (const Row& row : rows) {
        Fixture f;
        auto warmth = f.make();
        warmth->setManualWarmth(row.in);
        EXPECT_EQ(warmth->manualNightShiftStrength(), row.want) << row.in;
        EXPECT_EQ(warmth->nightShiftStrength(), row.want) << row.in;
        EXPECT_FALSE(warmth->matchThisMacDisplayTone());
    }
    Fixture f;
    f.defaults->set(kNightShiftStrengthKey, 0.5);
    f.tone.manualNightShiftStrength.set(0.5);
    auto warmth = f.make();
    // With the stored value gone, the 0.5 read back below must have been written by the setter.
    // Unlike setManualWarmth, this setter answers NaN by keeping the current strength.
    f.defaults->removeObject(kNightShiftStrengthKey);
    warmth->setManualNightShiftStrength(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(warmth->manualNightShiftStrength(), 0.5);
    EXPECT_EQ(f.defaults->storedDouble(kNightShiftStrengthKey), 0.5);
}

TEST(SessionWarmth, NothingWithoutTheReceiversStrengthSupport) {
    Fixture f;
    auto warmth = f.make();
    // Switched off after construction, yet neither a preview nor a commit may go out: support is
    // asked for through the port, not fixed by make().
    f.supportsStrength = false;
    warmth->setIMacWarmth(0.7);
    f.clock.advance(1);
    EXPECT_TRUE(f.sent.empty());
}

TEST(SessionWarmth, MatchingAddsAClampedOffset) {
    Fixture f;
    f.thisMac = {true, false, 0.30};
    auto warmth = f.make();
    ASSERT_TRUE(warmth->matchThisMacDisplayTone());  // on by default
    warmth->applyThisMacDisplayTone();
    ASSERT_EQ(f.sent.size(), 1u);  // the tone form, once
    EXPECT_TRUE(warmth->nightShiftEnabled());
    warmth->applyThisMacDisplayTone();  // unchanged: nothing sent
    EXPECT_EQ(f.sent.size(), 1u);

    // The wanted offset is 0.95 - 0.30 = 0.65, which is limited to 0.5. The strength sent is
    // therefore 0.30 + 0.5 = 0.80, not the 0.95 asked for, and matching stays on.
    warmth->setIMacWarmth(0.95);
    EXPECT_EQ(warmth->warmthOffset(), 0.5);
    EXPECT_EQ(f.defaults->storedDouble(kIMacWarmthOffsetKey), 0.5);
    f.clock.advance(1);
    EXPECT_EQ(f.sent.back().value, 0.80);
    EXPECT_TRUE(warmth->matchThisMacDisplayTone());
}

TEST(SessionWarmth, HandFlippedSwitchEndsMatchingAndSendsOnce) {
    Fixture f;
    f.thisMac = {false, true, std::nullopt};
    auto warmth = f.make();
    warmth->applyThisMacDisplayTone();
    // Drops what applying the reading sent, so the count below covers the flipped switch alone.
    f.sent.clear();
    warmth->setNightShiftEnabled(true);
    EXPECT_FALSE(warmth->matchThisMacDisplayTone());
    EXPECT_EQ(f.defaults->storedBool(kMatchThisMacDisplayToneKey), false);
    ASSERT_EQ(f.sent.size(), 1u);
    // Checks that the optional is empty, as this Mac's reading had no strength. A strength of 0.0
    // would fail here.
    EXPECT_FALSE(f.sent[0].value);

    // A value the iMac reported is taken over silently.
    f.tone.adoptingReportedTweaks = true;
    warmth->setTrueToneEnabled(false);
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(SessionWarmth, TheLinuxReadingKnowsNothingSoNothingIsCopied) {
    EXPECT_EQ(noDisplayToneReading(), ThisMacDisplayTone{});
    Fixture f;
    auto warmth = f.make();
    warmth->setMatchThisMacDisplayTone(true);
    warmth->applyThisMacDisplayTone();
    EXPECT_TRUE(f.sent.empty());
    EXPECT_FALSE(warmth->lastMatchedDisplayTone());
}

TEST(SessionWarmth, APendingTickOutlivesNoSession) {
    Fixture f;
    auto warmth = f.make();
    warmth->setManualWarmth(0.2);
    // Destroys the session while its commit is still 0.3 s away; the clock lives on and is then
    // moved past that time. Only commits are counted, because the first preview goes out
    // immediately.
    warmth.reset();
    f.clock.advance(1);
    EXPECT_EQ(f.count(false), 0u);
}

}  // namespace
