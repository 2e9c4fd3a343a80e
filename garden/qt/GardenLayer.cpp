/*
 * Renders content or images offscreen, blurs and tints their alpha, and composites the result,
 * beside turning plant outlines and colours into Qt's types. layer and shadow share one path: the
 * bounds become a device rectangle clipped to the painter's device, the content is painted on a
 * transparent image shifted there, and that image is drawn with the transform reset. Wide blurs
 * are taken on an image shrunk by sampling, with sigma divided by the same factor. blendSheared
 * goes round QPainter and mixes premultiplied 32-bit pixels itself. No state is kept between
 * calls.
 */
#include "garden/qt/GardenLayer.hpp"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tarnwick::GardenPaint {
namespace {

// The widths of three box blurs whose sequence matches a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
    // Sigma 2 gives an ideal width of 4.12, so lower is 3 and upper 5; m is 1.5, rounded to 2, and
    // the widths are 3, 3 and 5.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    // A box must be odd to be centred on its pixel; an even one would not match the radius (width
    // - 1) / 2 that blurredTint takes from it.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4));
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) out[size_t(i)] = i < m ? lower : upper;
    return out;
}

// Box blurs of radius r on a w × h plane of floats, along rows then down columns.
void boxRows(std::vector<float>& plane, std::vector<float>& sums, int w, int h, int r) {
    // The scale stays that of a full box even where the window is cut at an edge, so samples
    // outside the plane count as zero and the blur fades there.
    const float scale = 1.f / float(2 * r + 1);
    sums.resize(size_t(w) + 1);
    for (int y = 0; y < h; ++y) {
        float* row = plane.data() + size_t(y) * size_t(w);
        sums[0] = 0;
        // sums[i] is the total of the first i samples, so a window costs one subtraction whatever
        // its radius. The sums are finished before the row is overwritten, which lets the blur
        // work in place.
        for (int x = 0; x < w; ++x) sums[size_t(x) + 1] = sums[size_t(x)] + row[x];
        for (int x = 0; x < w; ++x) row[x] = (sums[size_t(std::min(x + r + 1, w))] - sums[size_t(std::max(x - r, 0))]) * scale;
    }
}

void boxColumns(std::vector<float>& plane, std::vector<float>& sums, int w, int h, int r) {
    const float scale = 1.f / float(2 * r + 1);
    // The first row of sums has to be zero and boxRows has left its own totals in this vector,
    // hence assign and not resize. Whole rows are summed at a time, so memory is walked in order
    // and not down the columns.
    sums.assign((size_t(h) + 1) * size_t(w), 0.f);
    for (int y = 0; y < h; ++y) {
        const float* above = sums.data() + size_t(y) * size_t(w);
        float* here = sums.data() + size_t(y + 1) * size_t(w);
        const float* in = plane.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) here[x] = above[x] + in[x];
    }
    for (int y = 0; y < h; ++y) {
        const float* hi = sums.data() + size_t(std::min(y + r + 1, h)) * size_t(w);
        const float* lo = sums.data() + size_t(std::max(y - r, 0)) * size_t(w);
        float* out = plane.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) out[x] = (hi[x] - lo[x]) * scale;
    }
}

