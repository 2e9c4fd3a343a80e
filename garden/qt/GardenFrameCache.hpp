#pragma once
// What the garden renderer keeps from one frame to the next: the parts of the
// picture that change only with the light, the size, the weather's sky or the
// plant's growth. Each part holds the inputs it was made from and is made again
// when they differ, so a frame where only the sway, the clouds, the weather and
// the motes move repaints little. One per scene, owned by the thread that draws.

#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QTransform>

#include <array>
#include <optional>

namespace tarnwick {

struct GardenFrameCache {
    // The sky, glow, sun or moon, hill, near ground and pebbles: opaque, the size of the picture.
    struct BackdropKey {
        int width = 0, height = 0;
        double k = 0, skyRain = 0, skyFrost = 0, glowScale = 0, glowOpacity = 0, sunOpacity = 0;
        double sunVisibility = 0, moonVisibility = 0, moonPhase = 0;
        std::optional<double> clockHour;
        bool operator==(const BackdropKey&) const = default;
    };
    struct Backdrop {
        std::optional<BackdropKey> key;
        QImage image;
    };

    // The backdrop's lower half with what lies on the ground under the tree:
    // the sheen, soil, snow cap, ground lines and grass. It changes while the
    // sheen sinks after rain, and the sky need not be painted again for it.
    struct GroundKey {
        BackdropKey backdrop;
        double snowCap = 0, frostLine = 0, soak = 0, wilt = 0, sun = 0, moon = 0;
        std::optional<double> growth;  // none without a plant
        bool small = false;
        double plantOpacity = 0;
        bool operator==(const GroundKey&) const = default;
    };
    struct Ground {
        std::optional<GroundKey> key;
        int top = 0;  // the backdrop's row of the image's first
        QImage image;
    };

    // Each cloud's outline around its centre, for the size it was made at.
    struct Clouds {
        std::array<std::optional<double>, 5> sizes;
        std::array<QPainterPath, 5> shapes;
    };

    // The soil's roots and seed as device outlines.
    struct SoilKey {
        double growth = 0;
        QTransform toDevice;
        bool operator==(const SoilKey&) const = default;
    };
    struct Soil {
        std::optional<SoilKey> key;
        QPainterPath roots, seed;
        double rootsK = 0, young = 0;
    };

    // The upright tree with its glow, rim and snow, over the device pixels it covers.
    struct TreeKey {
        double growth = 0, wilt = 0, frost = 0, dark = 0, glowBlur = 0;
        QTransform toDevice;
        int width = 0, height = 0;
        bool operator==(const TreeKey&) const = default;
    };
    struct Tree {
        std::optional<TreeKey> key;
        QImage image;  // null when the tree has no parts or covers no pixel
        QPoint at;
    };

    Backdrop backdrop;
    Ground ground;
    Clouds clouds;
    Soil soil;
    Tree tree;
};

}  // namespace tarnwick
