// The garden renderer's pictures, probed at chosen pixels; each is kept as a
// PNG under build/test-artifacts/garden/ for a look.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "garden/GardenPlay.hpp"
#include "garden/GardenSim.hpp"
#include "garden/TarnwickTree.hpp"
#include "garden/qt/GardenRenderer.hpp"
#include "tests/garden/GardenQtApp.hpp"

namespace tarnwick {
namespace {

constexpr int kW = 460, kH = 232;

GardenSim simAt(double k, std::optional<double> growth) {
    GardenSim sim(7);
    sim.lightK = sim.lightTarget = k;
    sim.sunVisibility = 1 - k;
    sim.moonVisibility = k;
    if (growth) sim.plants.push_back({0, *growth, *growth});
    return sim;
}

QImage render(const GardenSim& sim, double moonPhase = 0.25, bool small = false, int w = kW, int h = kH) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    GardenRenderer::draw(image, sim, small, std::nullopt, moonPhase, 1);
    return image;
}

bool near(QRgb pixel, GardenRenderer::Rgb c, int tolerance) {
    return std::abs(qRed(pixel) - c.r) <= tolerance && std::abs(qGreen(pixel) - c.g) <= tolerance &&
           std::abs(qBlue(pixel) - c.b) <= tolerance;
}

// The plant's origin and scale in a kW × kH picture (not the small variant).
double plantScale() { return GardenRenderer::plantScale(false, kH); }
double originY() { return (0.72 - 0.06) * kH + 0.2 * plantScale(); }

// The highest row in the middle columns holding the silhouette colour, or -1.
int highestSilhouetteRow(const QImage& image) {
    const GardenRenderer::Rgb silhouette{42, 34, 27};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = kW / 2 - 60; x < kW / 2 + 60; ++x) {
            if (near(image.pixel(x, y), silhouette, 12)) return y;
        }
    }
    return -1;
}

class GardenRendererTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGardenQtApplication(); }
};

TEST_F(GardenRendererTest, TheSkyTopFollowsTheDarkness) {
    struct Case {
        double k;
        GardenRenderer::Rgb top;
    };
    for (const Case& c : {Case{0, {246, 226, 196}}, Case{0.5, {58, 30, 22}}, Case{1, {20, 16, 12}}}) {
        const QImage image = render(simAt(c.k, std::nullopt));
        testing::saveGardenArtifact(image, "sky-k" + std::to_string(int(c.k * 10)));
        const QRgb corner = image.pixel(0, 0);
        EXPECT_TRUE(near(corner, c.top, 1)) << "k " << c.k << ": " << qRed(corner) << "," << qGreen(corner) << ","
                                            << qBlue(corner);
    }
}

TEST_F(GardenRendererTest, TheSkyColoursRunAsTheTableSays) {
    EXPECT_EQ(GardenRenderer::skyColors(0), std::make_pair(GardenRenderer::Rgb{246, 226, 196}, GardenRenderer::Rgb{244, 190, 138}));
    EXPECT_EQ(GardenRenderer::skyColors(0.5), std::make_pair(GardenRenderer::Rgb{58, 30, 22}, GardenRenderer::Rgb{196, 92, 44}));
    EXPECT_EQ(GardenRenderer::skyColors(1), std::make_pair(GardenRenderer::Rgb{20, 16, 12}, GardenRenderer::Rgb{46, 40, 35}));
}

TEST_F(GardenRendererTest, NoPlantLeavesTheAirAboveTheGrassClear) {
    // The growth scene shows the same probe finding the silhouette.
    const QImage bare = render(simAt(0, std::nullopt));
    const QImage grown = render(simAt(0, 7.0));
    testing::saveGardenArtifact(bare, "no-plant");
    testing::saveGardenArtifact(grown, "growth-7");
    const int grass = int(std::floor((0.66 - 0.07) * kH)) - 2;
    const int highest = highestSilhouetteRow(bare);
    EXPECT_TRUE(highest < 0 || highest > grass) << highest;
    EXPECT_GE(highestSilhouetteRow(grown), 0);
    EXPECT_LT(highestSilhouetteRow(grown), grass);
}

