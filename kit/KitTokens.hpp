#pragma once
// The kit's non-colour tokens: type scale, layout lengths, the font families,
// the five motion curves with their timings, and the easing maths every motion
// samples (Bezier timing, the closed-form spring). Plain values and functions.

#include <array>
#include <optional>
#include <string>

namespace tarnwick {

namespace TWType {
enum class Weight { regular, semibold, bold };
struct Style {
    double size = 13;  // points
    Weight weight = Weight::regular;
    bool operator==(const Style&) const = default;
};
inline constexpr Style title{15, Weight::bold};
inline constexpr Style headline{13, Weight::semibold};
inline constexpr Style body{13, Weight::regular};
inline constexpr Style caption{11, Weight::regular};
inline constexpr Style captionStrong{11, Weight::semibold};
inline constexpr Style hero{26, Weight::bold};
inline constexpr Style heading{20, Weight::bold};
inline constexpr std::array<double, 2> headingSizes{20, 26};
inline constexpr double scaledReferenceSize = 74;
inline constexpr double scaledReferenceWidth = 1600;
// 74 points at a width of 1600, proportional, not clamped.
Style scaled(double width);
}  // namespace TWType

namespace TWLayout {
inline constexpr double rowHeight = 40;
inline constexpr double rowInset = 14;
inline constexpr double gap = 8;
inline constexpr double groupRadius = 10;
inline constexpr double hairline = 0.5;
inline constexpr double smallGap = 6;
inline constexpr double tileSize = 28;
inline constexpr double tileRadius = 7;
inline constexpr double iconSize = 18;
inline constexpr double sidebarWidth = 220;
inline constexpr double homeWindowWidth = 1000, homeWindowHeight = 720;
inline constexpr double homeWindowMinWidth = 900, homeWindowMinHeight = 620;
inline constexpr double pageInset = 28;
inline constexpr double pageMaxWidth = 760;
inline constexpr double toolbarHeight = 22;
inline constexpr double panelWidth = 520, panelHeight = 420;
inline constexpr double sectionGap = 24;
inline constexpr double setupInset = 20;
inline constexpr double setupGap = 20;
inline constexpr double setupPaneWidth = 300;
}  // namespace TWLayout

// The kit names its font families once. Sizes are points; the widgets draw one
// point as one logical pixel.
namespace KitFonts {
inline constexpr const char* family = "DejaVu Sans";
inline constexpr const char* cjkFamily = "Noto Sans CJK SC";
enum class Weight { regular, medium, semibold, bold };
struct Preset {
    double size;
    std::optional<Weight> weight;  // absent: the default weight
};
inline constexpr Preset toolbarTitle{15, Weight::bold};
inline constexpr Preset toolbar{15, std::nullopt};
inline constexpr Preset sheetHeadline{13, Weight::semibold};
inline constexpr Preset body{13, std::nullopt};
inline constexpr Preset small{11, std::nullopt};
inline constexpr Preset pill{11.5, Weight::semibold};
inline constexpr Preset setupHero{26, Weight::bold};
inline constexpr Preset setupLead{15.6, std::nullopt};
inline constexpr Preset sheetBody{12, std::nullopt};
inline constexpr Preset setupTitle{24, Weight::bold};
inline constexpr Preset setupStrong{14, Weight::semibold};
inline constexpr Preset setupMedium{14, Weight::medium};
}  // namespace KitFonts

enum class TWKitCurve { out, inOut, soft, spring, in };
inline constexpr std::array<TWKitCurve, 5> allKitCurves{TWKitCurve::out, TWKitCurve::inOut, TWKitCurve::soft,
                                                        TWKitCurve::spring, TWKitCurve::in};

struct BezierPoints {
    double x1, y1, x2, y2;
};
BezierPoints controlPoints(TWKitCurve curve);
std::string toString(TWKitCurve curve);

// A curve and a duration; an absent timing (std::optional) means no animation.
struct TWKitTiming {
    TWKitCurve curve = TWKitCurve::out;
    int milliseconds = 0;
    bool operator==(const TWKitTiming&) const = default;
};

// The eased progress of a cubic Bezier timing curve: 32 halvings, no clamping.
double bezierTimingValue(double x, double x1, double y1, double x2, double y2);
// 0 when elapsed ≤ 0, 1 when elapsed ≥ duration, else the curve at elapsed / duration.
double easedProgress(TWKitCurve curve, double elapsedMs, double durationMs);
double easedProgress(const BezierPoints& points, double elapsedMs, double durationMs);

// The closed-form spring: 0 before the start, 1 once settled.
double springProgress(double settleMs, double elapsedMs, double response, double bounce);
// The settle time the kit uses for a spring (the known pairs exactly, others
// when the envelope falls under one thousandth).
double springSettleMilliseconds(double response, double dampingFraction);

// The connect motions' evaluation: 40 halvings, clamped to 0 and 1 outside 0...1.
double connectBezierValue(double x, double x1, double y1, double x2, double y2);

}  // namespace tarnwick
