#pragma once
// Lets the setup widgets under test catch up: a few rounds of queued events,
// enough for a posted layout and the paints it asks for.

#include <QApplication>

namespace tarnwick::testing {

inline void processEvents() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace tarnwick::testing
