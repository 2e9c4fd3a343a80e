// A scene draws every frame through one kept cache: each frame must come out
// byte for byte as a fresh draw of the same inputs, whichever input changed.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <optional>
#include <string>

#include "garden/GardenPlay.hpp"
#include "garden/GardenSim.hpp"
#include "garden/qt/GardenFrameCache.hpp"
#include "garden/qt/GardenRenderer.hpp"
#include "tests/garden/GardenQtApp.hpp"

namespace tarnwick {
namespace {

// Draws one set of garden inputs twice, once through a cache that is kept and once through the
// draw without a cache, and compares the pixels. drawn() picks between the two by its cache
// pointer and starts from a new transparent image, so in the first test the cache alone carries
// over from step to step. That test's changes act on one Inputs object and pile up, which makes
// their order part of the test. The second test keeps the image as well and marks it with a pixel
// ratio between draws.
struct Inputs {
    GardenSim sim{11};
    std::optional<GardenFrame> frame;
    double moonPhase = 0.3, opacity = 1;
    int width = 460, height = 232;
};

// The play's seed and length are fixed, so the pose depends on ms alone; 3000 and 3600 are two
// moments inside its 4600 ms.
GardenFrame snowAt(double ms) {
    const GardenPlay snow{GardenStage::oldGrowth, GardenStage::oldGrowth, GardenWeatherKind::rain,
                          GardenWeatherKind::snow, TWKitMotionMode::full, 7, true, 4600};
    return GardenFrame{snow.pose(ms)};
}

QImage drawn(const Inputs& in, GardenFrameCache* cache) {
    QImage image(in.width, in.height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so the fill gives the cached and the fresh draw the
    // same start.
    image.fill(Qt::transparent);
    if (cache) GardenRenderer::draw(image, in.sim, false, in.frame, in.moonPhase, in.opacity, *cache);
    else GardenRenderer::draw(image, in.sim, false, in.frame, in.moonPhase, in.opacity);
    return image;
}

TEST(GardenFrameCacheTest, AKeptCacheDrawsWhatAFreshOneDraws) {
    testing::ensureGardenQtApplication();
    struct Change {
        std::string what;
        std::function<void(Inputs&)> apply;
    };
    // Values stay until a later entry changes them: lightK is 0.4 from the light step until the
    // moon's phase step puts it back to 1. Steps that use plants.front() need a plant, so clearing
    // the plants comes last.
    const std::vector<Change> changes = {
        {"first frame", [](Inputs&) {}},
        {"same inputs", [](Inputs&) {}},
        {"a poke sways the tree", [](Inputs& in) { in.sim.poke(0); in.sim.step(0.1); }},
        {"the sway goes on", [](Inputs& in) { in.sim.step(1.0 / 60); }},
        {"clouds drift", [](Inputs& in) { in.sim.t += 40; }},
        {"a sheen after rain", [](Inputs& in) { in.sim.soak = 0.3; }},
        {"the sheen sinks", [](Inputs& in) { in.sim.soak = 0.45; }},
        {"the sheen fades", [](Inputs& in) { in.sim.soak = 1.1; }},
        {"the sheen is gone", [](Inputs& in) { in.sim.soak = 2; }},
        {"the light changes", [](Inputs& in) { in.sim.lightK = 0.4; in.sim.sunVisibility = 0.6; in.sim.moonVisibility = 0.4; }},
        {"the snow play moves on", [](Inputs& in) { in.frame = snowAt(3600); }},
        {"the rest pose", [](Inputs& in) { in.frame.reset(); }},
        {"the plant grows", [](Inputs& in) { in.sim.plants.front().g = 6.5; }},
        {"the plant wilts", [](Inputs& in) { in.sim.wilt = 0.6; }},
        {"the seed germinates", [](Inputs& in) { in.sim.plants.front().g = 1.2; }},
        {"the moon's phase", [](Inputs& in) { in.sim.lightK = 1; in.moonPhase = 0.7; }},
        {"the plant fades in", [](Inputs& in) { in.opacity = 0.5; }},
        {"the clock's hour", [](Inputs& in) { in.sim.clockHour = 20.5; }},
        {"the size", [](Inputs& in) { in.width = 300; in.height = 150; }},
        {"no plant", [](Inputs& in) { in.sim.plants.clear(); }},
    };
    Inputs in;
    in.sim.plants.push_back({0, 7, 7});
    in.sim.lightK = in.sim.lightTarget = 1;
    in.sim.sunVisibility = 0;
    in.sim.moonVisibility = 1;
    in.frame = snowAt(3000);
    // Kept outside the loop, so it also meets the new size of 300 by 150 while still holding parts
    // drawn at 460 by 232.
    GardenFrameCache kept;
    for (const Change& change : changes) {
        change.apply(in);
        const QImage reused = drawn(in, &kept);
        const QImage fresh = drawn(in, nullptr);
        EXPECT_TRUE(reused == fresh) << change.what;
        if (!(reused == fresh)) testing::saveGardenArtifact(reused, "kept-cache-differs");
    }
}

// The scene keeps its image between frames and marks it with the screen's
// pixel ratio for the widget; the next frame must still be drawn in the
// image's own pixels, clouds, snow and motes as much as the copied parts.
TEST(GardenFrameCacheTest, AnImageMarkedWithAPixelRatioIsDrawnInItsOwnPixels) {
    testing::ensureGardenQtApplication();
    Inputs in;
    in.width = 920;
    in.height = 464;
    in.sim.plants.push_back({0, 7, 7});
    in.sim.lightK = in.sim.lightTarget = 1;
    in.sim.sunVisibility = 0;
    in.sim.moonVisibility = 1;
    // The poke makes the motes and the step sets them and the tree moving; without motes the
    // comparison would say nothing about them.
    in.sim.poke(0);
    in.sim.step(0.1);
    in.frame = snowAt(3000);
    ASSERT_FALSE(in.sim.motes.empty());
    for (const double ratio : {2.0, 1.5}) {
        QImage kept(in.width, in.height, QImage::Format_ARGB32_Premultiplied);
        GardenFrameCache cache;
        // The first frame fills the cache on an unmarked image; the second draws through the
        // filled cache onto the marked one.
        for (int frame = 0; frame < 2; ++frame) {
            GardenRenderer::draw(kept, in.sim, false, in.frame, in.moonPhase, in.opacity, cache);
            kept.setDevicePixelRatio(ratio);
        }
        QImage once(in.width, in.height, QImage::Format_ARGB32_Premultiplied);
        once.setDevicePixelRatio(ratio);
        GardenRenderer::draw(once, in.sim, false, in.frame, in.moonPhase, in.opacity);
        const QImage fresh = drawn(in, nullptr);
        // QImage equality compares pixels and not the ratio, so a marked image can equal the
        // unmarked fresh one.
        EXPECT_TRUE(kept == fresh) << "kept image at ratio " << ratio;
        EXPECT_TRUE(once == fresh) << "fresh image at ratio " << ratio;
        EXPECT_EQ(kept.devicePixelRatio(), ratio) << "the caller's mark stays";
        if (!(kept == fresh)) testing::saveGardenArtifact(kept, "pixel-ratio-differs");
    }
}

}  // namespace
}  // namespace tarnwick
