/*
 * Resolves the kit's colour and font tokens into Qt's own, and lays out, measures and paints
 * styled text. KitText keeps its runs with unresolved colours; a setter that alters the layout
 * ends in changed(), which refreshes the tooltip, the spoken text, the size hints and the drawing.
 * Measuring and drawing both go through buildLayout, so they agree on fonts and tracking; only a
 * line cut short with "…" is drawn another way. The free functions at the end find where Qt breaks
 * a paragraph and pass that on to the balancing of its lines.
 */
#include "kit/qt/KitPaint.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PlainText.hpp"

namespace tarnwick {

QColor toQColor(const KitRgba& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

KitRgba resolveColor(const KitColorRef& ref, KitAppearance appearance) {
    return std::visit(
        [&](const auto& value) -> KitRgba {
            using T = std::decay_t<decltype(value)>;
            // A token and a fixed colour are settled here; the other two kinds go to the resolve
            // overload for their type. A fixed KitRgba is the same in every appearance.
            if constexpr (std::is_same_v<T, TWColorToken>) return TWColor::resolve(value, appearance);
            else if constexpr (std::is_same_v<T, KitRgba>) return value;
            else return resolve(value, appearance);
        },
        ref);
}

// The result holds for the appearance at the time of the call, so KitText keeps the KitColorRef
// and asks again at each paint.
QColor kitColor(const QWidget* widget, const KitColorRef& ref) {
    return toQColor(resolveColor(ref, MotionWindow::contextOf(widget).appearance));
}

QFont kitFont(double size, std::optional<KitFonts::Weight> weight) {
    QFont font(QString::fromLatin1(KitFonts::family));
    font.setFamilies({QString::fromLatin1(KitFonts::family), QString::fromLatin1(KitFonts::cjkFamily)});
    // Qt refuses a pixel size of zero or less, hence the floor of 1: 12.5 gives 13, and 0.3 rounds
    // to 0 and is raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    switch (weight.value_or(KitFonts::Weight::regular)) {
        case KitFonts::Weight::regular: font.setWeight(QFont::Normal); break;
        case KitFonts::Weight::medium: font.setWeight(QFont::Medium); break;
        case KitFonts::Weight::semibold: font.setWeight(QFont::DemiBold); break;
        case KitFonts::Weight::bold: font.setWeight(QFont::Bold); break;
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont kitFont(const KitFonts::Preset& preset) { return kitFont(preset.size, preset.weight); }

QFont kitFont(const TarnTextStyle& style) {
    QFont font = kitFont(style.size, style.fontWeight());
    if (style.trackingEm != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking());
    return font;
}

QFont kitFont(const TWType::Style& style) {
    switch (style.weight) {
        case TWType::Weight::regular: return kitFont(style.size, KitFonts::Weight::regular);
        case TWType::Weight::semibold: return kitFont(style.size, KitFonts::Weight::semibold);
        case TWType::Weight::bold: return kitFont(style.size, KitFonts::Weight::bold);
    }
    return kitFont(style.size);
}

// The radius is held to half of each side so that opposite corners never overlap: on a 40 by 10
// rectangle a radius of 8 becomes 5.
QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsulePath(const QRectF& rect) { return roundedPath(rect, std::min(rect.width(), rect.height()) / 2); }

KitText::KitText(std::vector<KitTextRun> runs, QWidget* parent) : QWidget(parent), runs_(std::move(runs)) {
    setAttribute(Qt::WA_TranslucentBackground);
    changed();
}

KitText::KitText(const QString& text, const QFont& font, KitColorRef color, QWidget* parent)
    : KitText(std::vector<KitTextRun>{{text, font, color}}, parent) {}

// Without runs there is no font or colour to draw with, so the text is dropped. An unchanged text
// returns early, which keeps repeated calls from laying the window out again.
void KitText::setText(const QString& text) {
    if (runs_.empty() || runs_.front().text == text) return;
    runs_.front().text = text;
    changed();
}

QString KitText::text() const {
    QString out;
    for (const auto& run : runs_) out += run.text;
    return out;
}

void KitText::setWrap(bool wrap) {
    wrap_ = wrap;
    // A fixed vertical policy would cap a wrapped text at its one-line size hint.
    QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    // Keeps the policy's flag in step with hasHeightForWidth(), which answers from wrap_.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    changed();
}

void KitText::setElide(bool elide) {
    elide_ = elide;
    changed();
}

// The whole text is measured in the first run's font, as paintEvent draws it once cut. The result
// equals text() when nothing had to go, and both fitTip and paintEvent rely on that comparison.
QString KitText::shownText() const {
    const QString whole = text();
    if (!elide_ || runs_.empty()) return whole;
    QFont font = runs_.front().font;
    if (tracking_ != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking_);
    return QFontMetricsF(font).elidedText(whole, Qt::ElideRight, width());
}

// The answer depends on text, tracking and width, so this runs after a change and after a resize.
// An empty tip removes the old one once the text fits again.
void KitText::fitTip() {
    if (!elide_) return;
    const QString whole = text();
    setPlainToolTip(this, shownText() == whole ? QString() : whole);
}

void KitText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTip();
}

void KitText::setLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    changed();
}

void KitText::setTracking(double points) {
    tracking_ = points;
    changed();
}

// A colour does not alter any measure, so a repaint is enough and the layout is left alone.
void KitText::setColor(KitColorRef color) {
    for (auto& run : runs_) run.color = color;
    update();
}

void KitText::changed() {
    fitTip();
    spokenTextChanged(this);
    updateGeometry();
    update();
}

namespace {

// Joins the runs into one string with a format range for each: "ab" and "cde" give the ranges 0 to
// 2 and 2 to 5. Colours are looked up only for drawing, since measuring has no use for them.
void buildLayout(QTextLayout& layout, const std::vector<KitTextRun>& runs, double tracking, const QWidget* widget,
                 bool withColors) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const auto& run : runs) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(text.size());
        range.length = static_cast<int>(run.text.size());
        QFont font = run.font;
        // A tracking set on the widget replaces the spacing of the run's own font; at 0 the font
        // keeps its own.
        if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
        range.format.setFont(font);
        if (withColors) range.format.setForeground(kitColor(widget, run.color));
        formats.append(range);
        text += run.text;
    }
    layout.setText(text);
    layout.setFont(runs.empty() ? kitFont(13) : runs.front().font);
    layout.setFormats(formats);
}

}  // namespace

