/*
 * Implements the radio button, choice row and speed slider whose shown values belong to the page.
 * A click or drag only calls the current action or setter; the page answers later through refresh,
 * setSelected or bind. Those three change the widget with its signals blocked, so an update from
 * the page does not come back as a user's choice.
 */
#include "ui/home/qt/HomeKeyboardShare.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

#include "kit/qt/FocusRing.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

KeyboardRadio::KeyboardRadio(const QString& title, bool selected, std::function<void()> action, QWidget* parent)
    : QRadioButton(parent) {
    setObjectName(kIdentifier);
    setAutoExclusive(false);  // the page decides which choice is on
    markChoice(this);  // a radio button whose reader's press chooses as a click does
    setFocusRingShape(this, FocusRingShape::capsule);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
    refresh(title, selected, std::move(action));
}

// Stores the page's answer in selected_ as well as on the button, because choose needs it to undo
// a click.
void KeyboardRadio::refresh(const QString& title, bool selected, std::function<void()> action) {
    action_ = std::move(action);
    setAccessibleName(title);
    selected_ = selected;
    const QSignalBlocker quiet(this);
    setChecked(selected);
}

// Qt has already toggled the button when clicked arrives. With selected_ false, a click checks it,
// this puts it back to unchecked, and only a later refresh with true fills the circle.
void KeyboardRadio::choose() {
    {
        const QSignalBlocker quiet(this);
        setChecked(selected_);  // the click's own toggle waits for the page
    }
    // Runs a copy, since the action may lead to refresh, which replaces action_ while it is still
    // running.
    if (auto action = action_) action();
}

KeyboardShareRow::KeyboardShareRow(const QString& title, std::optional<QString> note, bool selected, bool first,
                                   std::function<void()> choose, QWidget* parent)
    : TarnPageRow(first, parent), title_(title), choose_(std::move(choose)) {
    setObjectName("home.keyboard.share");
    // Uses the member, because the parameter was already moved from in the initialiser list.
    radio_ = new KeyboardRadio(title, selected, choose_);
    add(radio_);
    auto* label = new PageLabel(title, std::move(note));
    label->setAccessibleName(QString());  // the radio button carries the title
    add(label, 1);
}

void KeyboardShareRow::setSelected(bool selected) { radio_->refresh(title_, selected, choose_); }

// Accepting the press makes Qt send the matching release to this row.
void KeyboardShareRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) event->accept();
}

void KeyboardShareRow::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row cancels the choice, as it does on a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    event->accept();
    if (auto choose = choose_) choose();
}

KeyboardMouseSlider::KeyboardMouseSlider(KeyboardSliderBinding value, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, kSteps);
    setTracking(true);  // continuous: every value while dragged
    setTickPosition(QSlider::NoTicks);
    connect(this, &QSlider::valueChanged, this, [this](int steps) { change(steps); });
    // Range and connection are ready by now, and bind blocks signals, so the first value is not
    // written back.
    bind(std::move(value));
}

void KeyboardMouseSlider::bind(KeyboardSliderBinding value) {
    value_ = std::move(value);
    const double v = value_.get ? value_.get() : 0;
    const QSignalBlocker quiet(this);
    // NaN is replaced first because clamp would let it through to lround. A value of 0.25 becomes
    // step 250, and 1.4 is held at step 1000.
    setValue(int(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * kSteps)));
}

// Turns steps back into a position, so 250 gives 0.25. The setter is copied before the call
// because it may lead to bind, which replaces value_.
void KeyboardMouseSlider::change(int steps) {
    if (!isEnabled()) return;
    if (auto set = value_.set) set(double(steps) / kSteps);
}

void KeyboardMouseSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    // The one tick mark, under the middle of the groove.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The distance the handle's centre can travel. With a groove 180 wide starting at 0 and a
    // handle 20 wide, the span is 160 and x is 10 + 80 = 90, where the handle's centre sits at
    // half.
    const int span = groove.width() - handle.width();
    const double x = groove.left() + handle.width() / 2.0 + span / 2.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tick = palette().color(QPalette::WindowText);
    tick.setAlphaF(0.45);
    painter.setPen(QPen(tick, 1));
    painter.drawLine(QPointF(x, height() - 4), QPointF(x, height() - 1));
}

}  // namespace tarnwick
