// The tray icon's six states: their raw values and image names, the
// mascot's pose over time, and the drawn state images against hand-written
// SVGs of the same shapes rendered by rsvg-convert.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/MenuBarIconState.hpp"
#include "app/MenuBarWickPose.hpp"
#include "app/qt/MenuBarIconImage.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using State = MenuBarIconState;

// Values just outside the range, 0 and 7, and a negative one give no state. The loop checks both
// directions of the conversion, so kMenuBarIconStates must list the states in the order of their
// raw values, without a gap.
TEST(MenuBarIcon, RawValuesOneToSix) {
    EXPECT_EQ(menuBarIconStateFromRaw(0), std::nullopt);
    EXPECT_EQ(menuBarIconStateFromRaw(7), std::nullopt);
    EXPECT_EQ(menuBarIconStateFromRaw(-1), std::nullopt);
    int raw = 1;
    for (State state : kMenuBarIconStates) {
        EXPECT_EQ(menuBarIconStateFromRaw(raw), state);
        EXPECT_EQ(static_cast<int>(state), raw);
        ++raw;
    }
}

// The frame chooses among the connecting images, and frame 7, beyond the three of them, must still
// name one. The live row passes a frame too and its name takes no number from it.
TEST(MenuBarIcon, ImageNamesAndWhichStatesShowTheMascot) {
    const struct {
        State state;
        int frame;
        const char* name;
        bool wick;
    } cases[] = {{State::ready, 0, "menubar-ready", true},
                 {State::connecting, 0, "menubar-connecting-1", true},
                 {State::connecting, 2, "menubar-connecting-2", true},
                 {State::connecting, 7, "menubar-connecting-3", true},
                 {State::live, 5, "menubar-live", true},
                 {State::attention, 0, "menubar-attention", false},
                 {State::halvane, 0, "menubar-halvane", false},
                 {State::halvaneCare, 0, "menubar-halvane-care", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(menuBarIconImageName(c.state, c.frame), c.name);
        EXPECT_EQ(drawsWick(c.state), c.wick) << c.name;
    }
}

// A pose is a function of the target (grown or not), the motion mode and the milliseconds since
// the start, so single moments can be checked without a clock. Times past the end hold the resting
// pose, as at 5000 ms. At half of the 240 ms fade the opacity is 0.45 + 0.5 × (1 − 0.45) = 0.725,
// the same in both directions. Still mode has no steps between: before 0 it shows the starting
// pose, from 0 on the final one.
TEST(MenuBarIcon, PoseOverTime) {
    using M = WickMotionMode;
    const MenuBarWickPose grown = MenuBarWickPose::rest(true);
    const MenuBarWickPose bare = MenuBarWickPose::rest(false);
    const struct {
        const char* name;
        bool grown;
        M mode;
        double ms;
        MenuBarWickPose want;
    } cases[] = {
        {"grow starts", true, M::full, 0, {0.45, 0, -25, 0, 25, 1}},
        {"grow ends", true, M::full, 1060, grown},
        {"grow long after", true, M::full, 5000, grown},
        {"shrink starts grown", false, M::full, 0, grown},
        {"shrink rests", false, M::full, 340, bare},
        {"fade half way", true, M::reduced, 120, {0.725, 1, 0, 1, 0, 0.5}},
        {"fade out half way", false, M::reduced, 120, {0.725, 1, 0, 1, 0, 0.5}},
        {"fade ends", true, M::reduced, 240, grown},
        {"still jumps", true, M::still, 0, grown},
        {"still before the start", true, M::still, -10, {0.45, 0, -25, 0, 25, 1}},
        {"still shrink before the start", false, M::still, -10, grown},
    };
    for (const auto& c : cases) {
        // Compared field by field with a tolerance, because the poses between start and end are
        // computed in floating point.
        const auto pose = MenuBarWickPose::make(c.grown, c.mode, c.ms);
        EXPECT_NEAR(pose.opacity, c.want.opacity, 1e-9) << c.name;
        EXPECT_NEAR(pose.firstLeaf, c.want.firstLeaf, 1e-9) << c.name;
        EXPECT_NEAR(pose.firstLeafTurn, c.want.firstLeafTurn, 1e-9) << c.name;
        EXPECT_NEAR(pose.secondLeaf, c.want.secondLeaf, 1e-9) << c.name;
        EXPECT_NEAR(pose.secondLeafTurn, c.want.secondLeafTurn, 1e-9) << c.name;
        EXPECT_NEAR(pose.leavesOpacity, c.want.leavesOpacity, 1e-9) << c.name;
    }
    // While shrinking, the opacity is already at its low value at 300 ms, before the 340 ms at
    // which the table above expects the whole pose to rest.
    EXPECT_NEAR(MenuBarWickPose::make(false, M::full, 300).opacity, 0.45, 1e-9);
}

class MenuBarIconImageTest : public ::testing::Test {
protected:
    // The offscreen platform lets the images be painted on a machine without a display.
    void SetUp() override { testing::ensureQtApplication("offscreen"); }
    // An empty folder: menuBarIconImage finds no artwork in it and draws the shape itself. The
    // drawing test also keeps its rendered references here.
    testing::TempDir noIcons;
};

// Alpha of the rendering; the colour is one colour throughout.
struct Difference {
    // In alpha steps from 0 to 255, averaged over the whole picture, empty background included.
    double mean = 0;
    double farShare = 0;  // share of pixels more than a quarter apart
};
// Both images must have the same size, since the loops run over the first one's width and height
// and read the same places in the second. The caller asserts the reference's size before it calls.
Difference alphaDifference(const QImage& a, const QImage& b) {
    Difference d;
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int diff = std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
            d.mean += diff;
            // Alpha runs to 255, so 64 is about a quarter: a difference of 64 is not counted yet,
            // 65 is.
            d.farShare += diff > 64 ? 1 : 0;
        }
    d.mean /= w * h;
    d.farShare /= w * h;
    return d;
}

