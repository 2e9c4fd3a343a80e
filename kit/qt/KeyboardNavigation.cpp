#include "kit/qt/KeyboardNavigation.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include "kit/qt/FocusRing.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/LayoutOrder.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {
namespace {

constexpr char kPart[] = "tarnwick.tabPart";
constexpr char kScrollsByKeys[] = "tarnwick.scrollsByKeys";

// Home and End of an area that scrolls by keys (Qt's scroll area has the
// arrows and the page keys itself).
class ScrollEnds : public QObject {
public:
    explicit ScrollEnds(QAbstractScrollArea* area) : QObject(area), area_(area) { area->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != area_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if (key->key() != Qt::Key_Home && key->key() != Qt::Key_End) return false;
        area_->verticalScrollBar()->triggerAction(key->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                             : QAbstractSlider::SliderToMaximum);
        return true;
    }

private:
    QAbstractScrollArea* area_;
};

// The windows whose keys the kit answers: the app's windows, dialogs and the
// kit's own popups (the panel), not Qt's menus and lists that open as popups.
bool answersKeysOf(const QWidget* window) {
    switch (window->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Drawer:
        case Qt::Tool: return true;
        case Qt::Popup: return dynamic_cast<const MotionWindow*>(window) != nullptr;
        default: return false;
    }
}

bool isStop(const QWidget* widget) {
    const bool byTab = (widget->focusPolicy() & Qt::TabFocus) || isChoiceOrTab(widget);
    return byTab && !widget->focusProxy() && (!qobject_cast<const QScrollArea*>(widget) || scrollsByKeys(widget));
}

// A text the person types into keeps its Tab.
bool typesTab(const QWidget* focus) {
    if (auto* edit = qobject_cast<const QTextEdit*>(focus)) return !edit->isReadOnly() && !edit->tabChangesFocus();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(focus)) return !edit->isReadOnly() && !edit->tabChangesFocus();
    return false;
}

void collectStops(QWidget* container, const QWidget* window, std::vector<TabStop>& out) {
    for (QWidget* child : childrenInSeenOrder(container)) {
        if (!child->isVisibleTo(window) || !child->isEnabled()) continue;
        if (isStop(child)) {
            if (auto* choices = dynamic_cast<SpokenChoices*>(child)) {
                for (int i = 0; i < static_cast<int>(choices->spokenChoices().size()); ++i) out.push_back({child, i});
            } else {
                out.push_back({child, -1});
            }
        }
        collectStops(child, window, out);
    }
}

bool hasDefaultButton(const QWidget* window) {
    for (const QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible() && button->isEnabled()) return true;
    return false;
}

bool isModifier(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock: return true;
        default: return false;
    }
}

QWidget* focusedWidget() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget();
    return QApplication::focusWidget();
}

// The words a control shows or is read by, which tell it from its neighbours.
QString wordsOf(QWidget* widget) {
    if (auto* words = dynamic_cast<SpokenText*>(widget)) return words->spokenText();
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    return {};
}

// How long a page built afresh has to show the control that stands for the one that lost the focus.
constexpr auto kTakeBackWithin = std::chrono::seconds(2);

// Whether `object` is the widget that has the focus, or a widget it sits in.
bool holdsFocus(const QObject* object) {
    if (!object->isWidgetType()) return false;
    const QWidget* focus = focusedWidget();
    const auto* widget = static_cast<const QWidget*>(object);
    return focus && (widget == focus || widget->isAncestorOf(focus));
}

}  // namespace

std::vector<TabStop> tabStops(QWidget* window) {
    std::vector<TabStop> stops;
    if (window) collectStops(window, window, stops);
    return stops;
}

int focusedPart(const QWidget* widget) {
    const QVariant part = widget ? widget->property(kPart) : QVariant();
    return part.isValid() ? part.toInt() : -1;
}

