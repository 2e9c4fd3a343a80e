/*
 * Builds the panel's pressable rows and the label helpers they share. PanelClickRow turns a left
 * click into its action and recolours its texts under the pointer; panelMenuRow fills one with a
 * title and an optional shortcut. PanelDeviceRow derives from it but lays out a disc, two text
 * lines and a spinner and paints its own card. Its show() may be called again and again, and what
 * it showed last decides what moves.
 */
#include "ui/panel/qt/PanelDeviceRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "DisplayShared/ShownText.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/ElidedLabel.hpp"
#include "kit/qt/FocusRing.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "ui/panel/PanelCards.hpp"
#include "ui/panel/PanelReveal.hpp"
#include "ui/panel/qt/PanelDot.hpp"
#include "ui/panel/qt/PanelRoundToggle.hpp"

namespace tarnwick {

QLabel* panelLabel(const QString& text, double points, KitFonts::Weight weight, bool wraps) {
    auto* label = new QLabel(text);
    // QLabel would otherwise guess the format, and a text that looks like markup would lose its
    // tags instead of being shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setFont(kitFont(points, weight));
    return label;
}

void setPanelTextColor(QLabel* label, const QColor& color) {
    // Changes one role in a copy of the label's palette, so its other colours stay.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

bool isPanelDark(const QWidget* widget) { return isDarkAppearance(MotionWindow::contextOf(widget).appearance); }

PanelClickRow::PanelClickRow(std::function<void()> action, QWidget* parent) : QWidget(parent), action_(std::move(action)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QString PanelClickRow::spokenShortcut() const { return shortcut_ ? shortcut_->text() : QString(); }

void PanelClickRow::click() {
    if (action_) action_();
}

void PanelClickRow::setMenuTexts(QLabel* title, QLabel* shortcut) {
    title_ = title;
    shortcut_ = shortcut;
    recolour();
}

// Qt keeps sending the mouse to the pressed widget, so a release can land outside; dragging off
// the row before letting go cancels the click.
void PanelClickRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

// A row without menu texts has nothing to recolour, so update() is what makes its hover fill
// appear or go.
void PanelClickRow::enterEvent(QEnterEvent*) {
    recolour();
    update();
}

void PanelClickRow::leaveEvent(QEvent*) {
    recolour();
    update();
}

// panelMenuRow colours the texts before the row has a parent; showing looks the colours up again
// for the place it has by then.
void PanelClickRow::showEvent(QShowEvent*) { recolour(); }

void PanelClickRow::paintEvent(QPaintEvent*) {
    // title_ is set through setMenuTexts alone, so a row that never had it paints no accent fill.
    if (!title_ || !underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kitColor(this, TWColorToken::accent));
    p.drawRoundedRect(QRectF(rect()), 5, 5);
}

void PanelClickRow::recolour() {
    const bool hover = underMouse();
    if (title_) setPanelTextColor(title_, kitColor(this, hover ? TWColorToken::onAccent : TWColorToken::text1));
    if (shortcut_) {
        QColor keys = kitColor(this, hover ? TWColorToken::onAccent : TWColorToken::text3);
        // Scales the colour's own opacity instead of replacing it: 1.0 becomes 0.7, and 0.5
        // becomes 0.35.
        if (hover) keys.setAlphaF(keys.alphaF() * 0.7);
        setPanelTextColor(shortcut_, keys);
    }
}

PanelClickRow* panelMenuRow(const std::string& title, const QString& shortcut, std::function<void()> action,
                            const QString& name) {
    // The row is made without a parent, so the caller has to put it in a layout or own it.
    auto* row = new PanelClickRow(std::move(action));
    row->setObjectName(name);
    setFocusRingRadius(row, 5);  // the ring follows the row's corners
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 3, 8, 3);
    auto* text = panelLabel(qs(title), 13, KitFonts::Weight::regular);
    line->addWidget(text, 1);
    row->setAccessibleName(qs(title));  // read once, as the row's button
    QLabel* keys = nullptr;
    if (!shortcut.isEmpty()) {
        keys = panelLabel(shortcut, 13, KitFonts::Weight::regular, false);
        line->addWidget(keys);
        row->setAccessibleDescription(shortcut);  // said after the title, as the words it paints beside it
    }
    // Comes last because it colours both labels at once; keys is still null when there is no
    // shortcut, and recolour() skips it.
    row->setMenuTexts(text, keys);
    return row;
}

// The base gets an empty action, and click() does nothing for as long as it stays empty.
PanelDeviceRow::PanelDeviceRow() : PanelClickRow(nullptr) {
    setFocusRingRadius(this, 10);  // the ring follows the row's corners
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(10);
    disc_ = new PanelDisc(TarnGlyph::display, 16, kPanelRowDiscPlan, false);
    disc_->setFixedSize(28, 28);
    line->addWidget(disc_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new ElidedLabel(kitFont(13, KitFonts::Weight::semibold));
    name_->setObjectName("panel.row.name");
    // The status line swaps in with the kit's text motion, in red for a problem.
    line_ = new TextSwapView({}, kitFont(11), TWColorToken::text2);
    line_->setObjectName("panel.row.line");
    texts->addWidget(name_);
    texts->addWidget(line_);
    line->addLayout(texts, 1);
    spinner_ = new PanelSpinner;
    spinner_->setObjectName("panel.row.spinner");
    line->addWidget(spinner_, 0, Qt::AlignVCenter);
}

// Every part is set from the arguments on each call, so nothing of an earlier session lingers. The
// first call sets the state without motion, and later calls animate from what is on screen.
void PanelDeviceRow::show(const PanelSession& session, PanelRowPhase phase, const PanelCopy& copy, bool plain) {
    phase_ = phase;
    name_->setWholeText(qs(session.name));
    setPanelTextColor(name_, kitColor(this, TWColorToken::text1));
    // Compared with the line's present text, so this has to run before that text is replaced
    // below; a repeated status logs nothing.
    const std::string status = panelRowStatusLine(session, phase, copy);
    // What the row says under the iMac's name, as the person reads it, each time it changes.
    if (qs(status) != line_->text()) {
        static const Log log("panel");
        log.info("[panel] the row reads {}", status);
    }
    const KitColorRef lineColour = phase == PanelRowPhase::problem ? TWColorToken::bad : TWColorToken::text2;
    if (shown_) line_->setText(qs(status), lineColour);
    else line_->setTextAtOnce(qs(status), lineColour);
    // The disc and the hint both start from busy but can part: a live session whose iMac is asking
    // has its disc off, yet its hint still says disconnect.
    const bool busy = phase == PanelRowPhase::connecting || phase == PanelRowPhase::live;
    disc_->setOn(!plain && busy && !session.iMacAsking, shown_);
    // Into or out of connecting the row's content moves: the spinner fades in or out.
    const bool connecting = phase == PanelRowPhase::connecting;
    spinner_->setPresent(connecting, shown_ ? panelRowAnimation(connecting, MotionWindow::contextOf(this).streamedWindow)
                                            : std::nullopt);
    // Set after the line, the disc and the spinner have read it, or the first call would animate
    // too.
    shown_ = true;
    setAccessibleName(qs(isolatedForShowing(session.name) + ", " + status));
    // What a press does, said as the row's hint; a leaving row's press does
    // nothing until it has folded away, so it has no hint meanwhile.
    const bool presses = phase != PanelRowPhase::leaving;
    setAccessibleDescription(presses ? qs(busy ? copy.disconnect : copy.connect) : QString());
    setToolTip({});
}

void PanelDeviceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 0.5 wide outline is centred on its path, so a quarter point of inset keeps it inside the
    // widget: on a 200 wide row the path runs from 0.25 to 199.75 and the stroke from 0 to 200.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(kitColor(this, TWColorToken::group));
    p.drawRoundedRect(box, 10, 10);
    QColor label = kitColor(this, TWColorToken::text1);
    if (underMouse()) {
        label.setAlphaF(0.04);
        p.setBrush(label);
        p.drawRoundedRect(box, 10, 10);
    }
    // Replaces the 0.04 of the hover wash, so the outline looks the same with or without the
    // pointer; it is drawn last to lie over both fills.
    label.setAlphaF(isPanelDark(this) ? 0.08 : 0.09);
    p.setPen(QPen(label, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 10, 10);
}

}  // namespace tarnwick