TEST_F(MenuBarIconImageTest, DrawnImagesMatchTheirReferenceShapes) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert is missing (Debian package librsvg2-bin)";
    const std::filesystem::path references = testing::inSource("tests/app/menubar-icons");
    // The drawn images go to the build tree, where they can still be looked at after a failed
    // comparison.
    const std::filesystem::path saved = testing::inBuild("tests/app") / "menubar-icons";
    std::filesystem::create_directories(saved);
    const struct {
        State state;
        int frame;
        const char* file;
    } cases[] = {{State::ready, 0, "ready"},          {State::connecting, 1, "connecting-1"},
                 {State::connecting, 0, "connecting-2"}, {State::connecting, 3, "connecting-3"},
                 {State::live, 0, "live"},             {State::attention, 0, "attention"},
                 {State::halvane, 0, "halvane"},       {State::halvaneCare, 0, "halvane-care"}};
    for (const auto& c : cases) {
        // At 18 pixels only the size is checked. Shapes are compared at 72, where edge smoothing
        // takes up a smaller share of the picture.
        const QImage small = menuBarIconImage(c.state, c.frame, 18, Qt::black, noIcons.path());
        EXPECT_EQ(small.size(), QSize(18, 18)) << c.file;
        const QImage drawn = menuBarIconImage(c.state, c.frame, 72, Qt::black, noIcons.path());
        const auto drawnFile = saved / (std::string(c.file) + ".png");
        ASSERT_TRUE(drawn.save(QString::fromStdString(drawnFile.string())));
        const auto referenceFile = noIcons.path() / (std::string(c.file) + "-reference.png");
        // The single quotes keep paths with spaces in one piece when the shell splits the command.
        const std::string command = "rsvg-convert -w 72 -h 72 -o '" + referenceFile.string() + "' '" +
                                    (references / (std::string(c.file) + ".svg")).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Both sides are brought to the same 32-bit format with alpha before their pixels are
        // compared.
        const QImage reference = QImage(QString::fromStdString(referenceFile.string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(reference.size(), QSize(72, 72)) << c.file;
        const auto d = alphaDifference(drawn.convertToFormat(QImage::Format_ARGB32), reference);
        // The mean allows for slightly different edge smoothing in the two renderers, while the
        // share catches a part that is misplaced or absent. Of 72 × 72 = 5184 pixels, 51 may be
        // far apart (0.0098), but 52 (0.01003) fail.
        EXPECT_LT(d.mean, 4.0) << c.file << " (saved as " << drawnFile << ")";
        EXPECT_LT(d.farShare, 0.01) << c.file;
    }
}

TEST_F(MenuBarIconImageTest, ANamedImageTakesTheColourGiven) {
    testing::TempDir icons;
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the image is asked for.
    std::ofstream(icons.path() / "menubar-attention.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18"><rect x="0" y="0" width="9" height="18" fill="#f00"/></svg>)";
    const QImage named = menuBarIconImage(State::attention, 0, 36, QColor(10, 200, 30), icons.path());
    // The artwork is red and fills the left 9 of 18 units, so at 36 pixels columns 0 to 17 are
    // covered. Column 4 must show the given colour instead of red, and column 30 must be empty.
    // The mask leaves alpha out of the comparison.
    EXPECT_EQ(QColor(named.pixel(4, 18)).rgb() & 0xffffff, QColor(10, 200, 30).rgb() & 0xffffff);
    EXPECT_EQ(qAlpha(named.pixel(30, 18)), 0) << "the artwork's shape, not the drawing";
    const QImage drawn = menuBarIconImage(State::attention, 0, 36, QColor(10, 200, 30), noIcons.path());
    EXPECT_NE(named, drawn);
    // A folder that does not exist must give the same drawing as an empty one, not an empty image
    // or the artwork of its parent folder.
    EXPECT_EQ(drawn, menuBarIconImage(State::attention, 0, 36, QColor(10, 200, 30), icons.path() / "elsewhere"));
}

}  // namespace
}  // namespace tarnwick
