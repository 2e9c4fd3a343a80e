#pragma once
// The about window's garden view fed from the app: the app's garden, seeds
// from the platform's random source, and still while any receiver streams.

#include "app/qt/AboutWindow.hpp"

namespace tarnwick {

struct ServiceSeams;

void wireAboutGarden(AboutContent::Sources& sources, ServiceSeams& seams);

}  // namespace tarnwick
