/*
 * Paints the kit's icons, tiles, keycaps and banner, and lays key sentences out in wrapping lines.
 * Icons go through paintIcon, which sends a kit glyph to its SVG artwork and a glyph without a kit
 * form to outline data; IconView and IconTile both paint that way, and the banner holds an
 * IconTile. A KeysSentence cuts its text into tokens, turns them into text and TarnKeycap widgets,
 * and leaves their places to a QtFlowLayout. The painting widgets keep colour references and look
 * them up with kitColor at each paint.
 */
#include "kit/qt/Keycaps.hpp"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/ResourceFolder.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

namespace {

// Draws a glyph from its outline data in two passes, first the stroked shape and then, where the
// glyph has one, the filled shape on top. Both go through the same placement, so they stay in
// register at any size of `rect`.
void paintDrawnGlyph(QPainter& painter, TarnGlyph glyph, const QRectF& rect, const QColor& color) {
    GridPlacement place = unfiledGlyphPlacement(rect.x(), rect.y(), rect.width(), rect.height());
    // A glyph path may hold a polygon, a line and a rounded rectangle at once. The polygon is
    // closed, while the line keeps its two ends open.
    auto toPath = [&](const GlyphPath& g) {
        QPainterPath path;
        auto map = [&](std::pair<double, double> p) { return QPointF(place.dx + p.first * place.scale, place.dy + p.second * place.scale); };
        if (!g.polygon.empty()) {
            path.moveTo(map(g.polygon.front()));
            for (size_t i = 1; i < g.polygon.size(); ++i) path.lineTo(map(g.polygon[i]));
            path.closeSubpath();
        }
        if (!g.line.empty()) {
            path.moveTo(map(g.line.front()));
            for (size_t i = 1; i < g.line.size(); ++i) path.lineTo(map(g.line[i]));
        }
        if (g.rounded) {
            // The corner is a point and is both scaled and shifted; the size and the radius are
            // lengths and are only scaled.
            QRectF r(map({g.rounded->x, g.rounded->y}), QSizeF(g.rounded->width * place.scale, g.rounded->height * place.scale));
            path.addRoundedRect(r, g.rounded->radius * place.scale, g.rounded->radius * place.scale);
        }
        return path;
    };
    QPen pen(color, unfiledGlyphLineWidth(std::min(rect.width(), rect.height())), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(toPath(unfiledGlyphPath(glyph, false)), pen);
    GlyphPath filled = unfiledGlyphPath(glyph, true);
    if (!filled.empty()) painter.fillPath(toPath(filled), color);
}

void paintKitGlyph(QPainter& painter, TWGlyph glyph, const QRectF& rect, const QColor& color) {
    QString file = glyphImagePath(glyph);
    double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Counted in device pixels, so the artwork stays sharp on a dense screen, and rounded up so
    // that no part is cut: 18 points at a ratio of 1.25 are 22.5, so 23 pixels.
    QSize pixels(static_cast<int>(std::ceil(rect.width() * ratio)), static_cast<int>(std::ceil(rect.height() * ratio)));
    if (pixels.isEmpty()) return;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // This painter has to end with its block, before the image gets its ratio and is drawn.
        // Until then the image has a ratio of 1 and all coordinates here are raw pixels, which is
        // why the placeholder's pen and inset are multiplied by the ratio.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer;
        if (!file.isEmpty() && renderer.load(file)) {
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        } else {
            // No artwork: a quiet placeholder ring.
            p.setPen(QPen(Qt::black, 1.5 * ratio));
            p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(3 * ratio, 3 * ratio, -3 * ratio, -3 * ratio));
        }
        // Template rendering: keep the artwork's coverage, take the colour given.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set after the painting, so that drawImage shows the pixels at their size in points: 36
    // pixels at a ratio of 2 cover 18 points.
    image.setDevicePixelRatio(ratio);
    painter.drawImage(rect.topLeft(), image);
}

}  // namespace

// Looks on the disk at each call and keeps nothing, so each paint of a kit glyph finds, loads and
// renders its SVG again.
QString glyphImagePath(TWGlyph glyph) {
    const auto file = ResourceFolder::path() / "icons" / (imageName(glyph) + ".svg");
    const QString path = QString::fromStdString(file.string());
    return QFile::exists(path) ? path : QString();
}

