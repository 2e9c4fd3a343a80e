#include "garden/qt/GardenLayer.hpp"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick::GardenPaint {
namespace {

std::vector<float> gaussianKernel(double sigma) {
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float& w : kernel) w = float(w / sum);
    return kernel;
}

// One pass of the separable blur along rows (stride 1) or columns (stride w).
void blurPass(const std::vector<float>& in, std::vector<float>& out, int length, int lines, int step, int lineStep,
              const std::vector<float>& kernel) {
    const int radius = int(kernel.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const size_t base = size_t(line) * size_t(lineStep);
        for (int i = 0; i < length; ++i) {
            const int lo = std::max(0, i - radius), hi = std::min(length - 1, i + radius);
            float sum = 0;
            for (int j = lo; j <= hi; ++j) sum += in[base + size_t(j) * size_t(step)] * kernel[size_t(j - i + radius)];
            out[base + size_t(i) * size_t(step)] = sum;
        }
    }
}

}  // namespace

QImage shadowOf(const QImage& image, double sigma, const QColor& tint) {
    const int w = image.width(), h = image.height();
    std::vector<float> alpha(size_t(w) * size_t(h)), work(alpha.size());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(row[x])) / 255.f;
    }
    if (sigma > 0.05) {
        const auto kernel = gaussianKernel(sigma);
        blurPass(alpha, work, w, h, 1, w, kernel);
        blurPass(work, alpha, h, w, w, 1, kernel);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const float a0 = float(tint.alphaF());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = std::clamp(alpha[size_t(y) * size_t(w) + size_t(x)] * a0, 0.f, 1.f);
            row[x] = qRgba(int(std::lround(tint.red() * a)), int(std::lround(tint.green() * a)),
                           int(std::lround(tint.blue() * a)), int(std::lround(255 * a)));
        }
    }
    return out;
}

void layer(QPainter& painter, const QRectF& bounds, double opacity, const std::optional<Shadow>& shadow,
           const std::function<void(QPainter&)>& content) {
    if (!(opacity > 0) || bounds.isEmpty()) return;
    const double margin = shadow ? std::ceil(1.5 * shadow->blur) + 2 : 2;
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    const QRect area =
        painter.transform().mapRect(bounds).adjusted(-margin, -margin, margin, margin).toAlignedRect() & device;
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
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    if (shadow) painter.drawImage(area.topLeft(), shadowOf(offscreen, shadow->blur / 2, shadow->color));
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
    if (polygon.empty()) return out;
    out.moveTo(polygon.front().x, polygon.front().y);
    for (size_t i = 1; i < polygon.size(); ++i) out.lineTo(polygon[i].x, polygon[i].y);
    out.closeSubpath();
    return out;
}

void fillEach(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& c) {
    for (const auto& path : paths) painter.fillPath(path, c);
}

QRectF boundsOf(const std::vector<QPainterPath>& paths) {
    QRectF out;
    for (const auto& path : paths) out = out.united(path.controlPointRect());
    return out;
}

}  // namespace tarnwick::GardenPaint