void scrollByKeys(QAbstractScrollArea* area) {
    if (!area || scrollsByKeys(area)) return;
    area->setProperty(kScrollsByKeys, true);
    area->setFocusPolicy(Qt::StrongFocus);
    new ScrollEnds(area);
}

bool scrollsByKeys(const QWidget* widget) { return widget && widget->property(kScrollsByKeys).toBool(); }

KeyboardNavigation::KeyboardNavigation(QObject* parent) : QObject(parent) {
    Q_ASSERT(QCoreApplication::instance());  // made after the application
    QCoreApplication::instance()->installEventFilter(this);
}

KeyboardNavigation::~KeyboardNavigation() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    delete ring_.data();
}

const FocusRing* KeyboardNavigation::ring() const { return ring_ && ring_->target() && ring_->isVisible() ? ring_.data() : nullptr; }

bool KeyboardNavigation::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            lost_.reset();  // the person goes on from where the focus is now
            return keyPressed(watched, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            lost_.reset();
            if (keys_) {
                keys_ = false;
                ringLater();
            }
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: ringLater(); break;
        case QEvent::ParentChange:
        case QEvent::Hide:
            // The ring lets go of a control that hides or moves; once things have
            // settled it goes round the focus wherever that is then.
            if (keys_ && holdsFocus(watched)) {
                noteLostFocus();
                ringLater();
            }
            break;
        case QEvent::Show:
            if (lost_ && watched->isWidgetType() && takeBackFocus(static_cast<QWidget*>(watched))) break;
            if (keys_ && holdsFocus(watched)) ringLater();
            break;
        default: break;
    }
    return false;
}

bool KeyboardNavigation::keyPressed(QObject* receiver, QKeyEvent* key) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || isModifier(key->key())) return false;
    QWidget* window = widget->window();
    QWidget* focus = window->focusWidget();
    // The first to hear the key: on its way up to the parents it is the same key.
    if (widget != (focus ? focus : window) || !answersKeysOf(window)) return false;
    if (!keys_) {
        keys_ = true;
        ringLater();
    }
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    const bool tab = key->key() == Qt::Key_Tab && (held == Qt::NoModifier || held == Qt::ShiftModifier);
    const bool backtab = key->key() == Qt::Key_Backtab && (held & ~Qt::ShiftModifier) == Qt::NoModifier;
    if (tab || backtab) {
        if (focus && typesTab(focus)) return false;
        moveFocus(window, backtab || held == Qt::ShiftModifier);
        return true;
    }
    // Return is a dialog's default button's, wherever the focus is; Space is the focused control's.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool press = key->key() == Qt::Key_Space || (enter && !hasDefaultButton(window));
    if (press && held == Qt::NoModifier && focus && !key->isAutoRepeat()) return pressFocused(focus);
    return false;
}

void KeyboardNavigation::moveFocus(QWidget* window, bool back) {
    const std::vector<TabStop> stops = tabStops(window);
    if (stops.empty()) return;
    QWidget* focus = window->focusWidget();
    const int count = static_cast<int>(stops.size());
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (stops[i].widget == focus && (stops[i].part < 0 || stops[i].part == focusedPart(focus))) at = i;
    int next = back ? count - 1 : 0;
    if (at >= 0) {
        next = (at + (back ? count - 1 : 1)) % count;
    } else if (focus) {
        // From a part of the window that is no stop (a scroll area): into what it holds.
        for (int i = 0; i < count; ++i)
            if (focus->isAncestorOf(stops[i].widget)) {
                next = i;
                if (!back) break;
            }
    }
    const TabStop& to = stops[next];
    to.widget->setProperty(kPart, to.part >= 0 ? QVariant(to.part) : QVariant());
    if (to.widget != focus) {
        to.widget->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    } else {
        to.widget->update();
        ringLater();
    }
    if (to.part >= 0 && QAccessible::isActive()) {
        QAccessibleEvent event(to.widget, QAccessible::Focus);
        event.setChild(to.part);
        QAccessible::updateAccessibility(&event);
    }
    for (QWidget* up = to.widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(to.widget))
            area->ensureWidgetVisible(to.widget, FocusRing::kMargin * 2, FocusRing::kMargin * 2);
}

bool KeyboardNavigation::pressFocused(QWidget* focus) {
    if (!focus->isEnabled()) return false;
    if (auto* choices = dynamic_cast<SpokenChoices*>(focus)) {
        const int part = focusedPart(focus);
        if (part < 0) return false;
        choices->spokenChoose(part);
        return true;
    }
    auto* words = dynamic_cast<SpokenText*>(focus);
    if (!words || words->spokenKind() != SpokenText::Kind::button) return false;
    words->spokenPress();
    return true;
}

// Once the focus has settled (a window that opens takes it in steps).
void KeyboardNavigation::ringLater() {
    if (ringPending_) return;
    ringPending_ = true;
    QTimer::singleShot(0, this, [this] { ringFocus(); });
}

void KeyboardNavigation::noteLostFocus() {
    QWidget* focus = focusedWidget();
    if (!focus || focus->isWindow() || (lost_ && lost_->widget == focus)) return;
    QWidget* window = focus->window();
    lost_ = LostFocus{focus, window, &typeid(*focus), focus->objectName(), wordsOf(focus),
                      focus->mapTo(window, focus->rect().center()), focusedPart(focus), std::chrono::steady_clock::now()};
}

bool KeyboardNavigation::takeBackFocus(QWidget* widget) {
    if (!lost_ || std::chrono::steady_clock::now() - lost_->when > kTakeBackWithin || !lost_->window) {
        lost_.reset();
        return false;
    }
    const LostFocus& lost = *lost_;
    // Still there with the focus: nothing was lost. Wherever else Qt put the
    // focus meanwhile, the person did not choose it.
    if (lost.widget && lost.widget->isVisible() && lost.widget->hasFocus()) return false;
    if (widget == lost.widget || widget->window() != lost.window || !widget->isVisible() || !widget->isEnabled() ||
        !isStop(widget) || typeid(*widget) != *lost.type || widget->objectName() != lost.name || wordsOf(widget) != lost.words)
        return false;
    // Nameless look-alikes (a row of switches) count only where the control stood.
    const QPoint at = widget->mapTo(lost.window, widget->rect().center());
    if (lost.name.isEmpty() && lost.words.isEmpty() && (at - lost.at).manhattanLength() > 24) return false;
    const int part = lost.part;
    lost_.reset();
    widget->setProperty(kPart, part >= 0 ? QVariant(part) : QVariant());
    widget->setFocus(Qt::OtherFocusReason);
    ringLater();
    return true;
}

void KeyboardNavigation::ringFocus() {
    ringPending_ = false;
    // A page built afresh whose controls showed before the old ones went.
    if (lost_ && lost_->window)
        for (const TabStop& stop : tabStops(lost_->window))
            if (takeBackFocus(stop.widget)) break;
    QWidget* focus = focusedWidget();
    // A link marks its own focus, drawn behind its words: a second ring
    // around it would say the same twice.
    const bool rings = keys_ && focus && focus->isVisible() && !focus->isWindow() && answersKeysOf(focus->window()) &&
                       isStop(focus) && !dynamic_cast<KitLink*>(focus);
    if (!rings) {
        if (ring_) ring_->stop();
        return;
    }
    if (!ring_) ring_ = new FocusRing;
    QRect part;
    if (auto* choices = dynamic_cast<SpokenChoices*>(focus); choices && focusedPart(focus) >= 0)
        part = choices->spokenChoiceRect(focusedPart(focus));
    else if (scrollsByKeys(focus))  // inside its edge, which the window's may cut off
        part = focus->rect().adjusted(FocusRing::kMargin, FocusRing::kMargin, -FocusRing::kMargin, -FocusRing::kMargin);
    ring_->follow(focus, part);
}

}  // namespace tarnwick
