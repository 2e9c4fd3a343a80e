/*
 * Builds the page from nested layouts and paints the surfaces behind them. A page stacks sections,
 * a section frames its content with a header and footnote, and a group paints the card on which
 * its rows draw their hairlines. Colours are looked up through kitColor at each paint instead of
 * being kept as resolved values. The make functions only choose fonts, colours and padding for the
 * shared text and pill views. Some views rely on their neighbours: a row marks the title of a
 * label added to it, and a hint line borrows its group's outline for clipping.
 */
#include "kit/qt/PageKit.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

namespace {

QFont bodyFont() { return kitFont(KitFonts::body); }

// A label's title narrows to wrap only past this width.
constexpr int kLabelNarrowest = 160;

// `child` with `inset` points of space on its leading and trailing edges.
QWidget* horizontallyPadded(QWidget* child, int inset) {
    // The holder starts without a parent; the layout it is added to adopts it, and it in turn
    // adopts the child.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->addWidget(child, 1);
    return holder;
}

}  // namespace

TarnPage::TarnPage(QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so wrapping texts reflow as the page is resized.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Viewport, scroll area and body must all leave their background unfilled, or they would cover
    // the window colour that the page paints itself.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(body_);
    layout_->setSpacing(16);
    layout_->setContentsMargins(28, 4, 28, 20);
    // This stretch stays the last item and takes the spare height, which keeps the sections at the
    // top.
    layout_->addStretch(1);
    scroll_->setWidget(body_);
    body_->setAutoFillBackground(false);  // setWidget turns it on
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
}

// Inserts just before the closing stretch: with two sections the count is 3, so the new one goes
// to index 2.
void TarnPage::addSection(QWidget* section) { layout_->insertWidget(layout_->count() - 1, section); }

void TarnPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kitColor(this, TWColorToken::window));
}

PageSection::PageSection(std::optional<QString> header, std::optional<QString> footer, QWidget* content,
                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    // An absent header or footer adds no widget at all, so the spacing of 6 leaves no empty gap in
    // its place.
    if (header) {
        layout->addWidget(horizontallyPadded(new KitText(*header, kitFont(KitFonts::sheetHeadline), TWColorToken::text1), 2));
    }
    if (content) layout->addWidget(content);
    if (footer) layout->addWidget(horizontallyPadded(makePageFootnote(*footer), 2));
}

PageGroup::PageGroup(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void PageGroup::addRow(QWidget* row) { layout_->addWidget(row); }

void PageGroup::insertRow(int at, QWidget* row) {
    layout_->insertWidget(at, row);
    if (isVisible()) row->show();  // at once, not on the next turn, or the group would shrink meanwhile
}

// Deletion waits for the event loop, so a row can be removed from a callback of a control inside
// it. Until then it is hidden and without a parent, and no longer counts among the group's
// children. Null is ignored.
void PageGroup::removeRow(QWidget* row) {
    if (!row) return;
    layout_->removeWidget(row);
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
}

// In a group of 200 × 100 the card runs from 0.5 to 199.5 across and from 0.5 to 99.5 down. The
// hint line clips to this same outline.
QPainterPath PageGroup::cardPath() const { return roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10); }

void PageGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim: a separator-coloured card 0.5 larger behind the group's card.
    painter.fillPath(roundedPath(QRectF(rect()), 10.5), kitColor(this, TWColorToken::separator));
    painter.fillPath(cardPath(), kitColor(this, TWColorToken::group));
}

// In a widget 400 wide the line runs from 14 to 386. The caller turns antialiasing on, since the
// line is only half a point high.
void paintHairline(QPainter& painter, const QWidget* widget) {
    painter.fillRect(QRectF(14, 0, widget->width() - 28, 0.5), kitColor(widget, TWColorToken::separator));
}

// The caller decides whether the row is first; the group does not work it out again when rows are
// inserted or removed.
TarnPageRow::TarnPageRow(bool first, QWidget* parent) : QWidget(parent), first_(first) {
    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(12);
    layout_->setContentsMargins(14, 8, 14, 8);
    setMinimumHeight(40);
}

