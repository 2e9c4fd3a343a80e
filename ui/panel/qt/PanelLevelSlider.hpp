#pragma once
// The panel's level slider: an 18-point knob on a 4-point track, dragged
// relative to where the drag began, stepped by the arrow keys. It writes what
// the person sets through `onChange` and shows the model's value otherwise;
// a value handed in during a drag waits until the drag ends. Main thread only.

#include <QWidget>

#include <functional>
#include <optional>

#include "kit/qt/MotionWidgets.hpp"

namespace tarnwick {

class PanelLevelSlider : public QWidget {
public:
    PanelLevelSlider(const QString& label, double step, QWidget* parent = nullptr);

    // The model's level (drawn clamped to 0...1).
    void setValue(double value);
    double value() const { return value_; }
    double step() const { return step_; }
    bool dragging() const { return dragStart_.has_value(); }
    // Called with every level the person sets, kept in 0...1.
    std::function<void(double)> onChange;
    // Told true when a drag begins and false when it ends.
    std::function<void(bool)> onEditingChanged;

    // One step up (+1) or down (−1), as an arrow key or an assistive tool does.
    void stepBy(int direction);
    // The knob's scale now (1.2 while dragged, unless motion is still).
    double knobScale() const;

    QSize sizeHint() const override { return {160, 18}; }
    QSize minimumSizeHint() const override { return {80, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void write(double value);
    void setDragging(bool dragging);

    double step_;
    double value_ = 0;
    std::optional<double> pending_;
    std::optional<double> dragStart_;
    std::optional<double> pressX_;
    bool scaledUp_ = false;
    double scaleFrom_ = 1;
    double scaleChangedAt_ = -1e12;
    FrameDriver knob_;
};

}  // namespace tarnwick