// Blurs a small alpha image and tints it.
QImage blurredTint(const QImage& alpha, double sigma, const QColor& tint) {
    const int w = alpha.width(), h = alpha.height();
    std::vector<float> plane(size_t(w) * size_t(h)), sums;
    for (int y = 0; y < h; ++y) {
        const uchar* row = alpha.constScanLine(y);
        for (int x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = row[x];
    }
    // Three box blurs each way: a Gaussian to within a few percent.
    if (sigma > 0.5) {
        for (int width : boxWidths(sigma)) {
            const int r = (width - 1) / 2;
            boxRows(plane, sums, w, h, r);
            boxColumns(plane, sums, w, h, r);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    // Samples run from 0 to 255; a0 holds both that division and the tint's alpha. A full sample
    // under a tint of alpha 0.5 gives a = 0.5 and an alpha byte of 128.
    const float a0 = float(tint.alphaF()) / 255.f;
    const float red = float(tint.red()), green = float(tint.green()), blue = float(tint.blue());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* in = plane.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            // The float sums can stray slightly outside the range, and an unclamped value would
            // spill out of its byte. Multiplying the colours by the same a keeps them
            // premultiplied.
            const float a = std::clamp(in[x] * a0, 0.f, 1.f);
            row[x] = qRgba(int(red * a + 0.5f), int(green * a + 0.5f), int(blue * a + 0.5f), int(255 * a + 0.5f));
        }
    }
    return out;
}

// A wide blur is taken on fewer samples: the result is smooth either way.
int sampling(double sigma) { return std::max(1, int(sigma / 2)); }

QRect deviceArea(const QPainter& painter, const QRectF& bounds, double margin) {
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    return painter.transform().mapRect(bounds).adjusted(-margin, -margin, margin, margin).toAlignedRect() & device;
}

// Two premultiplied pixels mixed, `weight` of 256 going to `p`.
uint32_t mixPixels(uint32_t p, uint32_t q, uint32_t weight) {
    // Weights add up to 256, so a channel's sum is at most 255 * 256 and fits its 16 bits: two
    // channels share one multiplication without carrying into each other. With p 100, q 200 and
    // weight 64 the channel becomes 44800 >> 8 = 175.
    const uint32_t rest = 256 - weight;
    const uint32_t rb = (((p & 0xff00ffu) * weight + (q & 0xff00ffu) * rest) >> 8) & 0xff00ffu;
    const uint32_t ag = (((p >> 8) & 0xff00ffu) * weight + ((q >> 8) & 0xff00ffu) * rest) & 0xff00ff00u;
    return rb | ag;
}

// Each channel times a / 255, rounded.
uint32_t byteMul(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0xff00ffu) * a;
    // Adding the product's own high byte and 128 before the shift replaces a division by 255: 200
    // times 128 is 25600, then 25828, and the result is 100.
    rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    uint32_t ag = ((x >> 8) & 0xff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return rb | ag;
}

}  // namespace

void blendSheared(QImage& target, const QImage& source, QPoint at, double originY, double shear, double opacity) {
    const auto alpha = uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    // The rows below are read and written as 32-bit premultiplied pixels, so another format on
    // either side leaves the target untouched.
    if (alpha == 0 || target.format() != QImage::Format_ARGB32_Premultiplied ||
        source.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int sw = source.width(), sh = source.height(), tw = target.width(), th = target.height();
    for (int sy = 0; sy < sh; ++sy) {
        const int ty = at.y() + sy;
        if (ty < 0 || ty >= th) continue;
        // Target pixel x takes (1 - f) of source pixel i and f of i - 1, i = x - at.x - whole.
        const double shift = shear * (ty + 0.5 - originY);
        // With a shear of -0.1 and a row middle 20.5 pixels above originY the shift is 2.05: whole
        // is 2 and f is 13 of 256. floor keeps f from going negative on rows that move left.
        const double whole = std::floor(shift);
        const auto f = uint32_t(std::lround((shift - whole) * 256));
        const int start = at.x() + int(whole);
        const auto* in = reinterpret_cast<const uint32_t*>(source.constScanLine(sy));
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(ty));
        // A shifted row is one pixel wider than its source: the last column, i = sw, holds what
        // the fraction pushes out of the final source pixel.
        const int end = std::min(tw, start + sw + 1);
        for (int x = std::max(0, start); x < end; ++x) {
            const int i = x - start;
            const uint32_t here = i < sw ? in[i] : 0, left = i > 0 && f != 0 ? in[i - 1] : 0;
            if ((here | left) == 0) continue;  // most of the tree's box is empty
            uint32_t s = f == 0 ? here : mixPixels(left, here, f);
            if (alpha < 256) s = mixPixels(s, 0, alpha);
            if (s == 0) continue;
            const uint32_t a = s >> 24;
            // Source-over on premultiplied pixels. A channel of s is at most a and the scaled
            // target at most 255 - a, so the sum of whole words cannot carry between channels.
            out[x] = a == 255 ? s : s + byteMul(out[x], 255 - a);
        }
    }
}

