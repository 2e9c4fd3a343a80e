#include "input/InjectedPointerMotion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 14> kMotionResetKinds{
    "leftDown",        "leftUp",          "rightDown",       "rightUp",        "otherDown",
    "otherUp",         "switchPrevTarget", "switchNextTarget", "switchPrevSpace", "switchNextSpace",
    "missionControl",  "appExpose",       "deactivateInputControl", "resetInputMotion"};

// Each axis of the Hermite path: start and end tangents.
std::pair<double, double> tangents(double p0, double start, double end) {
    const double delta = end - start;
    if (delta == 0) return {0, 0};
    double m1 = delta * 0.5, m0 = (end - p0) * 0.5;
    const double ra = std::max(m1 / delta, 0.0), rb = std::max(m0 / delta, 0.0);
    if (m1 / delta < 0) m1 = 0;
    if (m0 / delta < 0) m0 = 0;
    const double sum = ra * ra + rb * rb;
    if (sum > 9) {
        const double tau = 3 / std::sqrt(sum);
        m1 = tau * ra * delta;
        m0 = tau * rb * delta;
    }
    return {m0, m1};
}

}  // namespace

void InjectedPointerMotion::resetIfNeeded(std::string_view kind) {
    if (std::find(kMotionResetKinds.begin(), kMotionResetKinds.end(), kind) == kMotionResetKinds.end()) return;
    remainderX = remainderY = 0;
    preciseArm.reset();
}

std::optional<std::pair<int64_t, int64_t>> InjectedPointerMotion::consume(bool precise, double dx, double dy) {
    constexpr double kLimit = 2147483647.0;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > kLimit || std::fabs(dy) > kLimit) {
        remainderX = remainderY = 0;
        preciseArm.reset();
        return std::nullopt;
    }
    if (preciseArm != precise) {
        preciseArm = precise;
        remainderX = remainderY = 0;
    }
    const double fx = dx + remainderX, fy = dy + remainderY;
    const double wx = std::trunc(fx), wy = std::trunc(fy);
    remainderX = fx - wx;
    remainderY = fy - wy;
    return std::pair{static_cast<int64_t>(wx), static_cast<int64_t>(wy)};
}

std::pair<double, double> pointerAccelerationGain(double dx, double dy, double dt) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return {dx, dy};
    const double d = std::isfinite(dt) && dt > 0 ? dt : 0.008;
    const double speed = std::sqrt(dx * dx + dy * dy) / d;
    double gain = 1;
    if (speed > 100) gain = std::min(3.0, 1 + 0.00002 * (speed - 100) * (speed - 100));
    return {dx * gain, dy * gain};
}

std::pair<double, double> TarnMouseInputHandler::filter(double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return {0, 0};
    const double v = std::sqrt(dx * dx + dy * dy);
    travel = v;
    speed += (v - speed) * (v > speed ? 0.5 : 0.25);
    if (dx != 0 && residualX != 0 && std::signbit(dx) != std::signbit(residualX)) residualX = 0;
    double ry = residualY;
    if (dy != 0 && residualY != 0 && std::signbit(dy) != std::signbit(residualY)) ry = 0;
    const double ax = dx + residualX, ay = dy + ry;
    residualX = ax;
    residualY = ay;
    const double k = std::min(speed, v) * 0.125;
    const double band = k < 0 ? 1 : 1 - std::min(k, 1.0);
    if (band <= 0) {
        residualX = residualY = 0;
        return {ax, ay};
    }
    auto axis = [band](double a, double& residual) {
        if (std::fabs(a) > band) {
            residual = std::copysign(band, a);
            return a - std::copysign(band, a);
        }
        return 0.0;
    };
    const double outX = axis(ax, residualX);
    const double outY = axis(ay, residualY);
    return {outX, outY};
}

int pathStepCount(InputPoint from, InputPoint to) {
    const double distance = std::hypot(to.x - from.x, to.y - from.y);
    if (!std::isfinite(distance) || distance <= 12) return 1;
    return static_cast<int>(std::min(8.0, std::ceil(distance / 12)));
}

std::vector<InputPoint> SenderPointerSpline::path(std::optional<InputPoint> previous, InputPoint from, InputPoint to,
                                                  int steps, const std::vector<InputRelayDisplay>& displays) {
    const int n = std::max(steps, 1);
    const InputPoint p0 = previous.value_or(from);
    const auto [m0x, m1x] = tangents(p0.x, from.x, to.x);
    const auto [m0y, m1y] = tangents(p0.y, from.y, to.y);
    std::vector<InputPoint> points;
    points.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, t2 = t * t, t3 = t2 * t;
        const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
        const InputPoint p{h00 * from.x + h10 * m0x + h01 * to.x + h11 * m1x,
                           h00 * from.y + h10 * m0y + h01 * to.y + h11 * m1y};
        points.push_back(InputRelayService::clampEnd(displays, p, from));
    }
    points.back() = InputRelayService::clampEnd(displays, to, from);
    return points;
}

std::optional<std::string> PointerGainLog::report(double now, double interval) {
    if (started == 0) {
        started = now;
        return std::nullopt;
    }
    if (now - started < interval || moves == 0) return std::nullopt;
    const double asked = askedX + askedY;
    const double gain = asked == 0 ? 0 : (movedX + movedY) / asked;
    auto text = fmt::format("[pointer] {:.0f} s: asked {:.0f},{:.0f} pt, moved {:.0f},{:.0f} pt, gain {:.2f}, {} moves, "
                            "re-anchored {} (jumps {:.0f} pt)",
                            now - started, askedX, askedY, movedX, movedY, gain, moves, reanchors, jumped);
    *this = PointerGainLog{};
    started = now;
    return text;
}

}  // namespace tarnwick
