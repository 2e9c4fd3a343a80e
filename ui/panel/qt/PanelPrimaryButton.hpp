#pragma once
// The main button of a panel card: its text on an accent rounded rectangle,
// 24 points high and as wide as offered; 45 % opacity while disabled. A
// press shrinks it a little and lightens it (the kit's out curve over 90 ms,
// back on the kit's spring); still motion shows only the lighter face.
// Main thread only.

#include <QAbstractButton>

#include "kit/qt/MotionWidgets.hpp"

namespace tarnwick {

class PanelPrimaryButton : public QAbstractButton {
public:
    explicit PanelPrimaryButton(const QString& text, QWidget* parent = nullptr);
    // How far pressed it is now, 0 to 1 (beyond 1 while the spring overshoots).
    double pressAmount() const;
    // The opacity and scale (across, down) it draws with now.
    double drawnOpacity() const;
    QSizeF drawnScale() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pressChanged(bool down);

    bool down_ = false;
    double from_ = 0;
    double changedAt_ = -1e12;
    FrameDriver driver_;
};

}  // namespace tarnwick
