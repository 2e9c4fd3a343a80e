#include "kit/qt/KitAccessible.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QWindow>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <mutex>

#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/LayoutOrder.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PaintedPartFace.hpp"

namespace tarnwick {
namespace {

constexpr char kRowTitleTag[] = "tarnwick.rowTitle";
constexpr char kUnread[] = "tarnwick.unread";
constexpr char kMark[] = "tarnwick.readAs";

// What a marked widget is read as.
enum class Mark { choice = 1, choiceGroup, tab, tabList };

// Rides on a row as its child and points at the row's title.
class RowTitleTag : public QObject {
public:
    RowTitleTag(QWidget* row, QWidget* title) : QObject(row), title(title) { setObjectName(kRowTitleTag); }
    QPointer<QWidget> title;
};

QAccessible::Role spokenRole(SpokenText::Kind kind) {
    switch (kind) {
        case SpokenText::Kind::button: return QAccessible::Button;
        case SpokenText::Kind::link: return QAccessible::Link;
        case SpokenText::Kind::text: break;
    }
    return QAccessible::StaticText;
}

// A painted text: a static text named by its whole words (or a push button, or a link).
class SpokenTextFace : public QAccessibleWidget {
public:
    SpokenTextFace(QWidget* widget, SpokenText* words)
        : QAccessibleWidget(widget, spokenRole(words->spokenKind())), words_(words) {}

    int childCount() const override { return words_->spokenAsOne() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return words_->spokenAsOne() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return words_->spokenAsOne() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return words_->spokenText();
        const QString other = QAccessibleWidget::text(t);
        // An elided text's tooltip is its whole text: said once, as its name.
        if (t == QAccessible::Description && other == words_->spokenText()) return {};
        return other;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto selected = words_->spokenSelected()) {
            s.selectable = true;
            s.selected = *selected;
        }
        if (const auto expanded = words_->spokenExpanded()) {
            s.expandable = true;
            s.expanded = *expanded;
            s.collapsed = !*expanded;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && pressable()) words_->spokenPress();
        else QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const QString keys = words_->spokenShortcut();
        if (action == pressAction() && !keys.isEmpty()) return {keys};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    bool pressable() const {
        return (role() == QAccessible::Button || role() == QAccessible::Link) && widget()->isEnabled();
    }

