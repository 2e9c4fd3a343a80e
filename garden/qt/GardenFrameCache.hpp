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
    // All that lies under the tree: the sky, glow, sun or moon, hill, near
    // ground, pebbles, sheen, soil, snow cap, ground lines and grass. Opaque,
    // the size of the picture.
    struct BackdropKey {
        int width = 0, height = 0;
        double k = 0, skyRain = 0, skyFrost = 0, snowCap = 0, frostLine = 0, glowScale = 0, glowOpacity = 0;
        double sunOpacity = 0, sunVisibility = 0, moonVisibility = 0, moonPhase = 0;
        std::optional<double> clockHour;
        double soak = 0, wilt = 0, sun = 0, moon = 0;
        std::optional<double> growth;  // none without a plant
        bool small = false;
        double plantOpacity = 0;
        bool operator==(const BackdropKey&) const = default;
    };
    struct Backdrop {
        std::optional<BackdropKey> key;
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
    Clouds clouds;
    Soil soil;
    Tree tree;
};

}  // namespace tarnwick
