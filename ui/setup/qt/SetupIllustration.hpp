#pragma once
// The still illustrations at the top of setup pages, drawn with QPainter in a
// fixed space of 220 × 120 points (y downwards) that the widget scales to its
// size: an iMac being found, Screen Recording, keyboard and mouse, the cable,
// the display-mode choice, the welcome and restart emblems, the colour app's
// iMac, the finished iMac and the paired lock. The walk's animated drawings
// rebuild their first layers from the outline, the details and the screen fill
// given here. Main thread.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "kit/KitColor.hpp"

class QPainter;

namespace tarnwick {

struct SetupIllustrationKind {
    enum class Case { imac, recording, keyboard, cable, pick, welcome, restart, halvane, done, paired };
    Case kind = Case::welcome;
    bool flag = false;  // imac found, recording granted, keyboard done
    bool usb = false, connected = false, bad = false;  // cable
    std::string mode{};  // pick: the display mode's title
    bool operator==(const SetupIllustrationKind&) const = default;

    static SetupIllustrationKind of(Case c, bool flag = false) { return {c, flag, false, false, false, {}}; }
    static SetupIllustrationKind cable(bool usb, bool connected, bool bad) {
        return {Case::cable, false, usb, connected, bad, {}};
    }
    static SetupIllustrationKind pick(std::string mode) { return {Case::pick, false, false, false, false, std::move(mode)}; }
};

namespace SetupIllustration {

inline constexpr double kWidth = 220, kHeight = 120;

QPainterPath devicePath(const SetupIllustrationKind& kind);
QPainterPath detailPath(const SetupIllustrationKind& kind);
// The screen (paper) colour: #2E2823 dark, #EFE9E0 otherwise.
QColor screenFill(std::optional<KitAppearance> appearance);
QPainterPath polylinePath(const std::vector<std::vector<QPointF>>& polylines);
// The two barbs of an open arrow head; both the tip for a zero direction.
std::pair<QPointF, QPointF> arrowHeadPoints(QPointF tip, QPointF direction, double length, double angleDegrees);
// The whole illustration in the 220 × 120 space of `painter`.
void paint(QPainter& painter, const SetupIllustrationKind& kind, std::optional<KitAppearance> appearance);

}  // namespace SetupIllustration

// The illustration scaled to fit the widget, in its window's appearance.
class SetupIllustrationView : public QWidget {
public:
    explicit SetupIllustrationView(SetupIllustrationKind kind, QWidget* parent = nullptr);
    const SetupIllustrationKind& kind() const { return kind_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupIllustrationKind kind_;
};

}  // namespace tarnwick