    SpokenText* words_;
};

// A drawing without words: no name, no children, and not showing, so that a
// screen reader passes over it (AT-SPI has no other mark for a decoration).
class UnreadFace : public QAccessibleWidget {
public:
    explicit UnreadFace(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
};

// The title of the row around `control` as a screen reader reads it.
QString rowTitleWords(const QWidget* control) {
    QWidget* title = rowTitleOf(control);
    QAccessibleInterface* face = title ? QAccessible::queryAccessibleInterface(title) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// A control's relations, and the title of its row as its label.
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> withRowTitle(
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related, const QWidget* control,
    QAccessible::Relation match) {
    if (match & QAccessible::Label)
        if (QWidget* title = rowTitleOf(control))
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(title))
                related.append({face, QAccessible::Label});
    return related;
}

// A menu (a combo box that is not editable). On Linux a menu's name is the
// choice it shows, as Qt has it; the title of the row it sits in labels it,
// so a screen reader says "Resolution, 2560 × 1440".
class RowMenuFace : public QAccessibleWidget {
public:
    explicit RowMenuFace(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        return s;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return withRowTitle(QAccessibleWidget::relations(match), box(), match);
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (box()->view() && box()->view()->isVisible()) box()->hidePopup();
        else box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// One choice of a painted row of choices. Lives as long as the row's interface.
class ChoiceFace : public PaintedPartFace, public QAccessibleActionInterface {
public:
    ChoiceFace(QWidget* row, SpokenChoices* choices, int index) : PaintedPartFace(row), choices_(choices), index_(index) {}
    bool isValid() const override { return owner() && index_ < static_cast<int>(choices_->spokenChoices().size()); }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? choices_->spokenChoices().at(index_) : QString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect area = choices_->spokenChoiceRect(index_);
        return QRect(owner()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.checkable = true;
        s.checked = isValid() && choices_->spokenChosen() == index_;
        s.disabled = owner() && !owner()->isEnabled();
        s.invisible = !owner() || !owner()->isVisible();
        s.focusable = owner() && owner()->focusPolicy() != Qt::NoFocus;
        s.focused = owner() && owner()->hasFocus() && focusedPart(owner()) == index_;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid() && owner()->isEnabled()) choices_->spokenChoose(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SpokenChoices* choices_;
    int index_;
};

class ChoicesFace : public QAccessibleWidget {
public:
    ChoicesFace(QWidget* row, SpokenChoices* choices)
        : QAccessibleWidget(row, QAccessible::Grouping), choices_(choices) {}
    int childCount() const override { return static_cast<int>(choices_->spokenChoices().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index >= childCount()) return nullptr;
        return faces_.at(index, [&] { return new ChoiceFace(widget(), choices_, index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return faces_.indexOf(child); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    SpokenChoices* choices_;
    mutable PaintedPartFaces faces_;
};


// The kit's switch: a check box named by its accessible name, else by its
// row's title, checked while on; the reader's toggle turns it as a click does.
class SwitchFace : public QAccessibleWidget {
public:
    explicit SwitchFace(SpringSwitch* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox) {}
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? rowTitleWords(widget()) : own;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return withRowTitle(QAccessibleWidget::relations(match), widget(), match);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = toggle()->isOn();
        return s;
    }
    QStringList actionNames() const override {
        return toggle()->isEnabled() ? QStringList{toggleAction(), pressAction()} : QStringList{};
    }
    void doAction(const QString& action) override {
        if ((action == toggleAction() || action == pressAction()) && toggle()->isEnabled()) toggle()->toggle();
    }

private:
    SpringSwitch* toggle() const { return static_cast<SpringSwitch*>(widget()); }
};

// The face of a marked widget (a group of choices, a row of tabs).
class MarkedFace : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
};

// A button that is one choice of a group, or one tab of a row of tabs: its
// one action is the click, so that the app acts on the reader's press as on
// a click (a checkable button's own toggle only checks it).
class ChosenButtonFace : public MarkedFace {
public:
    ChosenButtonFace(QAbstractButton* button, QAccessible::Role role) : MarkedFace(button, role) {}
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) return QString(button()->text()).remove(QLatin1Char('&'));
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = button()->isEnabled();  // Tab reaches every choice, the unchecked ones too
        if (role() == QAccessible::PageTab) {
            s.selectable = true;
            s.selected = button()->isChecked();
        } else {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && button()->isEnabled()) button()->click();
        else QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The application: its windows as Qt lists them, then the kit's windows that
// are open as popups (which Qt leaves out, as it does menus) and the windows
// of ours that another program holds in its own, as a tray holds the tray
// icon's (Qt leaves embedded windows out).
class KitApplicationFace : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + static_cast<int>(leftOut().size()); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const auto open = leftOut();
        return index - windows < open.size() ? QAccessible::queryAccessibleInterface(open.at(index - windows)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int own = QAccessibleApplication::indexOfChild(child);
        if (own >= 0 || !child) return own;
        const auto at = leftOut().indexOf(qobject_cast<QWidget*>(child->object()));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(at);
    }

private:
    static QWidgetList leftOut() {
        QWidgetList open;
        const QWindowList listed = QGuiApplication::topLevelWindows();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            const bool kitPopup = window->windowType() == Qt::Popup && dynamic_cast<MotionWindow*>(window);
            const bool embedded = window->windowType() == Qt::Window && window->windowHandle() &&
                                  !listed.contains(window->windowHandle());
            if (kitPopup || embedded) open.append(window);
        }
        return open;
    }
};

QAccessibleInterface* kitFace(const QString&, QObject* object) {
    if (object && object == QCoreApplication::instance() && qobject_cast<QApplication*>(object))
        return new KitApplicationFace;
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(kUnread).toBool()) return new UnreadFace(widget);
    if (const int mark = widget->property(kMark).toInt()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        switch (static_cast<Mark>(mark)) {
            case Mark::choice: return button ? new ChosenButtonFace(button, QAccessible::RadioButton) : nullptr;
            case Mark::tab: return button ? new ChosenButtonFace(button, QAccessible::PageTab) : nullptr;
            case Mark::choiceGroup: return new MarkedFace(widget, QAccessible::Grouping);
            case Mark::tabList: return new MarkedFace(widget, QAccessible::PageTabList);
        }
    }
    if (auto* words = dynamic_cast<SpokenText*>(widget)) return new SpokenTextFace(widget, words);
    if (auto* choices = dynamic_cast<SpokenChoices*>(widget)) return new ChoicesFace(widget, choices);
    if (auto* toggle = dynamic_cast<SpringSwitch*>(widget)) return new SwitchFace(toggle);
    if (auto* box = qobject_cast<QComboBox*>(widget); box && !box->isEditable()) return new RowMenuFace(box);
    return nullptr;
}

void installKitFaces() {
    static std::once_flag once;
    std::call_once(once, [] { installKitAccessibility(); });
}

}  // namespace

void installKitAccessibility() {
    // The factory installed last is asked first: the kit's goes (again) to the end.
    QAccessible::removeFactory(kitFace);
    QAccessible::installFactory(kitFace);
}

SpokenText::SpokenText() { installKitFaces(); }

SpokenChoices::SpokenChoices() { installKitFaces(); }

void spokenTextChanged(QWidget* widget) {
    if (!widget || !QAccessible::isActive()) return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void hideFromReaders(QWidget* widget) {
    installKitFaces();
    widget->setProperty(kUnread, true);
    // A face made before (a label's text is announced as it is set) is made again as a drawing's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && !dynamic_cast<UnreadFace*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

namespace {

// Gives `widget` the face of `mark`: one made before is made again.
void markAs(QWidget* widget, Mark mark) {
    installKitFaces();
    widget->setProperty(kMark, static_cast<int>(mark));
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && !dynamic_cast<MarkedFace*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void stateChanged(QWidget* widget, const QAccessible::State& changed) {
    if (!widget || !QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void checkedChanged(QWidget* widget) {
    QAccessible::State changed;
    changed.checked = true;
    stateChanged(widget, changed);
}

void markChoice(QAbstractButton* button) { markAs(button, Mark::choice); }
void markChoiceGroup(QWidget* group) { markAs(group, Mark::choiceGroup); }
void markTab(QAbstractButton* button) {
    markAs(button, Mark::tab);
    // Qt tells a checkable button's change as a check; a tab's is a selection.
    QObject::connect(button, &QAbstractButton::toggled, button, [button] { selectedChanged(button); });
}
void markTabList(QWidget* list) { markAs(list, Mark::tabList); }

bool isChoiceOrTab(const QWidget* widget) {
    const auto mark = static_cast<Mark>(widget->property(kMark).toInt());
    return mark == Mark::choice || mark == Mark::tab;
}

void selectedChanged(QWidget* widget) {
    QAccessible::State changed;
    changed.selected = true;
    stateChanged(widget, changed);
}

void expandedChanged(QWidget* widget) {
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    stateChanged(widget, changed);
}

void readInLayoutOrder(QWidget* container) {
    if (!container || !container->layout()) return;
    const QWidgetList laid = laidOutChildren(container);
    const QWidgetList children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QWidgetList present;
    for (QWidget* child : children)
        if (laid.contains(child)) present.append(child);
    if (present == laid) return;
    // What lies outside the layout and above its first widget stays above.
    QWidgetList above;
    bool pastFirst = false;
    for (QWidget* child : children) {
        if (laid.contains(child)) pastFirst = true;
        else if (pastFirst && !child->isWindow()) above.append(child);
    }
    for (QWidget* widget : laid) widget->raise();
    for (QWidget* widget : above) widget->raise();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(container, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void markRowTitle(QWidget* row, QWidget* title) {
    installKitFaces();
    if (auto* tag = row->findChild<QObject*>(kRowTitleTag, Qt::FindDirectChildrenOnly))
        static_cast<RowTitleTag*>(tag)->title = title;
    else
        new RowTitleTag(row, title);
}

QWidget* rowTitleOf(const QWidget* control) {
    for (const QWidget* up = control ? control->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto* tag = up->findChild<QObject*>(kRowTitleTag, Qt::FindDirectChildrenOnly))
            return static_cast<RowTitleTag*>(tag)->title;
        if (up->isWindow()) break;
    }
    return nullptr;
}

}  // namespace tarnwick