void paintIcon(QPainter& painter, const IconSource& source, const QRectF& rect, const QColor& color) {
    if (auto* kit = std::get_if<TWGlyph>(&source.value)) {
        paintKitGlyph(painter, *kit, rect, color);
        return;
    }
    // A source that holds no TWGlyph must hold a TarnGlyph, or std::get throws. Artwork is
    // preferred: the outlines are used only where kitGlyph gives no kit form.
    TarnGlyph glyph = std::get<TarnGlyph>(source.value);
    if (auto kitForm = kitGlyph(glyph)) paintKitGlyph(painter, *kitForm, rect, color);
    else paintDrawnGlyph(painter, glyph, rect, color);
}

IconView::IconView(IconSource source, double size, KitColorRef color, QWidget* parent)
    : QWidget(parent), source_(source), size_(size), color_(color) {
    hideFromReaders(this);  // a drawing without words
    // The widget takes whole points and the icon keeps its exact size: a size of 17.5 gives an 18
    // by 18 widget, with the spare half point at the right and the bottom.
    setFixedSize(sizeHint());
}

void IconView::setColor(KitColorRef color) {
    color_ = color;
    update();
}

QSize IconView::sizeHint() const {
    int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, source_, QRectF(0, 0, size_, size_), kitColor(this, color_));
}

// The state of the cross-fade: `on` runs between 0 (the off look) and 1 (the on look), and
// `driver` supplies the time and the frames.
struct IconTile::Fade {
    MotionTrack on;
    FrameDriver driver;
};

IconTile::IconTile(IconSource icon, bool isOn, std::optional<KitColorRef> tileColor,
                   std::optional<KitColorRef> glyphColor, QWidget* parent)
    : QWidget(parent), icon_(icon), isOn_(isOn), tileColor_(tileColor), glyphColor_(glyphColor) {
    // The callback reaches the track through fade_, which is still null while the Fade is being
    // built, so the driver must not run before this assignment is done; its first run is in setOn.
    // The callback returns true for as long as the track is unfinished.
    fade_ = std::make_unique<Fade>(Fade{MotionTrack::at(isOn ? 1 : 0), FrameDriver(this, [this](double t) {
                                            update();
                                            return !fade_->on.finished(t);
                                        })});
    setFixedSize(28, 28);
}

// Defined here because the unique_ptr can delete a Fade only where the type is complete.
IconTile::~IconTile() = default;

void IconTile::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    std::optional<KitAnimation> fade;
    // In the still mode `fade` stays empty, so the change is handed over without an animation. The
    // driver is run in either case, as the repaint is asked for in its callback and not here.
    if (MotionWindow::contextOf(this).mode() != TWKitMotionMode::still) fade = KitAnimation::timing({TWKitCurve::inOut, 400});
    fade_->on.animate(on ? 1 : 0, fade_->driver.now(), fade);
    fade_->driver.run();
}

// Paints one whole look, on or off. A colour given to the constructor wins over the state; without
// one, an off tile takes the selection colour in the native palette and the tile colour in the
// others.
void IconTile::paintLook(QPainter& painter, bool on) {
    const MotionContext& context = MotionWindow::contextOf(this);
    KitColorRef tile = TarnThemeColor::tile;
    if (tileColor_) tile = *tileColor_;
    else if (on) tile = TarnThemeColor::accent;
    else if (context.palette == TarnPalette::native) tile = TarnThemeColor::selection;
    KitColorRef glyph = glyphColor_ ? *glyphColor_ : (on ? KitColorRef(TarnThemeColor::onAccent) : TarnThemeColor::text1);
    painter.fillPath(roundedPath(QRectF(0, 0, 28, 28), 7), kitColor(this, tile));
    paintIcon(painter, icon_, QRectF(5, 5, 18, 18), kitColor(this, glyph));
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clamped because an opacity has to lie between 0 and 1.
    double on = std::clamp(fade_->on.value(fade_->driver.now()), 0.0, 1.0);
    // The off look is painted in full and the on look fades in over it. Fading both would let the
    // background through: halfway, two opaque layers at 0.5 cover only 0.75 of it. At either end a
    // single look is painted.
    if (on < 1) {
        painter.setOpacity(1);
        paintLook(painter, false);
    }
    if (on > 0) {
        painter.setOpacity(on);
        paintLook(painter, true);
    }
}

IconTile* makeFeatureTile(TarnGlyph glyph, QWidget* parent) {
    // With both colours given, paintLook picks the same ones whether the tile is on or off.
    return new IconTile({glyph}, false, KitColorRef(TWColorToken::tile), KitColorRef(TWColorToken::text1), parent);
}

namespace {
// Shared by sizeHint and paintEvent, so that the width measured is that of the text drawn.
TarnTextStyle keycapStyle() { return {11, 600, 100, 0, std::nullopt, true}; }
}  // namespace

TarnKeycap::TarnKeycap(const QString& text, bool isInline, QWidget* parent)
    : QWidget(parent), text_(text), inline_(isInline) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TarnKeycap::sizeHint() const {
    QFontMetricsF metrics(kitFont(keycapStyle()));
    double padding = inline_ ? 5 : 6;
    double minimum = inline_ ? 20 : 22;
    // A short label gets a square cap: inline, a text 7 wide needs 17 and gets 20 by 20, while one
    // 30 wide gets 40 by 20.
    double w = std::max(minimum, metrics.horizontalAdvance(text_) + 2 * padding);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(minimum)};
}

void TarnKeycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF r = rect();
    QPainterPath cap = roundedPath(r, 5);
    painter.fillPath(cap, kitColor(this, TarnThemeColor::control));
    // The pressed lower edge: the cap and the cap moved up by 2, even-odd, inside the cap.
    QPainterPath band = cap;
    // On a cap 20 high the moved copy covers -2 to 18. The shared part counts twice and stays
    // empty, which leaves the strip along the bottom and one above the top; the clip removes the
    // upper one.
    band.addPath(roundedPath(r.translated(0, -2), 5));
    band.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setClipPath(cap);
    painter.fillPath(band, kitColor(this, TarnThemeColor::controlEdge));
    painter.restore();
    painter.setPen(QPen(kitColor(this, TarnThemeColor::controlEdge), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so that the outline lies wholly inside the widget.
    painter.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), 5));
    painter.setFont(kitFont(keycapStyle()));
    painter.setPen(kitColor(this, TarnThemeColor::text1));
    // Has to match the padding in sizeHint, or the label loses room it was measured for.
    double padding = inline_ ? 5 : 6;
    painter.drawText(r.adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

QtFlowLayout::QtFlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), flow_{spacing, lineSpacing} {
    // The size and placing methods below take no account of margins, so the style's default ones
    // are cleared.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but not the widgets in them, which belong to their parent widget.
QtFlowLayout::~QtFlowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void QtFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

// Qt walks a layout by counting up until it gets null, so an index out of range has to give null.
QLayoutItem* QtFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

// The caller owns the item taken out. An index out of range gives null, which ends a loop that
// empties the layout.
QLayoutItem* QtFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Size i belongs to item i; setGeometry relies on this order.
std::vector<KitSize> QtFlowLayout::itemSizes() const {
    std::vector<KitSize> sizes;
    for (QLayoutItem* item : items_) {
        QSize s = item->sizeHint();
        sizes.push_back({static_cast<double>(s.width()), static_cast<double>(s.height())});
    }
    return sizes;
}

QSize QtFlowLayout::sizeHint() const {
    KitSize s = flow_.size(itemSizes(), std::nullopt);
    return {static_cast<int>(std::ceil(s.width)), static_cast<int>(std::ceil(s.height))};
}

QSize QtFlowLayout::minimumSize() const {
    // The widest and the tallest item; the height for a width comes from heightForWidth.
    KitSize largest;
    // Width and height are taken separately: items of 40 by 20 and 90 by 16 give 90 by 20.
    for (const KitSize& s : itemSizes()) largest = {std::max(largest.width, s.width), std::max(largest.height, s.height)};
    return {static_cast<int>(std::ceil(largest.width)), static_cast<int>(std::ceil(largest.height))};
}

int QtFlowLayout::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(flow_.size(itemSizes(), width).height));
}

void QtFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    std::vector<KitSize> sizes = itemSizes();
    // Uses the same sizes and flow rules as heightForWidth, so the lines fit the height reported
    // for this width.
    auto places = flow_.place(sizes, rect.width());
    for (size_t i = 0; i < items_.size(); ++i) {
        // The sum is rounded, not the offset alone: an offset of 33.64 in a rect at x 10 gives
        // 43.64, so 44. The sizes came from a QSize and are whole already.
        QRect r(static_cast<int>(std::lround(rect.x() + places[i].first)), static_cast<int>(std::lround(rect.y() + places[i].second)),
                static_cast<int>(sizes[i].width), static_cast<int>(sizes[i].height));
        items_[i]->setGeometry(r);
    }
}

KeysSentence::KeysSentence(const QString& text, const std::vector<QString>& keys, const TarnTextStyle& style,
                           KitColorRef color, QWidget* parent)
    : QWidget(parent) {
    // The gap between words grows with the text: at size 13 it is 3.64. As the layout is installed
    // on this widget, the widgets added to it become its children.
    auto* flow = new QtFlowLayout(0.28 * style.size, 3, this);
    QFont font = kitFont(style);
    auto word = [&](const QString& w) { return new KitText(w, font, color); };
    for (const KeysToken& token : keysSentenceTokens(text.toStdString())) {
        if (auto* w = std::get_if<KeysToken::Word>(&token.value)) {
            flow->addWidget(word(QString::fromStdString(w->text)));
            continue;
        }
        const auto& k = std::get<KeysToken::Keys>(token.value);
        // The caps and the text touching them go into one widget, a single item to the flow, so a
        // line cannot break between them.
        auto* group = new QWidget;
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (!k.before.empty()) {
            auto* before = word(QString::fromStdString(k.before));
            row->addWidget(before, 0, Qt::AlignVCenter);
            row->addSpacing(3);
        }
        auto* caps = new QHBoxLayout;
        caps->setSpacing(3);
        // Each placeholder gets the full list of keys, so a text with two of them shows the row
        // twice.
        for (const QString& key : keys) caps->addWidget(new TarnKeycap(key, true), 0, Qt::AlignVCenter);
        row->addLayout(caps);
        if (!k.after.empty()) {
            row->addSpacing(1);
            row->addWidget(word(QString::fromStdString(k.after)), 0, Qt::AlignVCenter);
        }
        flow->addWidget(group);
    }
    std::vector<std::string> labels;
    for (const QString& key : keys) labels.push_back(key.toStdString());
    // This name is what spokenText returns, so it has to be set for the sentence to be read; it is
    // built once, from the text and keys given here.
    setAccessibleName(QString::fromStdString(keysSentenceLabel(text.toStdString(), labels)));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TarnBanner::TarnBanner(IconSource icon, const QString& title, const QString& message, QWidget* action, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(new IconTile(icon, false, KitColorRef(TarnThemeColor::group), KitColorRef(TarnThemeColor::text1)),
                      0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    TarnTextStyle titleStyle{13, 600, 100, 0, 19, false};
    TarnTextStyle messageStyle{12, 400, 100, 0, 16, false};
    auto* titleText = new KitText(title, kitFont(titleStyle), TarnThemeColor::text1);
    auto* messageText = new KitText(message, kitFont(messageStyle), TarnThemeColor::text2);
    messageText->setWrap(true);
    messageText->setLineSpacing(messageStyle.lineSpacing());
    texts->addWidget(titleText);
    texts->addWidget(messageText);
    // The texts take all the width that the tile and the action leave, and the message wraps
    // within it.
    layout->addLayout(texts, 1);
    // The action may be null. Adding it makes it a child of the banner, which then deletes it.
    if (action) layout->addWidget(action, 0, Qt::AlignVCenter);
}

void TarnBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(QRectF(rect()), 10), kitColor(this, TarnThemeColor::selection));
}

}  // namespace tarnwick
