#pragma once
// The ring the kit draws around the control that has the keyboard focus:
// 3 points of the accent colour, half see-through, 1 point off the control's
// edge, following its corners (6 points by default; a capsule for a switch,
// a round radio button or a pill). It stands over the control in the
// nearest part of the window that clips it (a scroll area's viewport, else
// the window), takes no clicks and says nothing to a screen reader, and
// follows the control as it moves, resizes or scrolls. It lets go of the
// control (and hides) once the control, or a widget it sits in, hides,
// moves to another parent or is destroyed. Main thread only.

#include <QWidget>

#include "kit/qt/FollowedWidget.hpp"

namespace tarnwick {

enum class FocusRingShape { rounded, capsule };

// How the ring goes around `widget` (rounded unless told), and the corners
// of a rounded control (6 points unless told).
void setFocusRingShape(QWidget* widget, FocusRingShape shape);
FocusRingShape focusRingShape(const QWidget* widget);
void setFocusRingRadius(QWidget* widget, double radius);
double focusRingRadius(const QWidget* widget);

class FocusRing : public QWidget {
public:
    static constexpr int kMargin = 4;  // room around the control for the ring

    FocusRing();
    // Rings `target`, or only `part` of it (in its coordinates) when `part` is not empty.
    void follow(QWidget* target, QRect part = {});
    void stop();
    QWidget* target() const { return target_.widget(); }
    // Where the ring goes around, in the coordinates of the ring's parent.
    QRect ringedRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    FollowedWidget target_{this};
    QRect part_;
};

}  // namespace tarnwick
