#pragma once
// An iMac's own page in the home window: the drawn iMac, its name and the one
// line under it, the connect button, its status with the connect-on-cable
// switch, and forgetting it behind a confirmation. Main thread only.

#include <QWidget>

#include "ui/home/HomePresentation.hpp"
#include "ui/home/HomeSessionLine.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"

namespace tarnwick {

// `presentation` may be null (the running window passes none). Arriving
// from being live, the drawn iMac starts with its sunset.
QWidget* makeHomeIMacStatusPage(const HomePageContext& context, const HomeSessionLine& line,
                                const HomePresentation* presentation, bool arrivedFromLive = false);

}  // namespace tarnwick
