#pragma once
// The motions a connection plays when it comes up or goes down: the badge
// bloom, the sidebar row unfold, the rolling figure and the header picture's
// sunrise, sunset and fades. Pure functions of progress or elapsed time.

#include <optional>
#include <string>
#include <string_view>

#include "kit/MotionPatterns.hpp"

namespace tarnwick {

// The badge scale at the bloom's counter progress p (peaks at 1.35).
double liveBloomScale(double p, TWKitMotionMode mode);
// Linear 560 ms in full only.
std::optional<KitAnimation> liveBloomAnimation(TWKitMotionMode mode);

// One sidebar row folding in or out.
struct SidebarUnfold {
    double opacity = 1;
    std::optional<KitAnimation> opacityAnimation;
    double y = 0;
    std::optional<KitAnimation> offsetAnimation;
};
SidebarUnfold sidebarRowUnfold(int index, int count, bool hidden, TWKitMotionMode mode);

// The text with its first figure counted up to e of its value.
std::string rolledText(std::string_view text, double e);
// 1 − (1 − p)³ within 0...1.
double figureRollEase(double progress);

// How the live header line comes and goes: opacity (and, in full motion, a
// scale from 0.86) on insertion, opacity on removal; nothing when still.
struct LiveHeaderTransition {
    std::optional<KitAnimation> insertionOpacity;
    std::optional<KitAnimation> insertionScale;
    double insertionScaleFrom = 1;
    std::optional<KitAnimation> removalOpacity;
};
LiveHeaderTransition liveHeaderTransition(TWKitMotionMode mode);

enum class TWHeaderPictureMove { sunrise, sunset, fadeIn, fadeOut, reducedFadeIn, reducedFadeOut };

struct TWHeaderPictureFrame {
    double sky = 0;
    double sunOpacity = 0;
    double sunDrop = 0;
    double sunScale = 1;
    double firstWindow = 0;
    double secondWindow = 0;
    double firstLand = 1;
    double secondLand = 1;
    bool operator==(const TWHeaderPictureFrame&) const = default;
};

std::optional<TWHeaderPictureMove> headerPictureMove(bool showing, bool sunriseOn, TWKitMotionMode mode);
TWHeaderPictureFrame headerPictureFrame(TWHeaderPictureMove move, double elapsedMs);
double headerPictureDurationMs(TWHeaderPictureMove move);

}  // namespace tarnwick
