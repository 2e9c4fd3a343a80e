#pragma once
// One offscreen QApplication for the home window's widget tests.

#include <functional>

namespace tarnwick::testing {

void ensureHomeQtApplication();
// Runs the queued events until `done` holds or about two seconds pass; false then.
bool processHomeEventsUntil(const std::function<bool()>& done);

}  // namespace tarnwick::testing
