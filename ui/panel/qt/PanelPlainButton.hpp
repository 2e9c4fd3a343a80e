#pragma once
// A plain button of the panel: its text alone, in the panel's 13-point type
// and the first text colour, as wide as its words; dimmed while pressed, no
// ground of its own, under the pointer or not. Main thread only.

#include <QAbstractButton>

namespace tarnwick {

class PanelPlainButton : public QAbstractButton {
public:
    explicit PanelPlainButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick
