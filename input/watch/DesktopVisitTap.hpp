#pragma once
// The desktop visit's swipe tap on X11: a connection and thread of its own
// hold a passive XInput 2.4 swipe-gesture grab on the root window with the
// visit's modifier (with and without Lock and NumLock); each swipe is judged
// by DesktopVisitSwipe against the snapshot and the streamed display's
// bounds. `trigger` runs on the tap's thread (forward, visiting). Dropping
// the handle ends the tap.

#include <functional>
#include <memory>
#include <string>

#include "input/DesktopVisitSnapshot.hpp"
#include "input/watch/WatchInputPolicy.hpp"

namespace tarnwick {

// None when the X server cannot be reached or has no XInput 2.4.
std::shared_ptr<void> startX11DesktopVisitTap(WatchRect streamBounds, std::shared_ptr<DesktopVisitSnapshot> snapshot,
                                              std::function<void(bool forward, bool visiting)> trigger,
                                              std::string displayName = {});

}  // namespace tarnwick
