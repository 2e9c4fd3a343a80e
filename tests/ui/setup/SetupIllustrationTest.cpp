/*
 * Paints each set-up illustration off screen and checks chosen pixels, so that colours, dashes and
 * alignment are tested without comparing whole pictures. `draw` renders at twice the drawing size
 * and also saves a PNG per picture and appearance; `at` turns drawing coordinates into pixels of
 * that image. The last test needs no image and checks the path helpers directly.
 */
#include "ui/setup/qt/SetupIllustration.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

#include "kit/qt/KitPaint.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"

namespace tarnwick {
namespace {

using Kind = SetupIllustrationKind;
using Case = SetupIllustrationKind::Case;

// The illustration at scale 2 on a transparent ground, kept as a PNG.
QImage draw(const Kind& kind, KitAppearance look, const std::string& name) {
    // Has to come before any painting, as it sets up the Qt application the drawing relies on.
    testing::ensureOffscreenSetupApp();
    // 440 by 240 pixels at scale 2 is a drawing space of 220 by 120. Changing either number means
    // changing the factor in `at` too.
    QImage image(440, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved and returned.
        QPainter p(&image);
        p.scale(2, 2);
        SetupIllustration::paint(p, kind, look);
    }
    const std::filesystem::path dir = testing::testArtifacts("setup");
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString((dir / (name + (isDarkAppearance(look) ? "-dark" : "-light") + ".png")).string()));
    return image;
}

// For example (106, 92) reads pixel (212, 184). Half units are the finest step that reaches a new
// pixel.
QColor at(const QImage& image, double x, double y) { return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2)); }

QColor tokenColour(TWColorToken t, KitAppearance look) { return toQColor(TWColor::resolve(t, look)); }

TEST(SetupIllustrationTest, ProbesInBothAppearances) {
    for (KitAppearance look : {KitAppearance::light, KitAppearance::dark}) {
        const bool dark = look == KitAppearance::dark;
        EXPECT_EQ(at(draw(Kind::of(Case::imac, true), look, "illustration-imac"), 80, 30),
                  dark ? QColor(0x2E, 0x28, 0x23) : QColor(0xEF, 0xE9, 0xE0));
        EXPECT_EQ(at(draw(Kind::cable(false, true, true), look, "illustration-cable-bad"), 106, 92),
                  tokenColour(TWColorToken::bad, look))
            << "bad wins over connected";
        EXPECT_EQ(at(draw(Kind::cable(false, true, false), look, "illustration-cable-connected"), 106, 87),
                  tokenColour(TWColorToken::ok, look));
        // The done iMac keeps its fixed colours.
        EXPECT_EQ(at(draw(Kind::of(Case::done), look, "illustration-done"), 110, 9), QColor(22, 18, 15));
        // These pictures are painted and saved without a probe, for looking at.
        draw(Kind::of(Case::welcome), look, "illustration-welcome");
        draw(Kind::of(Case::restart), look, "illustration-restart");
        draw(Kind::of(Case::halvane), look, "illustration-halvane");
        draw(Kind::of(Case::paired), look, "illustration-paired");
        draw(Kind::pick("Extend"), look, "illustration-pick-extend");
        draw(Kind::of(Case::keyboard, true), look, "illustration-keyboard");
        draw(Kind::of(Case::recording, false), look, "illustration-recording");
    }
}

TEST(SetupIllustrationTest, TheWaitingCableIsDashedAndBadgeless) {
    for (bool usb : {false, true}) {
        const QImage image = draw(Kind::cable(usb, false, false), KitAppearance::light, "illustration-cable-waiting");
        // Along the cable's lowest stretch (y = 98 between x 110 and 146) ink and gaps alternate.
        int runs = 0;
        bool inInk = false;
        // Half a unit is one pixel, so no column between 112 and 144 is passed over. A run is
        // counted where ink follows a gap: a solid line would give 1 and a missing one 0, so 2 or
        // more means dashes.
        for (double x = 112; x < 144; x += 0.5) {
            const bool ink = qAlpha(at(image, x, 98).rgba()) > 128;
            runs += ink && !inInk;
            inInk = ink;
        }
        EXPECT_GE(runs, 2) << "usb " << usb;
        EXPECT_EQ(qAlpha(at(image, 112, 84).rgba()), 0) << "no badge (its top would be here)";
    }
}

TEST(SetupIllustrationTest, TheWelcomeStemStandsOnX110Point8) {
    const QImage image = draw(Kind::of(Case::welcome), KitAppearance::light, "illustration-welcome-stem");
    // Across the stem below the leaves (y = 70 in the drawing space) the ink run is centred on 110.8.
    const int y = 2 * 72;
    int first = -1, last = -1;
    for (int x = 2 * 100; x < 2 * 120; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Nearly opaque and dark pixels count as stem, which leaves out the soft, half-transparent
        // edges.
        if (qAlpha(c.rgba()) > 200 && c.lightness() < 80) {
            if (first < 0) first = x;
            last = x;
        }
    }
    ASSERT_GE(first, 0);
    // The run covers pixels first to last, so its right edge is last + 1. Halving finds the middle
    // and halving again undoes the scale: 218 and 224 give 443 / 4 = 110.75.
    EXPECT_NEAR((first + last + 1) / 4.0, 110.8, 0.5);
}

TEST(SetupIllustrationTest, PathsOfTheEmblemsAreEmptyAndAZeroArrowIsItsTip) {
    for (Case c : {Case::welcome, Case::restart, Case::halvane, Case::done}) {
        EXPECT_TRUE(SetupIllustration::devicePath(Kind::of(c)).isEmpty());
        EXPECT_TRUE(SetupIllustration::detailPath(Kind::of(c)).isEmpty());
    }
    // With no length there is no direction to turn the two barbs from, so both must fall on the
    // tip instead of becoming invalid numbers.
    const auto [a, b] = SetupIllustration::arrowHeadPoints({5, 6}, {0, 0}, 9, 35);
    EXPECT_EQ(a, QPointF(5, 6));
    EXPECT_EQ(b, QPointF(5, 6));
    EXPECT_TRUE(SetupIllustration::polylinePath({{}}).isEmpty());
}

}  // namespace
}  // namespace tarnwick
