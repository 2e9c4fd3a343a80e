#pragma once
// A page's watch callback that reads again on the next turn of the main loop.
// Published values are told before they are stored, so a page that read at
// once would show the old value; one read serves a burst of changes, and none
// runs once the owner is gone.

#include <functional>

class QObject;

namespace tarnwick {

std::function<void()> nextTurnRefresh(QObject* owner, std::function<void()> refresh);

}  // namespace tarnwick