QImage shadowOf(const QImage& image, double sigma, const QColor& tint) {
    // A sigma of 5 gives every = 2, and the half-size image is then blurred with sigma 2.5.
    const int every = sampling(sigma);
    QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    if (every > 1) {
        alpha = alpha.scaled((image.width() + every - 1) / every, (image.height() + every - 1) / every,
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return blurredTint(alpha, sigma / every, tint);
}

void shadow(QPainter& painter, const QRectF& bounds, const Shadow& cast, const std::function<void(QPainter&)>& content) {
    // The margin of 1.5 times the blur is three standard deviations, about where a Gaussian has
    // faded out; a smaller one would cut the shadow off visibly.
    const QRect area = deviceArea(painter, bounds, std::ceil(1.5 * cast.blur) + 2);
    if (area.isEmpty()) return;
    const double sigma = cast.blur / 2;
    const int every = sampling(sigma);
    QImage small((area.width() + every - 1) / every, (area.height() + every - 1) / every,
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter inner(&small);
        inner.setRenderHint(QPainter::Antialiasing);
        // The factors apply from left to right: the caller's transform, the move of the area's
        // corner to the origin, then the shrinking.
        inner.setTransform(painter.transform() * QTransform::fromTranslate(-area.x(), -area.y()) *
                           QTransform::fromScale(1.0 / every, 1.0 / every));
        content(inner);
    }
    const QImage alpha = small.convertToFormat(QImage::Format_Alpha8);
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The sample count was rounded up, so the image is drawn at its own size times every: 101
    // pixels at every 2 make 51 samples over 102 pixels. Stretching it to the area would shift the
    // shadow against its content.
    painter.drawImage(QRectF(area.topLeft(), QSizeF(alpha.size()) * every), blurredTint(alpha, sigma / every, cast.color));
    painter.restore();
}

void layer(QPainter& painter, const QRectF& bounds, double opacity, const std::optional<Shadow>& shadow,
           const std::function<void(QPainter&)>& content) {
    // Written as a negation so that a NaN opacity also draws nothing.
    if (!(opacity > 0) || bounds.isEmpty()) return;
    const QRect area = deviceArea(painter, bounds, shadow ? std::ceil(1.5 * shadow->blur) + 2 : 2);
    if (area.isEmpty()) return;
    QImage offscreen(area.size(), QImage::Format_ARGB32_Premultiplied);
    offscreen.fill(Qt::transparent);
    {
        QPainter inner(&offscreen);
        inner.setRenderHint(QPainter::Antialiasing);
        inner.setTransform(painter.transform() * QTransform::fromTranslate(-area.x(), -area.y()));
        content(inner);
    }
    painter.save();
    painter.resetTransform();
    // The inner painter started at full opacity, so the caller's opacity comes in here, once, for
    // shadow and content alike.
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    if (shadow) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // shadowOf squeezed the whole area into its samples, so here the result is stretched over
        // exactly that area.
        painter.drawImage(QRectF(area), shadowOf(offscreen, shadow->blur / 2, shadow->color));
    }
    painter.drawImage(area.topLeft(), offscreen);
    painter.restore();
}

QColor color(GardenRenderer::Rgb rgb, double opacity) {
    QColor c(std::clamp(rgb.r, 0, 255), std::clamp(rgb.g, 0, 255), std::clamp(rgb.b, 0, 255));
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QPainterPath toQt(const TarnwickTree::Path& path) {
    using Kind = TarnwickTree::PathStep::Kind;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const auto& s : path) {
        const QPointF a(s.p[0].x, s.p[0].y), b(s.p[1].x, s.p[1].y), c(s.p[2].x, s.p[2].y);
        switch (s.kind) {
            case Kind::move: out.moveTo(a); break;
            case Kind::line: out.lineTo(a); break;
            case Kind::quad: out.quadTo(a, b); break;
            case Kind::cubic: out.cubicTo(a, b, c); break;
            case Kind::close: out.closeSubpath(); break;
        }
    }
    return out;
}

QPainterPath toQt(const TarnwickTree::Polygon& polygon) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    // An empty polygon has no front to move to and becomes an empty path.
    if (polygon.empty()) return out;
    out.moveTo(polygon.front().x, polygon.front().y);
    for (size_t i = 1; i < polygon.size(); ++i) out.lineTo(polygon[i].x, polygon[i].y);
    out.closeSubpath();
    return out;
}

QPainterPath united(const std::vector<QPainterPath>& paths) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const auto& path : paths) out.addPath(path);
    return out;
}

QRectF boundsOf(const std::vector<QPainterPath>& paths) {
    QRectF out;
    for (const auto& path : paths) out = out.united(path.controlPointRect());
    // Control points enclose their curve, so this rectangle may be too large but does not cut the
    // outline. No paths give a null rectangle, for which layer draws nothing.
    return out;
}

}  // namespace tarnwick::GardenPaint
