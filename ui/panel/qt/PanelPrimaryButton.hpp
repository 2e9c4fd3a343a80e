#pragma once
// The main button of a panel card: its text on an accent rounded rectangle,
// 24 points high and as wide as offered; 45 % opacity while disabled, a
// little smaller and lighter while pressed. Main thread only.

#include <QAbstractButton>

namespace tarnwick {

class PanelPrimaryButton : public QAbstractButton {
public:
    explicit PanelPrimaryButton(const QString& text, QWidget* parent = nullptr);
    // The opacity it draws with now.
    double drawnOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick
