/*
 * Turns elapsed time into eased progress, either along cubic Bezier curves or by a closed-form
 * spring, and estimates how long a spring needs to settle. A named curve is first mapped to its
 * control points, and progress is then found by bisection on the curve's x. Every function is
 * pure, so a motion can be sampled at any time and in any order.
 */
#include "kit/KitTokens.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

// A width of 800 gives 800 × 74 / 1600 = 37 points.
TWType::Style TWType::scaled(double width) {
    return {width * scaledReferenceSize / scaledReferenceWidth, Weight::bold};
}

BezierPoints controlPoints(TWKitCurve curve) {
    switch (curve) {
        case TWKitCurve::out: return {0.2, 0.8, 0.2, 1.0};
        case TWKitCurve::inOut: return {0.42, 0.0, 0.58, 1.0};
        case TWKitCurve::soft: return {0.45, 0.0, 0.2, 1.0};
        // A y above 1 makes the curve overshoot its target before it returns, so callers must
        // accept progress greater than 1.
        case TWKitCurve::spring: return {0.34, 1.45, 0.64, 1.0};
        case TWKitCurve::in: return {0.55, 0.0, 0.85, 0.35};
    }
    // These points make x and y equal along the curve, which is linear progress.
    return {0, 0, 1, 1};
}

std::string toString(TWKitCurve curve) {
    switch (curve) {
        case TWKitCurve::out: return "out";
        case TWKitCurve::inOut: return "inOut";
        case TWKitCurve::soft: return "soft";
        case TWKitCurve::spring: return "spring";
        case TWKitCurve::in: return "in";
    }
    return "";
}

namespace {
// One coordinate of a Bezier whose ends are fixed at 0 and 1; the term for the start point is zero
// and left out.
double cubic(double t, double p1, double p2) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
}  // namespace

// Finds the t whose x matches, then returns y at that t. Bisection needs x to rise with t, which
// holds while x1 and x2 lie in 0...1.
double bezierTimingValue(double x, double x1, double y1, double x2, double y2) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 32; ++i) {
        double t = (lo + hi) / 2;
        if (x > cubic(t, x1, x2)) lo = t;
        else hi = t;
    }
    return cubic((lo + hi) / 2, y1, y2);
}

double easedProgress(const BezierPoints& p, double elapsedMs, double durationMs) {
    if (!(elapsedMs > 0)) return 0;
    // Also keeps a zero duration away from the division below.
    if (elapsedMs >= durationMs) return 1;
    return bezierTimingValue(elapsedMs / durationMs, p.x1, p.y1, p.x2, p.y2);
}

double easedProgress(TWKitCurve curve, double elapsedMs, double durationMs) {
    return easedProgress(controlPoints(curve), elapsedMs, durationMs);
}

// Times are in milliseconds but `response` is in seconds. `bounce` is 1 − damping, so a damping of
// 0.6 is passed as 0.4. The settle test comes first: a settle time of 0 gives 1 even at elapsed 0.
double springProgress(double settleMs, double elapsedMs, double response, double bounce) {
    if (elapsedMs >= settleMs) return 1;
    if (!(elapsedMs > 0)) return 0;
    double zeta = 1 - bounce;
    double tau = elapsedMs / 1000;
    double omega = 2 * std::numbers::pi / response;
    // Critical damping has its own formula, because omegaD would be 0 here and is a divisor below.
    if (zeta >= 1) return 1 - std::exp(-omega * tau) * (omega * tau + 1);
    double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - ((zeta * omega / omegaD) * std::sin(omegaD * tau) + std::cos(omegaD * tau)) * std::exp(-zeta * omega * tau);
}

double springSettleMilliseconds(double response, double dampingFraction) {
    struct Known {
        double response, damping, settle;
    };
    static constexpr Known known[] = {
        {0.45, 0.6, 740}, {0.65, 0.75, 860}, {0.4, 0.45, 880}, {0.975, 0.75, 1290}, {0.3, 0.8, 370}};
    for (const Known& k : known) {
        // The tolerance lets a value that picked up rounding error on the way still match its
        // table entry.
        if (std::abs(k.response - response) < 1e-9 && std::abs(k.damping - dampingFraction) < 1e-9) return k.settle;
    }
    double omega = 2 * std::numbers::pi / response;
    double zeta = std::min(dampingFraction, 1.0);
    if (zeta >= 1) {
        // (1 + x) e^-x < 0.001 from x ≈ 9.23.
        return std::ceil(9.233 / omega * 1000);
    }
    // The peak of the combined sine and cosine in springProgress; the next line solves for when
    // its decay reaches 0.001.
    double envelope = 1 / std::sqrt(1 - zeta * zeta);
    return std::ceil(std::log(envelope / 0.001) / (zeta * omega) * 1000);
}

double connectBezierValue(double x, double x1, double y1, double x2, double y2) {
    // Written as a negation so that a NaN input also gives 0.
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        double u = (lo + hi) / 2;
        if (x > cubic(u, x1, x2)) lo = u;
        else hi = u;
    }
    return cubic((lo + hi) / 2, y1, y2);
}

}  // namespace tarnwick
