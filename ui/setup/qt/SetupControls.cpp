/*
 * Paints the controls of the setup pages: a spinner, a lock, status pills, buttons of three kinds
 * and a card that groups rows. Widgets take whole-pixel sizes while the painting keeps fractional
 * measures, so several sizes are rounded up to leave room. The spinner subscribes to the window's
 * clock when shown and lets go when hidden, and its paint reads the angle in between. A pill
 * combines an optional lead mark with a label, and one button class changes its focus, size and
 * look with its kind.
 */
#include "ui/setup/qt/SetupControls.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {
namespace {

using W = KitFonts::Weight;

constexpr double kPillMark = 8.3;
constexpr double kSpinner = 13.5;
constexpr double kButtonHeight = 30.2;

// The opacity multiplies the colour's own alpha instead of replacing it: a colour at 0.5 drawn
// with 0.4 ends at 0.2.
void paintSeparatorLine(QPainter& painter, const QWidget* widget, double y, double inset, double opacity) {
    QColor colour = kitColor(widget, TWColorToken::setupSeparator);
    colour.setAlphaF(colour.alphaF() * opacity);
    painter.fillRect(QRectF(inset, y, widget->width() - 2 * inset, 0.5), colour);
}

}  // namespace

// The lock is laid out on a 24 × 24 grid, scaled to the shorter side and centred in the rectangle.
// For a side of 13.5 one grid unit is 0.5625.
QPainterPath setupLockPath(const QRectF& rect) {
    const double u = std::min(rect.width(), rect.height()) / 24;
    const double x0 = rect.center().x() - 12 * u, y0 = rect.center().y() - 12 * u;
    QPainterPath path;
    path.addPath(roundedPath(QRectF(x0 + 5 * u, y0 + 11 * u, 14 * u, 9 * u), 2 * u));
    path.moveTo(x0 + 8 * u, y0 + 11 * u);
    path.lineTo(x0 + 8 * u, y0 + 8 * u);
    // The negative sweep runs clockwise, from the left end over the top to the right. The arc's
    // box spans 4 to 12 in height, so its ends lie at 8, exactly where the left leg stops and the
    // right one begins.
    path.arcTo(QRectF(x0 + 8 * u, y0 + 4 * u, 8 * u, 8 * u), 180, -180);
    path.lineTo(x0 + 16 * u, y0 + 11 * u);
    return path;
}

// ---- spinner

// Turns the ring once every 0.8 s on the window's clock while loops are allowed.
class SetupSpinner::Turning {
public:
    explicit Turning(SetupSpinner* owner) : owner_(owner) {}
    void start() {
        MotionClock* clock = MotionWindow::clockOf(owner_);
        // Without a clock or with loops switched off no frames are requested, and the ring is
        // drawn standing still at angle 0.
        if (!clock || !MotionWindow::contextOf(owner_).loopsAllowed) return;
        start_ = clock->now();
        frames_ = clock->frames([this](double now) {
            // Only the fraction of a turn counts: 1000 ms is 1.25 turns, which gives 90 degrees.
            angle_ = std::fmod((now - start_) / 800.0, 1.0) * 360;
            owner_->update();
            // The loop has no end of its own; stop() ends it by dropping the subscription.
            return true;
        });
    }
    void stop() {
        frames_.reset();
        angle_ = 0;
    }
    double angle() const { return angle_; }

private:
    SetupSpinner* owner_;
    Subscription frames_;
    double start_ = 0;
    double angle_ = 0;
};

// Defined after Turning, because destroying the owned pointer needs the complete type.
SetupSpinner::~SetupSpinner() = default;

SetupSpinner::SetupSpinner(QWidget* parent) : QWidget(parent), turning_(std::make_unique<Turning>(this)) {
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double SetupSpinner::angle() const { return turning_->angle(); }

void SetupSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turning_->start();
}

// A hidden spinner asks for no frames. The next show takes a new start time, so the ring begins at
// angle 0 again.
void SetupSpinner::hideEvent(QHideEvent* event) {
    turning_->stop();
    QWidget::hideEvent(event);
}

void SetupSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center() + QPointF(0.5, 0.5);
    painter.translate(centre);
    painter.rotate(turning_->angle());
    // The pen straddles the ring's line, so the radius leaves room for half its width: (13.5 −
    // 2.6) / 2 = 5.45, and the outer edge reaches 6.75, half of 13.5.
    const double r = (kSpinner - 2.6) / 2;
    const QRectF ring(-r, -r, 2 * r, 2 * r);
    QPen pen(kitColor(this, TWColorToken::setupSeparator), 2.6, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawEllipse(ring);
    pen.setColor(kitColor(this, TWColorToken::setupText2));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The quarter from 0.75 to 1.0 of the circle, clockwise from the right edge.
    painter.drawArc(ring, 90 * 16, 90 * 16);
}

// ---- lock

SetupLockView::SetupLockView(TWColorToken color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(14, 14);
}

void SetupLockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kitColor(this, color_), 1.2375, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // A margin of 0.25 on each side centres the 13.5 square in the 14 pixel widget.
    painter.drawPath(setupLockPath(QRectF(0.25, 0.25, kSpinner, kSpinner)));
}

// ---- status pill

namespace {
class PillDot : public QWidget {
public:
    PillDot(TWColorToken colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        // Rounded up from 8.3 to 9 pixels so that the dot's edge is not cut off.
        setFixedSize(static_cast<int>(std::ceil(kPillMark)), static_cast<int>(std::ceil(kPillMark)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kitColor(this, colour_));
        painter.drawEllipse(QRectF(0, 0, kPillMark, kPillMark));
    }

private:
    TWColorToken colour_;
};
}  // namespace

SetupStatusPill::SetupStatusPill(const QString& text, Tone tone, LeadMark mark, QWidget* parent)
    : QWidget(parent), tone_(tone) {
    setObjectName("setup.pill");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);  // 12.5 × 6.2, on whole pixels
    row->setSpacing(8);
    // Dot and lock take the tone's colour, while the spinner keeps its own. With no mark the label
    // is the row's only item, so the spacing of 8 does not apply.
    switch (mark) {
        case LeadMark::dot: row->addWidget(new PillDot(toneColour(), this)); break;
        case LeadMark::spinner: row->addWidget(new SetupSpinner(this)); break;
        case LeadMark::lock: row->addWidget(new SetupLockView(toneColour(), this)); break;
        case LeadMark::none: break;
    }
    auto* label = new KitText(text, kitFont(14, W::semibold), toneColour(), this);
    label->setObjectName("setup.pill.text");
    row->addWidget(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only a bad pill has a fill of its own. An ok pill shares the neutral one and differs from a
// standard pill by the colour of its text and mark.
TWColorToken SetupStatusPill::fill() const {
    return tone_ == Tone::bad ? TWColorToken::badFill : TWColorToken::setupWell;
}

TWColorToken SetupStatusPill::toneColour() const {
    switch (tone_) {
        case Tone::ok: return TWColorToken::ok;
        case Tone::bad: return TWColorToken::bad;
        case Tone::standard: break;
    }
    return TWColorToken::setupText1;
}

void SetupStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(QRectF(rect()), 10.4), kitColor(this, fill()));
}

// ---- buttons

SetupButton::SetupButton(Kind kind, const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // The primary button also takes the focus on a click; the other kinds take it by Tab only, so
    // clicking them leaves the focus where it was.
    setFocusPolicy(kind == Kind::primary ? Qt::StrongFocus : Qt::TabFocus);
    setFont(kitFont(14, kind == Kind::link ? W::semibold : W::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (kind == Kind::primary) setFixedHeight(static_cast<int>(std::round(kButtonHeight)));
    QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty function would throw, so a button made without an action simply does
        // nothing when clicked.
        if (action) action();
    });
}

// The widths follow the text and are rounded up so that it is never cut: text 60 wide gives 60 +
// 35.4 = 95.4, so 96 for a primary button, and 60 + 10.4 = 70.4, so 71 for a ghost one. A link has
// no side padding but 4 more in height, which holds its underline.
QSize SetupButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    switch (kind_) {
        case Kind::primary:
            return {static_cast<int>(std::ceil(textWidth + 2 * 17.7)), static_cast<int>(std::round(kButtonHeight))};
        case Kind::ghost:
            return {static_cast<int>(std::ceil(textWidth + 2 * 5.2)), static_cast<int>(std::ceil(metrics.height()))};
        case Kind::link: break;
    }
    return {static_cast<int>(std::ceil(textWidth)), static_cast<int>(std::ceil(metrics.height() + 4))};
}