void TarnPageRow::add(QWidget* widget, int stretch) {
    // Only a label handed over directly is recognised, not one inside a holder widget.
    if (auto* label = dynamic_cast<PageLabel*>(widget)) markRowTitle(this, label->title());
    layout_->addWidget(widget, stretch, Qt::AlignVCenter);
}

void TarnPageRow::paintEvent(QPaintEvent*) {
    if (first_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHairline(painter, this);
}

PageLabel::PageLabel(const QString& title, std::optional<QString> note, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    // A title from outside (a folder's, a disk's name) may be longer than its
    // row: it wraps, but a short title keeps its line beside a long value.
    auto* heading = title_ = new KitText(title, bodyFont(), TWColorToken::text1);
    heading->setWrap(true);
    // A title whose hint is 90 wide keeps at least 90 and so its single line; one of 300 may be
    // squeezed to 160 and wraps.
    heading->setMinimumWidth(std::min(heading->sizeHint().width(), kLabelNarrowest));
    layout->addWidget(heading);
    if (note) {
        auto* text = new KitText(*note, kitFont(KitFonts::small), TWColorToken::text2);
        text->setWrap(true);
        layout->addWidget(text);
    }
    // Expanding makes the label take spare width in its row, which moves the widgets after it
    // towards the trailing edge.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

KitText* makePageValue(const QString& text, bool rollsOnArrival, QWidget* parent) {
    KitText* value = rollsOnArrival ? new RollingFigureView(text, bodyFont(), TWColorToken::text2, parent)
                                    : new KitText(text, bodyFont(), TWColorToken::text2, parent);
    value->setElide(true);
    return value;
}

KitText* makePageFootnote(const QString& text, QWidget* parent) {
    auto* footnote = new KitText(text, kitFont(KitFonts::small), TWColorToken::text2, parent);
    footnote->setWrap(true);
    return footnote;
}

KitText* makePageSliderCaption(const QString& text, QWidget* parent) {
    return new KitText(text, kitFont(KitFonts::small), TWColorToken::text2, parent);
}

PillView::PillView(QString text, QFont font, KitColorRef textColor, KitColorRef fillColor, double fillOpacity,
                   std::optional<double> radius, QMarginsF padding, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      font_(std::move(font)),
      textColor_(textColor),
      fillColor_(fillColor),
      fillOpacity_(fillOpacity),
      radius_(radius),
      padding_(padding) {
    // The pill keeps the size of its hint. Text, font and padding have no setters, so that hint
    // needs no updating later.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillView::sizeHint() const {
    QFontMetricsF metrics(font_);
    double w = metrics.horizontalAdvance(text_) + padding_.left() + padding_.right();
    double h = metrics.height() + padding_.top() + padding_.bottom();
    // Rounded up so that the text is not cut: an advance of 40.3 with 8 of padding on each side is
    // 56.3 and gives 57.
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void PillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF r = rect();
    QColor fill = kitColor(this, fillColor_);
    // Multiplies the colour's own alpha instead of replacing it: a colour at 0.5 with an opacity
    // of 0.13 is drawn at 0.065.
    fill.setAlphaF(fill.alphaF() * fillOpacity_);
    // The test is whether a radius was given, not its value, so a radius of 0 does not turn into a
    // capsule.
    painter.fillPath(radius_ ? roundedPath(r, *radius_) : capsulePath(r), fill);
    painter.setFont(font_);
    painter.setPen(kitColor(this, textColor_));
    painter.drawText(r.marginsRemoved(padding_), Qt::AlignCenter, text_);
}

KitButton::KitButton(const QString& title, std::function<void()> action, QWidget* parent)
    : PillView(title, kitFont(12, KitFonts::Weight::semibold), TarnThemeColor::text1, TarnThemeColor::control, 1, 6.0,
               QMarginsF(10, 4, 10, 4), parent),
      action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Accepting the press keeps it from passing to the parent and makes this widget the one that
// receives the release.
void KitButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

void KitButton::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the button cancels the click. The action runs last, with nothing of the
    // button used after it, because it may take away the view that holds the button.
    if (rect().contains(event->position().toPoint()) && action_) action_();
}

TWAssetColor statusColor(TWStatus status) {
    // There is no default label, so the compiler can warn when a new status is not handled.
    // Neutral leaves the switch for the secondary text colour.
    switch (status) {
        case TWStatus::ok: return TWAssetColor::twOK;
        case TWStatus::attention: return TWAssetColor::twAmber;
        case TWStatus::problem: return TWAssetColor::twBad;
        case TWStatus::neutral: break;
    }
    return TWAssetColor::twText2;
}

PillView* makeStatusPill(const QString& text, TWStatus status, QWidget* parent) {
    // One colour serves twice: at full strength for the text and at 0.13 for the fill. No radius
    // makes it a capsule.
    return new PillView(text, kitFont(KitFonts::pill), statusColor(status), statusColor(status), 0.13, std::nullopt,
                        QMarginsF(8, 2, 8, 2), parent);
}

PillView* makeTarnStatusPill(const QString& text, PillTone tone, bool check, QWidget* parent) {
    // These are the neutral colours, and the other tones replace both. Each tone has its own fill
    // token, so the opacity below stays 1.
    TWColorToken textColor = TWColorToken::text2, fill = TWColorToken::selection;
    switch (tone) {
        case PillTone::ok: textColor = TWColorToken::ok, fill = TWColorToken::okFill; break;
        case PillTone::amber: textColor = TWColorToken::amber, fill = TWColorToken::amberFill; break;
        case PillTone::bad: textColor = TWColorToken::bad, fill = TWColorToken::badFill; break;
        case PillTone::neutral: break;
    }
    // The text worked out here is also what the pill gives as its spoken text.
    QString shown = QString::fromStdString(statusPillText(text.toStdString(), check));
    return new PillView(shown, kitFont(KitFonts::pill), textColor, fill, 1, 10.0, QMarginsF(8, 2, 8, 2), parent);
}

PillView* makeHalvaneTag(const QString& text, QWidget* parent) {
    return new PillView(text, kitFont(11, KitFonts::Weight::semibold), TWColorToken::halvaneTag,
                        TWColorToken::halvaneTagFill, 1, 5.0, QMarginsF(6, 1, 6, 1), parent);
}

TarnStatusDot::TarnStatusDot(DotTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
    hideFromReaders(this);  // a drawing without words
    setFixedSize(7, 7);
}

void TarnStatusDot::setTone(DotTone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

void TarnStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF r(0, 0, 7, 7);
    switch (tone_) {
        case DotTone::ok: painter.setBrush(kitColor(this, TWColorToken::dotOK)); break;
        case DotTone::amber: painter.setBrush(kitColor(this, TWColorToken::dotAmber)); break;
        case DotTone::bad: painter.setBrush(kitColor(this, TWColorToken::dotRed)); break;
        case DotTone::off: {
            // A ring stroked inside the edge.
            painter.setPen(QPen(kitColor(this, TWColorToken::text3), 1.2));
            // The pen is centred on its path, so a 1.2 stroke needs an inset of 0.6: the path
            // spans 0.6 to 6.4 and the stroke reaches exactly 0 and 7. No brush has been set,
            // which leaves the middle open.
            painter.drawEllipse(r.adjusted(0.6, 0.6, -0.6, -0.6));
            return;
        }
    }
    // Filled dots must drop the pen, or an outline would be drawn round them.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(r);
}

StatusValueView::StatusValueView(QWidget* text, DotTone dot, QWidget* parent) : QWidget(parent), text_(text) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new TarnStatusDot(dot), 0, Qt::AlignVCenter);
    layout->addWidget(text, 1, Qt::AlignVCenter);
}

