/*
 * Computes the display preview's picture for a given moment and keeps the state that needs.
 * DisplayPreviewModel holds a header picture move and a window glide with their start and end
 * times; setLive, setArrangement and appear start them, and picture samples both. The model reads
 * no clock itself, so the times passed to these calls must come from one and the same clock. The
 * free functions supply layouts, opacities and fades by motion mode.
 */
#include "kit/IllustrationMotion.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick {

KitRect lerp(const KitRect& a, const KitRect& b, double p) {
    auto mix = [p](double u, double v) { return u + (v - u) * p; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.width, b.width), mix(a.height, b.height)};
}

UseAsPicture::Windows windowLayout(PreviewArrangement arrangement) {
    KitRect first{7 / 72.0, 13 / 92.0, 25 / 72.0, 30 / 92.0};
    // Coordinates are fractions of a 72 by 92 picture. The first window has the same rectangle in
    // each arrangement and only its opacity changes: 0 in extend, 1 in the other two, which share
    // one layout.
    if (arrangement == PreviewArrangement::extend) return {first, {17 / 72.0, 23 / 92.0, 38 / 72.0, 46 / 92.0}, 0, 1};
    return {first, {26 / 72.0, 33 / 92.0, 38 / 72.0, 46 / 92.0}, 1, 1};
}

UseAsPicture::Windows UseAsMove::at(double t, TWKitMotionMode mode) const {
    auto mix = [](double a, double b, double p) { return a + (b - a) * p; };
    switch (mode) {
        case TWKitMotionMode::still: return to;
        case TWKitMotionMode::reduced: {
            double p = easedProgress(TWKitCurve::inOut, t, 240);
            // Reduced motion puts the windows at their destination at once and fades only the
            // opacities.
            UseAsPicture::Windows w = to;
            w.firstOpacity = mix(from.firstOpacity, to.firstOpacity, p);
            w.secondOpacity = mix(from.secondOpacity, to.secondOpacity, p);
            return w;
        }
        case TWKitMotionMode::full: break;
    }
    double p1 = easedProgress(TWKitCurve::soft, t, 320);
    double p2 = easedProgress(TWKitCurve::soft, t - 40, 320);
    // The second window runs 40 ms behind, so both are done at 360 ms. Returning the target itself
    // keeps interpolation rounding out of a settled layout.
    if (p1 >= 1 && p2 >= 1) return to;
    return {lerp(from.first, to.first, p1), lerp(from.second, to.second, p2),
            mix(from.firstOpacity, to.firstOpacity, p1), mix(from.secondOpacity, to.secondOpacity, p2)};
}

UseAsPicture::Windows UseAsMove::atTime(double nowMs, TWKitMotionMode mode) const {
    if (!beganMs) return to;
    return at(nowMs - *beganMs, mode);
}

double useAsGlideMs(TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full: return 360;
        case TWKitMotionMode::reduced: return 240;
        case TWKitMotionMode::still: break;
    }
    return 0;
}

double cableTileOpacity(bool played, double b, TWKitMotionMode mode) {
    if (!played || mode == TWKitMotionMode::still || b <= 0 || b >= 240) return 1;
    // The eased value e runs from 0 to 1, and |1 − 2e| folds it into a dip: 1 at e = 0, 0 at e =
    // 0.5 and 1 again at e = 1.
    return std::abs(1 - 2 * easedProgress(TWKitCurve::inOut, b, 240));
}

double settingsTabOpacity(double d, TWKitMotionMode mode) {
    if (mode == TWKitMotionMode::still) return 1;
    return easedProgress(TWKitCurve::inOut, d, 160);
}

SheetTransition sheetTransition(TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full:
            return {KitAnimation::timing({TWKitCurve::out, 240}, 60), KitAnimation::timing({TWKitCurve::in, 140})};
        case TWKitMotionMode::reduced:
            return {KitAnimation::timing({TWKitCurve::inOut, 200}, 60), KitAnimation::timing({TWKitCurve::inOut, 140})};
        case TWKitMotionMode::still: break;
    }
    return {};
}

DisplayPreviewModel::DisplayPreviewModel(Inputs inputs, bool endingLiveSession, std::function<bool()> isNight)
    : inputs_(inputs), isNight_(std::move(isNight)), night_(isNight_ ? isNight_() : false) {
    // The move is held but not played, so picture shows the sunset's first frame until appear
    // chooses and starts the move to run.
    if (endingLiveSession) move_ = TWHeaderPictureMove::sunset;
    UseAsPicture::Windows layout = windowLayout(inputs.arrangement);
    useAs_ = {layout, layout, std::nullopt};
}

void DisplayPreviewModel::play(std::optional<TWHeaderPictureMove> move, double nowMs) {
    if (!move) {
        move_.reset();
        return;
    }
    night_ = isNight_ ? isNight_() : false;
    move_ = move;
    played_ = true;
    moveStartMs_ = nowMs;
    moveEndMs_ = nowMs + headerPictureDurationMs(*move);
}

void DisplayPreviewModel::setLive(bool live, const MotionContext& context, double nowMs) {
    if (live == inputs_.live) return;
    // Stored before play, because in still mode play drops the move and picture draws from this
    // flag instead.
    inputs_.live = live;
    play(headerPictureMove(live, inputs_.sunriseOn, context.mode()), nowMs);
}

void DisplayPreviewModel::setArrangement(PreviewArrangement arrangement, const MotionContext& context, double nowMs) {
    if (arrangement == inputs_.arrangement) return;
    inputs_.arrangement = arrangement;
    TWKitMotionMode mode = context.mode();
    double d = useAsGlideMs(mode);
    // The new glide starts from a sample of the current one, so in full motion a change midway
    // causes no jump.
    UseAsMove next{useAs_.atTime(nowMs, mode), windowLayout(arrangement), nowMs};
    if (d == 0) next.from = next.to;
    useAs_ = next;
    glideEndMs_ = nowMs + d;
}

void DisplayPreviewModel::appear(const MotionContext& context, double nowMs) {
    // Only a move held since construction is started here; once one has played, another appearance
    // changes nothing.
    if (!move_ || played_) return;
    if (context.streamedWindow) play(std::nullopt, nowMs);
    else if (context.reduceMotion) play(TWHeaderPictureMove::reducedFadeOut, nowMs);
    else if (inputs_.sunriseOn) play(TWHeaderPictureMove::sunset, nowMs);
    else play(TWHeaderPictureMove::fadeOut, nowMs);
}

DisplayPreviewPicture DisplayPreviewModel::picture(double nowMs, const MotionContext& context) const {
    DisplayPreviewPicture p;
    p.night = night_;
    if (!move_ || context.streamedWindow) {
        double live = inputs_.live ? 1 : 0;
        p.frame = {live, 0, 0, 1, live, live, 1, 1};
    } else {
        // Clamping holds the last frame after the move ends, since move_ stays set.
        double elapsed = played_ ? std::clamp(nowMs - moveStartMs_, 0.0, moveEndMs_ - moveStartMs_) : 0;
        p.frame = headerPictureFrame(*move_, elapsed);
    }
    p.windows = useAs_.atTime(nowMs, context.mode());
    return p;
}

bool DisplayPreviewModel::isMoving(double nowMs) const { return nowMs < moveEndMs_ || nowMs < glideEndMs_; }

}  // namespace tarnwick
