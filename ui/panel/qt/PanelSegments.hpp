#pragma once
// A row of segments of which one is selected, filling its width: the panel's
// choice of display arrangement. A click on another segment reports its
// index; the selection changes when the panel hands in the new one.

#include <QWidget>

#include <optional>

#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/MotionWidgets.hpp"

#include <functional>

class QPainter;

namespace tarnwick {

// A screen reader reads it as a group of radio buttons, one per title; Tab
// stops at each segment and Space picks it, as a click does.
class PanelSegments : public QWidget, public SpokenChoices {
public:
    explicit PanelSegments(QWidget* parent = nullptr);
    void setTitles(const QStringList& titles);
    void setSelected(int index);
    int selected() const { return selected_; }
    int count() const { return static_cast<int>(titles_.size()); }
    // Where segment `index` lies.
    QRect segmentRect(int index) const;
    std::function<void(int)> onSelect;

    QStringList spokenChoices() const override { return titles_; }
    int spokenChosen() const override { return selected_; }
    QRect spokenChoiceRect(int index) const override { return segmentRect(index); }
    void spokenChoose(int index) override {
        if (index != selected_ && onSelect) onSelect(index);
    }

    QSize sizeHint() const override { return {200, 24}; }
    // How far the crossfade to the selected mode has come (1 at rest).
    double crossfade() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paintSelection(QPainter& painter, int selected, double opacity);

    QStringList titles_;
    int selected_ = 0;
    // A changed mode fades the old selection out and the new one in.
    int previous_ = 0;
    std::optional<double> fadeStart_;
    FrameDriver driver_;
};

}  // namespace tarnwick