QSize StatusValueView::sizeHint() const {
    QSize size = QWidget::sizeHint();
    // The limit covers the dot and the gap too: 320 less 7 and 6 leaves 307 for the text. A
    // wrapping text of 500 would ask for 513 and gets 320, while a short one keeps its own width.
    if (text_->hasHeightForWidth()) size.setWidth(std::min(size.width(), kWidest));
    return size;
}

StatusValueView* makeStatusValue(const QString& text, DotTone dot, QWidget* parent) {
    auto* words = new KitText(text, bodyFont(), TWColorToken::text2);
    words->setWrap(true);
    return new StatusValueView(words, dot, parent);
}

MeterBar::MeterBar(double fill, double marker, QWidget* parent) : QWidget(parent), fill_(fill), marker_(marker) {
    // The height leaves room for the marker, which starts at the top, while the bar starts 2
    // lower.
    setFixedSize(120, 9);
}

void MeterBar::setFill(double fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void MeterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bar(0, 2, MeterGeometry::width, MeterGeometry::barHeight);
    QPainterPath clip = roundedPath(bar, 3);
    painter.fillPath(clip, kitColor(this, TWColorToken::track));
    double w = MeterGeometry::fillWidth(fill_);
    if (w > 0) {
        painter.save();
        // Clipping to the track's outline keeps a very narrow fill from poking out of the rounded
        // left end.
        painter.setClipPath(clip);
        painter.fillPath(roundedPath(QRectF(0, 2, w, MeterGeometry::barHeight), 3), kitColor(this, TWColorToken::accent));
        // The clip has to go before the marker is drawn, since the marker reaches above and below
        // the bar.
        painter.restore();
    }
    QRectF marker(MeterGeometry::markerX(marker_), 0, MeterGeometry::markerWidth, MeterGeometry::height);
    painter.fillPath(roundedPath(marker, 0.5), kitColor(this, TWColorToken::text2));
}

HintLine::HintLine(HintTone tone, const QString& bold, std::optional<QString> text, std::optional<QString> button,
                   std::function<void()> action, QWidget* parent)
    : QWidget(parent), tone_(tone) {
    // Both parts are runs of one text, so they wrap together as a single paragraph. The joining
    // space belongs to the second run and disappears with it when the text is absent or empty.
    std::vector<KitTextRun> runs{{bold, kitFont(12, KitFonts::Weight::semibold), TWColorToken::text1}};
    if (text && !text->isEmpty()) runs.push_back({QStringLiteral(" ") + *text, kitFont(12), TWColorToken::text2});
    auto* message = new KitText(std::move(runs));
    message->setWrap(true);
    message->setLineSpacing(1);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(message, 1);
    // The action is used only when there is a button title; otherwise it is dropped.
    if (button) layout->addWidget(new KitButton(*button, std::move(action)), 0, Qt::AlignVCenter);
}

void HintLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plain tone leaves this empty, so the card behind shows through and only the hairline is
    // drawn.
    std::optional<TWColorToken> fill;
    if (tone_ == HintTone::amber) fill = TWColorToken::amberFill;
    if (tone_ == HintTone::bad) fill = TWColorToken::badFill;
    if (fill) {
        // Clipped to the group's rounded card when it sits in one.
        if (auto* group = dynamic_cast<const PageGroup*>(parentWidget())) {
            // The outline is in the group's coordinates and must be shifted into the line's own.
            // For a line at y 80 in a group 120 high, the card's bottom edge moves from 119.5 to
            // 39.5. Without the clip, the square fill would cover the card's rounded corners. Only
            // a direct parent is looked at.
            painter.setClipPath(group->cardPath().translated(-QPointF(pos())));
        }
        painter.fillRect(rect(), kitColor(this, *fill));
        // The hairline below is drawn without the group's outline as a limit.
        painter.setClipping(false);
    }
    paintHairline(painter, this);
}

}  // namespace tarnwick
