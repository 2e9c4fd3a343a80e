#pragma once
// The ⌃⌥⌘B hot key on X11: a passive grab of Control+Mod1+Mod4+b on the root
// window (also with Lock and NumLock held), read on a thread of its own over
// its own connection; each press is handed to the main queue.

#include <memory>
#include <string>

#include "builtin/IMacOnly.hpp"

namespace tarnwick {

class DispatchQueue;

// A hot key that does nothing when the X server cannot be reached.
IMacOnlyHotKey x11HotKey(std::shared_ptr<DispatchQueue> mainQueue, const std::string& displayName = {});

}  // namespace tarnwick