// Measures with a null painter and also draws with a given one, so both follow the same lines. The
// spacing goes between lines only: three lines of 16 with a spacing of 4 come to 56.
double KitText::layoutHeight(double width, QPainter* painter) const {
    QTextLayout layout;
    buildLayout(layout, runs_, tracking_, this, painter != nullptr);
    QTextOption option;
    option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    bool first = true;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(wrap_ ? width : 1e6);
        if (!first) y += lineSpacing_;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    if (painter) layout.draw(painter, QPointF(0, 0));
    return y;
}

QSize KitText::sizeHint() const {
    QTextLayout layout;
    buildLayout(layout, runs_, tracking_, this, false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0, height = 0;
    if (line.isValid()) {
        // Fills the line by a count of characters instead of a width, so the whole text stands on
        // it whatever its length.
        line.setNumColumns(INT32_MAX);
        width = line.naturalTextWidth();
        height = line.height();
    }
    layout.endLayout();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize KitText::minimumSizeHint() const {
    if (elide_) {
        // Down to its first letters and the "…".
        const QSize one = sizeHint();
        return {std::min(one.width(), 40), one.height()};
    }
    if (!wrap_) return sizeHint();
    // A wrapping text may narrow to a few words; its height then comes from
    // heightForWidth, so the minimum asks for one line only.
    QSize one = sizeHint();
    return {std::min(one.width(), 60), one.height()};
}

// All runs stand on this one very wide line, so the tallest of them counts. Unlike sizeHint, the
// height is not rounded.
double KitText::lineHeight() const {
    QTextLayout layout;
    buildLayout(layout, runs_, tracking_, this, false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double height = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        height = line.height();
    }
    layout.endLayout();
    return height;
}

int KitText::heightForWidth(int width) const { return static_cast<int>(std::ceil(layoutHeight(width, nullptr))); }

void KitText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (elide_ && !runs_.empty() && shownText() != text()) {
        QFont font = runs_.front().font;
        if (tracking_ != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking_);
        painter.setFont(font);
        painter.setPen(kitColor(this, runs_.front().color));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
        return;
    }
    double h = layoutHeight(width(), nullptr);
    // Centres the text in the spare height: 20 of text in 30 starts at 5. A text taller than the
    // widget starts at the top, so its first line stays visible.
    painter.translate(0, std::max(0.0, (height() - h) / 2));
    layoutHeight(width(), &painter);
}

std::vector<size_t> qtLineStarts(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<size_t> starts;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how much text the line takes, and so where the next line starts; it
        // must be set before the next createLine.
        line.setLineWidth(width);
        starts.push_back(static_cast<size_t>(line.textStart()));
    }
    layout.endLayout();
    return starts;
}

}  // namespace tarnwick

namespace tarnwick {

QString balancedLineBreaks(const QString& text, const QFont& font, double width) {
    std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    // Both strings are in UTF-16 units, so the offsets from qtLineStarts index `units` directly.
    std::u16string out = balancedLineBreaks(units, width, [&](double w) { return qtLineStarts(text, font, w); });
    return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace tarnwick
