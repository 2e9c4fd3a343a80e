/*
 * Gives Qt an accessible interface for the level slider and the round toggle. Once installed,
 * panelFace looks at the object Qt asks about and wraps it in the matching class. The wrappers
 * keep no state: they read the widget at each question and act through its own stepBy() and
 * press().
 */
#include "ui/panel/qt/PanelAccessibility.hpp"

#include <QAccessibleWidget>
#include <QLocale>

#include <cmath>
#include <mutex>

#include "ui/panel/qt/PanelLevelSlider.hpp"
#include "ui/panel/qt/PanelRoundToggle.hpp"

namespace tarnwick {
namespace {

class SliderFace : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderFace(PanelLevelSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    PanelLevelSlider* slider() const { return static_cast<PanelLevelSlider*>(widget()); }

    int childCount() const override { return 0; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            const QLocale locale;
            // Clamped before rounding, so a value past either end still reads as 0 or 100; 0.374
            // reads as 37.
            const double v = std::min(std::max(slider()->value(), 0.0), 1.0);
            return locale.toString(static_cast<int>(std::lround(v * 100))) + locale.percent();
        }
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The void pointer has to hold the address of the value base, which differs from that of
        // the object's first base, so the cast names the type before the conversion.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (name == increaseAction()) slider()->stepBy(+1);
        else if (name == decreaseAction()) slider()->stepBy(-1);
    }
    QVariant currentValue() const override { return slider()->value(); }
    // The target gives the direction, not the distance: at 0.5 a request for 0.9 makes one step
    // up, and a request for 0.5 does nothing.
    void setCurrentValue(const QVariant& value) override {
        const double target = value.toDouble();
        if (target > slider()->value()) slider()->stepBy(+1);
        else if (target < slider()->value()) slider()->stepBy(-1);
    }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return slider()->step(); }
};

class ToggleFace : public QAccessibleWidget {
public:
    explicit ToggleFace(PanelRoundToggle* toggle) : QAccessibleWidget(toggle, QAccessible::Button) {}
    PanelRoundToggle* toggle() const { return static_cast<PanelRoundToggle*>(widget()); }

    int childCount() const override { return 0; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Both flags come from isOn(), as does the spoken value, so the three agree.
        s.checked = toggle()->isOn();
        s.selected = toggle()->isOn();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return toggle()->isOn() ? QStringLiteral("On") : QStringLiteral("Off");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) toggle()->press();
    }
};

QAccessibleInterface* panelFace(const QString&, QObject* object) {
    // The factory is asked about objects of other kinds too, hence the checked casts; null leaves
    // those to Qt's other factories.
    if (auto* slider = dynamic_cast<PanelLevelSlider*>(object)) return new SliderFace(slider);
    if (auto* toggle = dynamic_cast<PanelRoundToggle*>(object)) return new ToggleFace(toggle);
    return nullptr;
}

}  // namespace

void installPanelAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(panelFace); });
}

}  // namespace tarnwick