void SetupButton::keyPressEvent(QKeyEvent* event) {
    // The primary button is the page's default: Return presses it while it is enabled.
    if (kind_ == Kind::primary && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Goes through click(), so the key runs the same action as the mouse. Returning afterwards
        // keeps the base class from handling the key as well.
        if (isEnabled()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SetupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Being disabled outweighs being pressed: 0.45 when disabled, otherwise 0.8 while held down
    // and 1 at rest.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.45);
    painter.setFont(font());
    const QRectF area(rect());
    switch (kind_) {
        case Kind::primary:
            painter.fillPath(roundedPath(area, 7.3), kitColor(this, TWColorToken::accent));
            painter.setPen(kitColor(this, TWColorToken::setupOnAccent));
            painter.drawText(area, Qt::AlignCenter, text());
            break;
        case Kind::ghost:
            painter.setPen(kitColor(this, TWColorToken::setupText2));
            painter.drawText(area, Qt::AlignCenter, text());
            break;
        case Kind::link: {
            const QFontMetricsF metrics(font());
            painter.setPen(kitColor(this, TWColorToken::setupText1));
            painter.drawText(QRectF(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
            // The underline sits 3 below the text but stays within the widget. With a text height
            // of 17 it is drawn at 20 in a link 21 high; squeezed to 18, it moves up to 17.
            const double y = std::min(metrics.height() + 3, area.height() - 1);
            painter.fillRect(QRectF(0, y, metrics.horizontalAdvance(text()), 1), kitColor(this, TWColorToken::setupSeparator));
            break;
        }
    }
}

// The three makers give each kind a fixed object name by which it can be found or styled.
// Ownership follows Qt's rule: the parent, if there is one, deletes the button.
SetupButton* makeSetupPrimaryButton(const QString& title, bool enabled, std::function<void()> action, QWidget* parent) {
    auto* button = new SetupButton(SetupButton::Kind::primary, title, std::move(action), parent);
    button->setObjectName("setup.primary");
    button->setEnabled(enabled);
    return button;
}

SetupButton* makeSetupGhostButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* button = new SetupButton(SetupButton::Kind::ghost, title, std::move(action), parent);
    button->setObjectName("setup.ghost");
    return button;
}

SetupButton* makeSetupLinkButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* button = new SetupButton(SetupButton::Kind::link, title, std::move(action), parent);
    button->setObjectName("setup.link");
    return button;
}

double setupBoardScale(bool tall) { return tall ? 0.737 : 1.3; }

// ---- wide group

SetupWideGroup::SetupWideGroup(int count, double backgroundOpacity, const std::function<QWidget*(int row)>& row,
                               QWidget* parent)
    : QWidget(parent), opacity_(backgroundOpacity) {
    setFixedWidth(448);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto* holder = new QWidget(this);
        auto* inset = new QHBoxLayout(holder);
        inset->setContentsMargins(14, 6, 8, 6);
        // A missing callback or a null result leaves an empty holder. It still takes up its
        // margins and counts as a row, so separators are drawn around it as usual.
        if (QWidget* content = row ? row(i) : nullptr) inset->addWidget(content);
        column->addWidget(holder);
        rows_.push_back(holder);
    }
}

void SetupWideGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = roundedPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
    // The opacity applies to the card's fill and rim only, and at 0 neither is drawn.
    if (opacity_ > 0) {
        QColor fill = kitColor(this, TWColorToken::group);
        fill.setAlphaF(fill.alphaF() * opacity_);
        painter.fillPath(card, fill);
        QColor rim = kitColor(this, TWColorToken::setupSeparator);
        rim.setAlphaF(rim.alphaF() * opacity_);
        painter.strokePath(card, QPen(rim, 0.5));
    }
    // Separators keep their full strength even without a card behind them. They start at the
    // second row, so three rows get two lines, each 448 − 28 = 420 wide.
    for (size_t i = 1; i < rows_.size(); ++i) paintSeparatorLine(painter, this, rows_[i]->y(), 14, 1.0);
}

}  // namespace tarnwick
