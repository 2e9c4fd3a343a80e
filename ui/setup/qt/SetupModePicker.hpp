#pragma once
// The display-mode step's picker: three segments (Extend, Mirror, iMac only)
// in a 260-point well, the chosen one on a raised plate in 14-point semibold,
// the others in regular. The live picker's segments are checkable buttons
// named "setup.mode.<arrangement>"; the drawn picker of a board drawing is the
// same control painted still ("setup.modePicker.drawn"). Main thread.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

struct SetupModeChoice {
    std::string arrangement;  // the selection value
    QString label;
};

// One segment of the live picker.
class SetupModeSegment : public QAbstractButton {
public:
    SetupModeSegment(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The live picker; `choose` hears each new choice.
QWidget* makeSetupModePicker(const std::vector<SetupModeChoice>& choices, const std::string& chosen,
                             std::function<void(const std::string& arrangement)> choose);

// The drawn picker, highlighting exactly the segment equal to `chosen`. A
// screen reader reads its segments as choices with the drawn one chosen; a
// drawing, it takes no other.
class SetupDrawnModePicker : public QWidget, public SpokenChoices {
public:
    SetupDrawnModePicker(std::vector<SetupModeChoice> choices, std::string chosen, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QStringList spokenChoices() const override;
    int spokenChosen() const override;
    QRect spokenChoiceRect(int index) const override;
    void spokenChoose(int) override {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF wellBox() const;

    std::vector<SetupModeChoice> choices_;
    std::string chosen_;
};

}  // namespace tarnwick
