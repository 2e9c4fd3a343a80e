/*
 * Draws a glyph disc whose look is computed from the time since its last change, and joins it with
 * a caption into a toggle for mouse and keyboard. Input on the toggle ends in press, which just
 * runs the stored action; the disc moves when the owner calls set with another state. Disc and
 * caption let mouse events through, so clicks on them reach the toggle.
 */
#include "ui/panel/qt/PanelRoundToggle.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QTextLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/panel/qt/PanelAccessibility.hpp"

namespace tarnwick {

PanelDisc::PanelDisc(TarnGlyph glyph, double iconSize, PanelDiscPlan plan, bool isOn, QWidget* parent)
    : QWidget(parent), glyph_(glyph), iconSize_(iconSize), plan_(plan), isOn_(isOn), driver_(this, [this](double now) {
          update();
          // The duration depends on the plan, the direction and the mode noted at the change, so
          // the callback and pose work from the same values.
          return now - changedAt_ < panelDiscMilliseconds(plan_, isOn_, changeMode_);
      }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelDisc::setGlyph(TarnGlyph glyph) {
    if (glyph_ == glyph) return;
    glyph_ = glyph;
    update();
}

void PanelDisc::setOn(bool on, bool animate) {
    // An equal state returns before changedAt_ is touched, so handing in the same state during a
    // change does not restart it.
    if (isOn_ == on) return;
    isOn_ = on;
    if (!animate) {
        // A start far in the past makes pose see a change that ended long ago.
        changedAt_ = -1e12;
        changeMode_ = TWKitMotionMode::still;
        update();
        return;
    }
    // The mode is taken once per change; a window that switches modes midway does not alter the
    // change already playing.
    changeMode_ = MotionWindow::contextOf(this).mode();
    const double now = driver_.now();
    changedAt_ = std::isfinite(now) ? now : -1e12;
    driver_.run();
    update();
}

void PanelDisc::setStillFrame(std::optional<PanelDiscFrame> frame) {
    still_ = frame;
    update();
}

PanelDiscPose PanelDisc::pose() const {
    // The fixed moment holds only while its glyph is the disc's own; after setGlyph to another
    // one, the pose comes from the clock again.
    if (still_ && still_->glyph == glyph_) return panelDiscStillPose(plan_, isOn_, still_->milliseconds);
    return panelDiscPose(plan_, isOn_, changeMode_, driver_.now() - changedAt_);
}

void PanelDisc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const PanelDiscPose pose = this->pose();
    p.setPen(Qt::NoPen);
    p.setBrush(kitColor(this, TWColorToken::tile));
    p.drawEllipse(box);
    if (pose.scale > 0 && pose.opacity > 0) {
        p.save();
        p.setOpacity(pose.opacity);
        p.setBrush(kitColor(this, TWColorToken::accent));
        const QPointF c = box.center();
        // Sized about the centre: on a 34 point disc a scale of 0.5 gives a 17 point accent disc
        // in the middle.
        const double w = box.width() * pose.scale, h = box.height() * pose.scale;
        p.drawEllipse(QRectF(c.x() - w / 2, c.y() - h / 2, w, h));
        p.restore();
    }
    const QRectF icon(box.center().x() - iconSize_ / 2, box.center().y() - iconSize_ / 2, iconSize_, iconSize_);
    // A glyphOn between 0 and 1 paints the glyph twice: 0.25 gives text1 at 0.75 and then onAccent
    // at 0.25. At either end one pass is enough.
    if (pose.glyphOn < 1) {
        p.setOpacity(1 - pose.glyphOn);
        paintIcon(p, IconSource{glyph_}, icon, kitColor(this, TWColorToken::text1));
    }
    if (pose.glyphOn > 0) {
        p.setOpacity(pose.glyphOn);
        paintIcon(p, IconSource{glyph_}, icon, kitColor(this, TWColorToken::onAccent));
    }
}

namespace {

// One line of a caption in its font, the CJK face it falls back to included.
double captionLineHeight(const QFont& font) {
    // The probe mixes Latin letters with a Chinese character, so the laid-out line also measures
    // the fallback face. The width set below is large enough that it does not wrap.
    QTextLayout layout(QStringLiteral("Mg\u56FD"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return std::max<double>(QFontMetricsF(font).lineSpacing(), line.height());
}

}  // namespace

// The action is moved into action_ first, so the closing call to set passes action_ and not the
// emptied parameter. That call must stay last, because it uses the disc and the caption.
PanelRoundToggle::PanelRoundToggle(TarnGlyph glyph, const QString& label, const QString& fullName, bool isOn,
                                   std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
    installPanelAccessibility();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    disc_ = new PanelDisc(glyph, 17, kPanelToggleDiscPlan, isOn);
    disc_->setFixedSize(34, 34);
    column->addWidget(disc_, 0, Qt::AlignHCenter);
    caption_ = new QLabel;
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption_->setWordWrap(true);
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QFont font = kitFont(10.5);
    caption_->setFont(font);
    // Room for two lines: a caption never grows sideways. A line is as tall
    // as the face a Chinese caption falls back to, where that one is taller.
    caption_->setFixedHeight(static_cast<int>(std::ceil(captionLineHeight(font) * 2)) + 1);
    column->addWidget(caption_);
    // The stretch takes surplus height, keeping disc and caption at the top.
    column->addStretch(1);
    set(glyph, label, fullName, isOn, action_, false);
}

void PanelRoundToggle::set(TarnGlyph glyph, const QString& label, const QString& fullName, bool isOn,
                           std::function<void()> action, bool animate) {
    disc_->setGlyph(glyph);
    disc_->setOn(isOn, animate);
    caption_->setText(label);
    QPalette palette = caption_->palette();
    // The disc looks its colours up at each paint; the caption keeps the one resolved here until
    // set runs again.
    palette.setColor(QPalette::WindowText, kitColor(this, TWColorToken::text1));
    caption_->setPalette(palette);
    setAccessibleName(fullName);
    setToolTip(QString());
    action_ = std::move(action);
}

bool PanelRoundToggle::isOn() const { return disc_->isOn(); }

void PanelRoundToggle::press() {
    if (action_) action_();
}

// QWidget ignores a press by default and it would pass to the parent; accepting it brings the
// matching release here.
void PanelRoundToggle::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PanelRoundToggle::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release, and only inside the toggle, lets the user cancel by dragging off first.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press();
}

void PanelRoundToggle::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tarnwick
