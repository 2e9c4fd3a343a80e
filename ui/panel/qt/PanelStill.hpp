#pragma once
// Whether a panel widget holds still: its window's motion context plays no
// motion (reduced motion, or a streamed window), so changes land in one step.

#include <QWidget>

#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

inline bool still(const QWidget* widget) { return MotionWindow::contextOf(widget).mode() != TWKitMotionMode::full; }

}  // namespace tarnwick
