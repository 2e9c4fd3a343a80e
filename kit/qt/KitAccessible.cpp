#include "kit/qt/KitAccessible.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <tuple>

#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PaintedPartFace.hpp"

namespace tarnwick {
namespace {

constexpr char kRowTitleTag[] = "tarnwick.rowTitle";
constexpr char kUnread[] = "tarnwick.unread";

// Rides on a row as its child and points at the row's title.
class RowTitleTag : public QObject {
public:
    RowTitleTag(QWidget* row, QWidget* title) : QObject(row), title(title) { setObjectName(kRowTitleTag); }
    QPointer<QWidget> title;
};

// A painted text: a static text named by its whole words (or a push button).
class SpokenTextFace : public QAccessibleWidget {
public:
    SpokenTextFace(QWidget* widget, SpokenText* words)
        : QAccessibleWidget(widget, words->spokenKind() == SpokenText::Kind::button ? QAccessible::Button
                                                                                    : QAccessible::StaticText),
          words_(words) {}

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

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (role() == QAccessible::Button && widget()->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && role() == QAccessible::Button && widget()->isEnabled()) words_->spokenPress();
        else QAccessibleWidget::doAction(action);
    }

private:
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

// The application: its windows as Qt lists them, then the kit's windows that
// are open as popups (which Qt leaves out, as it does menus).
class KitApplicationFace : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + static_cast<int>(popups().size()); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const auto open = popups();
        return index - windows < open.size() ? QAccessible::queryAccessibleInterface(open.at(index - windows)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int own = QAccessibleApplication::indexOfChild(child);
        if (own >= 0 || !child) return own;
        const auto at = popups().indexOf(qobject_cast<QWidget*>(child->object()));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(at);
    }

private:
    static QWidgetList popups() {
        QWidgetList open;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowType() == Qt::Popup && window->isVisible() && dynamic_cast<MotionWindow*>(window))
                open.append(window);
        return open;
    }
};

QAccessibleInterface* kitFace(const QString&, QObject* object) {
    if (object && object == QCoreApplication::instance() && qobject_cast<QApplication*>(object))
        return new KitApplicationFace;
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(kUnread).toBool()) return new UnreadFace(widget);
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

// The widgets of `container` that `layout` places, in the order they are seen.
void laidOutWidgets(QLayout* layout, const QWidget* container, QWidgetList& out) {
    std::vector<std::tuple<int, int, int>> order;  // row, column, item: a grid's by place, a box's in turn
    auto* grid = qobject_cast<QGridLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        int row = 0, column = i, rowSpan = 0, columnSpan = 0;
        if (grid) grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        order.emplace_back(row, column, i);
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto& [row, column, i] : order) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget->parentWidget() == container) out.append(widget);
        } else if (QLayout* inner = item->layout()) {
            laidOutWidgets(inner, container, out);
        }
    }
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

void checkedChanged(QWidget* widget) {
    if (!widget || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void hideFromReaders(QWidget* widget) {
    installKitFaces();
    widget->setProperty(kUnread, true);
    // A face made before (a label's text is announced as it is set) is made again as a drawing's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && !dynamic_cast<UnreadFace*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void readInLayoutOrder(QWidget* container) {
    if (!container || !container->layout()) return;
    QWidgetList laid;
    laidOutWidgets(container->layout(), container, laid);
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
