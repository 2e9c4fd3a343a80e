/*
 * Works out how the badge, sidebar rows, rolling figure and header picture look while a connection
 * comes up or goes down. For the header picture, headerPictureMove picks a move,
 * headerPictureDurationMs tells how long it runs and headerPictureFrame gives the picture at one
 * moment of it. The row unfold and the header line return animation descriptions instead, with
 * delays that stagger their parts. In still mode these carry no animation, so the end state
 * applies directly.
 */
#include "kit/ConnectMotion.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tarnwick {

namespace {

// Callers pass negative progress before a delayed part starts and more than 1 after it ends, so
// they count on the curve resting at 0 and 1 outside its range.
double B(double x, TWKitCurve curve) {
    BezierPoints p = controlPoints(curve);
    return connectBezierValue(x, p.x1, p.y1, p.x2, p.y2);
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The settle spring of 740 ms, response 0.45 s, bounce 0.4.
double settle(double t) { return springProgress(740, t, 0.45, 0.4); }

TWHeaderPictureFrame sunrise(double t) {
    TWHeaderPictureFrame f;
    f.sky = B(t / 1400, TWKitCurve::soft);
    // The smaller of two ramps wins: the sun fades in over the first 375 ms and out from 1200 to
    // 1500 ms. At 1350 ms the ramps give 0.5 and 1, so the opacity is 0.5.
    f.sunOpacity = std::min(clamp01((1500 - t) / 300), clamp01(t / 375));
    double b = B(t / 1500, TWKitCurve::soft);
    if (f.sunOpacity > 0) {
        f.sunDrop = (1 - b) * 40;
        f.sunScale = 0.7 + 0.3 * b;
    }
    f.firstWindow = B((t - 1100) / 420, TWKitCurve::out);
    f.secondWindow = B((t - 1240) / 420, TWKitCurve::out);
    // Each landing spring shares its window's delay, the second 140 ms after the first. Until the
    // window shows, the value rests at 1.
    f.firstLand = f.firstWindow > 0 ? settle(t - 1100) : 1;
    f.secondLand = f.secondWindow > 0 ? settle(t - 1240) : 1;
    return f;
}

TWHeaderPictureFrame sunset(double t) {
    TWHeaderPictureFrame f;
    f.sky = 1 - B((t - 200) / 1200, TWKitCurve::soft);
    double a = B(t / 1100, TWKitCurve::soft);
    // The 250 ms ramp keeps the sun from popping up at full strength at the start, while the other
    // factor takes it down to 0 by 1100 ms.
    f.sunOpacity = (1 - a) * clamp01(t / 250);
    if (f.sunOpacity > 0) {
        f.sunDrop = 40 * a;
        f.sunScale = 1 - 0.2 * a;
    }
    f.firstWindow = 1 - B(t / 260, TWKitCurve::inOut);
    f.secondWindow = 1 - B((t - 80) / 260, TWKitCurve::inOut);
    return f;
}

}  // namespace

double liveBloomScale(double p, TWKitMotionMode mode) {
    // Written as a negated range so that a NaN progress also gives the resting scale of 1.
    if (mode != TWKitMotionMode::full || !(p > 0 && p < 1)) return 1;
    double e = connectBezierValue(p, 0.2, 0.8, 0.2, 1);
    // The first 30 % of the eased value climbs to the peak and the remaining 70 % returns to 1.
    // Both formulas give 1.35 at e = 0.3; e = 0.15 and e = 0.65 each give 1.175.
    if (e < 0.3) return 1 + (e / 0.3) * 0.35;
    return 1.35 - ((e - 0.3) / 0.7) * 0.35;
}

std::optional<KitAnimation> liveBloomAnimation(TWKitMotionMode mode) {
    if (mode != TWKitMotionMode::full) return std::nullopt;
    return KitAnimation::linear(560);
}

SidebarUnfold sidebarRowUnfold(int i, int n, bool hidden, TWKitMotionMode mode) {
    SidebarUnfold u;
    u.opacity = hidden ? 0 : 1;
    switch (mode) {
        case TWKitMotionMode::full:
            if (!hidden) {
                // Rows appear in index order, 38 ms apart: row 2 waits 90 + 76 = 166 ms.
                double d = 90 + 38.0 * i;
                u.opacityAnimation = KitAnimation::timing({TWKitCurve::out, 280}, d);
                u.offsetAnimation = KitAnimation::spring(0.45, 0.6, d);
            } else {
                // Rows leave in reverse order: of four rows, row 3 waits 0 ms and row 0 waits 75
                // ms.
                double d = 25.0 * (n - 1 - i);
                u.y = -6;
                u.opacityAnimation = KitAnimation::timing({TWKitCurve::inOut, 160}, d);
                u.offsetAnimation = KitAnimation::timing({TWKitCurve::inOut, 160}, d);
            }
            break;
        case TWKitMotionMode::reduced:
            u.opacityAnimation = KitAnimation::timing({TWKitCurve::inOut, 240});
            if (hidden) u.offsetAnimation = KitAnimation::timing({TWKitCurve::inOut, 240});
            break;
        case TWKitMotionMode::still: break;
    }
    return u;
}

double figureRollEase(double progress) {
    if (progress <= 0) return 0;
    if (progress < 1) return 1 - std::pow(1 - progress, 3);
    return 1;
}

std::string rolledText(std::string_view text, double e) {
    // A finished roll returns the text untouched, which keeps forms the number formatting would
    // lose, such as leading zeros.
    if (e >= 1) return std::string(text);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t start = 0;
    while (start < text.size() && !isDigit(text[start])) ++start;
    if (start == text.size()) return std::string(text);
    size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    int fractionDigits = 0;
    // A point belongs to the figure only when a digit follows, so the full stop in "Took 5." stays
    // in the tail. The digits after the point set the precision: "12.50 ms" at e = 0.5 becomes
    // "6.25 ms".
    if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
        ++end;
        while (end < text.size() && isDigit(text[end])) {
            ++end;
            ++fractionDigits;
        }
    }
    double value = 0;
    auto figure = text.substr(start, end - start);
    auto [ptr, ec] = std::from_chars(figure.data(), figure.data() + figure.size(), value);
    if (ec != std::errc() || ptr != figure.data() + figure.size()) return std::string(text);
    std::string out(text.substr(0, start));
    out += fmt::format("{:.{}f}", std::max(e, 0.0) * value, fractionDigits);
    out += text.substr(end);
    return out;
}

