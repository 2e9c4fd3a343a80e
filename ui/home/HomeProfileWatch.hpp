#pragma once
// Hears the X server's colour profile properties ("_ICC_PROFILE" and
// "_ICC_PROFILE_<n>" on the root window) change, on a connection and thread
// of its own; `post` carries each report to the caller's queue. None when no
// X server answers. Dropping the returned object ends the watch and waits for
// its thread.

#include <functional>
#include <memory>

namespace tarnwick {

std::shared_ptr<void> watchColourProfileProperties(std::function<void()> changed,
                                                   std::function<void(std::function<void()>)> post);

}  // namespace tarnwick
