#pragma once
// Paints one frame of the garden into an image: sky and glow, sun or moon,
// clouds, hills and ground, the soil under the plant, snow and frost, grass,
// the tree, raindrops, snowflakes and motes. Built from gradients, ellipses and
// paths alone; it reads the sim and the pose and changes neither. Main thread
// (or any one thread that owns the image).

#include <optional>
#include <utility>

class QImage;

namespace tarnwick {

class GardenSim;
struct GardenFrameCache;
struct GardenFrame;

namespace GardenRenderer {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The clear sky's top and bottom colours at darkness k.
std::pair<Rgb, Rgb> skyColors(double k);

// Where the sun or moon stands in a W × H picture.
struct Position {
    double x = 0, y = 0;
};
Position bodyPosition(const GardenSim& sim, double width, double height);

// The plant's scale: one scene point in pixels for a picture `height` pixels high.
double plantScale(bool small, double height);

// Paints the whole image, one unit one pixel; an image without pixels gets
// nothing. Without a frame the sim's rest pose is drawn. `moonPhase` is 0...1,
// `plantOpacity` the plant's opacity while a growth play fades it in.
void draw(QImage& image, const GardenSim& sim, bool small, const std::optional<GardenFrame>& frame, double moonPhase,
          double plantOpacity);
// The same picture, keeping in `cache` what the next frame may reuse: a scene
// draws every frame through one cache.
void draw(QImage& image, const GardenSim& sim, bool small, const std::optional<GardenFrame>& frame, double moonPhase,
          double plantOpacity, GardenFrameCache& cache);

}  // namespace GardenRenderer
}  // namespace tarnwick