TEST_F(GardenRendererTest, TheGrownTreeReachesItsTopAtTheDrawingScale) {
    const QImage image = render(simAt(0, 7.0));
    const double top = TarnwickTree::shape(true, 7, 0).top * 0.6 * GardenSim::drawScale(7) * plantScale();
    EXPECT_NEAR(highestSilhouetteRow(image), originY() - top, 2.0);
}

TEST_F(GardenRendererTest, TheThinnestCrescentIsKeptVisible) {
    const GardenSim night = simAt(1, 3.0);
    const QImage thin = render(night, 0.02);
    testing::saveGardenArtifact(thin, "moon-0.02");
    EXPECT_EQ(thin, render(night, 0.09));
    EXPECT_NE(thin, render(night, 0.3));
}

// The silhouette's pixels above the grass: their mean column and mean row.
QPointF silhouetteCentre(const QImage& image) {
    double xs = 0, ys = 0, n = 0;
    for (int y = 0; y < int(0.55 * image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near(image.pixel(x, y), {42, 34, 27}, 12)) continue;
            xs += x;
            ys += y;
            ++n;
        }
    }
    return n > 0 ? QPointF(xs / n, ys / n) : QPointF(-1, -1);
}

// A leaning tree is the upright one sheared about its origin: each row moves
// sideways by -tan(lean) times its height below the origin, the lean held to
// the growth's limit.
TEST_F(GardenRendererTest, ALeaningTreeShearsAboutItsOrigin) {
    constexpr int w = 920, h = 464;
    const double origin = (0.72 - 0.06) * h + 0.2 * GardenRenderer::plantScale(false, h);
    struct Case {
        double lean;
    };
    GardenSim upright = simAt(0, 3.0);
    const QPointF still = silhouetteCentre(render(upright, 0.25, false, w, h));
    ASSERT_GT(still.x(), 0);
    for (const Case& c : {Case{4}, Case{-4}, Case{30}}) {
        GardenSim leaning = upright;
        leaning.plants.front().lean = c.lean;
        const QImage image = render(leaning, 0.25, false, w, h);
        testing::saveGardenArtifact(image, "lean-" + std::to_string(int(c.lean)));
        const double lean = std::clamp(c.lean, -GardenSim::leanLimit(3), GardenSim::leanLimit(3));
        const QPointF moved = silhouetteCentre(image);
        const double expected = -std::tan(lean * std::numbers::pi / 180) * (still.y() - origin);
        EXPECT_NEAR(moved.x() - still.x(), expected, 1.0) << "lean " << c.lean;
        EXPECT_NEAR(moved.y(), still.y(), 1.0) << "lean " << c.lean;
    }
}

TEST_F(GardenRendererTest, AnImageWithoutPixelsGetsNothing) {
    QImage empty;
    GardenRenderer::draw(empty, simAt(0, 3.0), true, std::nullopt, 0, 1);
    EXPECT_TRUE(empty.isNull());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Night, snow falling at 3 s into its play, the tree at 7 with rim, snow and glow.
TEST_F(GardenRendererTest, ASnowyNightLaysSnowOnTheGroundAndTheCrown) {
    GardenSim sim = simAt(1, 7.0);
    sim.weather = TarnGarden::Weather::snow;
    const GardenPlay snow{GardenStage::oldGrowth, GardenStage::oldGrowth, GardenWeatherKind::rain,
                          GardenWeatherKind::snow, TWKitMotionMode::full, 7, true, 4600};
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    GardenRenderer::draw(image, sim, false, GardenFrame{snow.pose(3000)}, 0.4, 1);
    testing::saveGardenArtifact(image, "snowy-night-7");
    // The snow cap lies on the ground line at the left edge, in the night's snow colour.
    const int ground = int(0.72 * kH);
    EXPECT_TRUE(near(image.pixel(2, ground - 2), {206, 200, 190}, 30)) << std::hex << image.pixel(2, ground - 2);
    // Snow on the crown: pale pixels inside the tree's reach above the trunk.
    int pale = 0;
    for (int y = 0; y < int(originY()) - 60; ++y) {
        for (int x = kW / 2 - 60; x < kW / 2 + 60; ++x) pale += near(image.pixel(x, y), {250, 246, 238}, 40);
    }
    EXPECT_GT(pale, 20);
}

}  // namespace
}  // namespace tarnwick
