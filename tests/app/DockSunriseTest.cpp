// The sunrise on the app's icon: its frames, the once-per-process player on a
// manual motion clock, and a frame drawn over an icon.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "app/DockSunrise.hpp"
#include "app/qt/AppIcon.hpp"
#include "kit/MotionClock.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

// All lengths scale with width / 512, so at 1024 the factor s is 2: the clip becomes 190, 378,
// 644, 426 and the glow at half progress is 105 high instead of 52.5. The veil's alpha is 1 - p
// (29/30 at p = 1/30) and the glow's height is 105 * p * s. The glow's alpha does not grow
// steadily: it is 0.2 halfway and back to 0 at the end.
TEST(DockSunrise, FramesAtKnownProgress) {
    struct Case {
        double width;
        double p;
        double veilAlpha;
        double glowHeight;
        double glowAlpha;
    } cases[] = {
        {512, 1.0 / 30, 29.0 / 30, 3.5, 0.0209},
        {512, 0.5, 0.5, 52.5, 0.2},
        {512, 1, 0, 105, 0},
        {1024, 0.5, 0.5, 105, 0.2},
    };
    for (const auto& c : cases) {
        const auto f = DockSunrise::frame(c.width, c.p);
        const double s = c.width / 512;
        EXPECT_NEAR(f.veilAlpha, c.veilAlpha, 1e-9) << c.p;
        EXPECT_NEAR(f.glow.height, c.glowHeight, 1e-9) << c.p;
        // The tolerance is wider here because 0.0209 is itself rounded to four decimals.
        EXPECT_NEAR(f.glowAlpha, c.glowAlpha, 1e-4) << c.p;
        EXPECT_EQ(f.clip, (SunriseFrame::Rect{95 * s, 189 * s, 322 * s, 213 * s}));
        EXPECT_EQ(f.veil, f.clip);
        EXPECT_EQ(f.clipRadius, 25 * s);
        EXPECT_EQ(f.glow.x, 110 * s);
        EXPECT_EQ(f.glow.y, 190 * s);
    }
}

// The callbacks capture this and read the flags when they are called, so a test may change icon or
// reduce after ports(). The recorder must therefore stay where it is and outlive the player.
struct Recorder {
    std::vector<double> frames;
    int restores = 0;
    bool reduce = false;
    bool icon = true;
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(100);
    DockSunrise::Ports ports() {
        DockSunrise::Ports p;
        p.hasIcon = [this] { return icon; };
        p.reduceMotion = [this] { return reduce; };
        p.showFrame = [this](double progress) { frames.push_back(progress); };
        p.restore = [this] { ++restores; };
        p.clock = clock;
        return p;
    }
};

TEST(DockSunrise, PlaysThirtyFramesOnceThenRestoresTheIcon) {
    Recorder r;
    DockSunrise sunrise(r.ports());
    sunrise.play();
    EXPECT_TRUE(sunrise.playing());
    // The run ends between 1190 and 1210 on the clock, which fits 30 frames of 40 each (1200).
    r.clock->advance(1190, 10);
    EXPECT_EQ(r.frames.size(), 30u);
    EXPECT_EQ(r.restores, 0) << "frame 30 still shows";
    r.clock->advance(20, 10);
    EXPECT_EQ(r.restores, 1);
    EXPECT_FALSE(sunrise.playing());
    // Progress starts at 1/30, not 0, and the thirtieth frame is exactly 1.
    for (size_t k = 0; k < r.frames.size(); ++k) EXPECT_DOUBLE_EQ(r.frames[k], double(k + 1) / 30);
    sunrise.play();
    r.clock->advance(2000);
    EXPECT_EQ(r.frames.size(), 30u) << "once per process";
}

TEST(DockSunrise, ReduceMotionOrNoIconPlaysNothingEvenLater) {
    for (bool reduce : {true, false}) {
        Recorder r;
        r.reduce = reduce;
        // Each round has just one obstacle: reduced motion with an icon, then no icon with motion
        // allowed.
        r.icon = reduce;  // the other case: no icon
        DockSunrise sunrise(r.ports());
        sunrise.play();
        // Both obstacles are gone before the second play(), so only the first, refused call can be
        // what keeps it from running.
        r.reduce = false;
        r.icon = true;
        sunrise.play();
        r.clock->advance(2000);
        EXPECT_TRUE(r.frames.empty()) << reduce;
        EXPECT_TRUE(sunrise.played());
    }
}

TEST(DockSunrise, CancellingBringsThePlainIconBack) {
    Recorder r;
    DockSunrise sunrise(r.ports());
    sunrise.play();
    r.clock->advance(200);
    sunrise.cancel();
    EXPECT_EQ(r.restores, 1);
    const size_t shown = r.frames.size();
    r.clock->advance(2000);
    EXPECT_EQ(r.frames.size(), shown);
}

TEST(DockSunrise, FramesDarkenTheIconAndLiftToIt) {
    testing::ensureQtApplication("offscreen");
    const QImage base = appIconImage(512);
    // Heights in the clip count up from the bottom, while QImage rows count down, so height 300 is
    // row 212. It lies within the clip (189 to 402) and above the glow even at its tallest, 190 +
    // 105 = 295.
    const QPoint middle(256, 512 - 300);  // inside the veil, above the glow
    const QColor plain = base.pixelColor(middle);
    const QColor first = sunriseImage(base, 1.0 / 30).pixelColor(middle);
    EXPECT_LT(first.lightness(), plain.lightness() / 3) << "the veil covers the icon at first";
    EXPECT_EQ(sunriseImage(base, 1).pixelColor(middle), plain) << "the last frame is the plain icon";
    EXPECT_EQ(sunriseImage(base, 1.0 / 30).pixelColor(20, 20), base.pixelColor(20, 20)) << "outside the clip";
}

}  // namespace
}  // namespace tarnwick