LiveHeaderTransition liveHeaderTransition(TWKitMotionMode mode) {
    LiveHeaderTransition t;
    switch (mode) {
        case TWKitMotionMode::full:
            t.insertionOpacity = KitAnimation::timing({TWKitCurve::inOut, 300}, 600);
            t.insertionScale = KitAnimation::spring(0.45, 0.6, 600);
            t.insertionScaleFrom = 0.86;
            t.removalOpacity = KitAnimation::timing({TWKitCurve::inOut, 200});
            break;
        case TWKitMotionMode::reduced:
            t.insertionOpacity = t.removalOpacity = KitAnimation::timing({TWKitCurve::inOut, 240});
            break;
        case TWKitMotionMode::still: break;
    }
    return t;
}

std::optional<TWHeaderPictureMove> headerPictureMove(bool showing, bool sunriseOn, TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::still: return std::nullopt;
        case TWKitMotionMode::reduced:
            return showing ? TWHeaderPictureMove::reducedFadeIn : TWHeaderPictureMove::reducedFadeOut;
        case TWKitMotionMode::full: break;
    }
    if (sunriseOn) return showing ? TWHeaderPictureMove::sunrise : TWHeaderPictureMove::sunset;
    return showing ? TWHeaderPictureMove::fadeIn : TWHeaderPictureMove::fadeOut;
}

TWHeaderPictureFrame headerPictureFrame(TWHeaderPictureMove move, double t) {
    TWHeaderPictureFrame f;
    switch (move) {
        case TWHeaderPictureMove::sunrise: return sunrise(t);
        case TWHeaderPictureMove::sunset: return sunset(t);
        case TWHeaderPictureMove::fadeIn:
            f.sky = B(t / 300, TWKitCurve::inOut);
            f.firstWindow = f.secondWindow = B((t - 120) / 300, TWKitCurve::inOut);
            return f;
        case TWHeaderPictureMove::fadeOut:
            f.sky = 1 - B(t / 300, TWKitCurve::inOut);
            f.firstWindow = 1 - B(t / 260, TWKitCurve::inOut);
            f.secondWindow = 1 - B((t - 80) / 260, TWKitCurve::inOut);
            return f;
        case TWHeaderPictureMove::reducedFadeIn:
        case TWHeaderPictureMove::reducedFadeOut: {
            double v = B(t / 240, TWKitCurve::inOut);
            if (move == TWHeaderPictureMove::reducedFadeOut) v = 1 - v;
            f.sky = f.firstWindow = f.secondWindow = v;
            return f;
        }
    }
    return f;
}

// Each length is the end of the move's last part: sunrise 1240 + 740 = 1980, sunset 200 + 1200 =
// 1400, fadeIn 120 + 300 = 420, fadeOut 80 + 260 = 340. The preview clamps elapsed time to this
// value, so a longer delay or part in a frame function must be matched here or its ending is cut
// off.
double headerPictureDurationMs(TWHeaderPictureMove move) {
    switch (move) {
        case TWHeaderPictureMove::sunrise: return 1980;
        case TWHeaderPictureMove::sunset: return 1400;
        case TWHeaderPictureMove::fadeIn: return 420;
        case TWHeaderPictureMove::fadeOut: return 340;
        case TWHeaderPictureMove::reducedFadeIn:
        case TWHeaderPictureMove::reducedFadeOut: return 240;
    }
    return 0;
}

}  // namespace tarnwick
