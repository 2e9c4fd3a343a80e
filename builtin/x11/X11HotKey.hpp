#pragma once
// A Ctrl+Alt+Super hot key on X11 (B unless told another key): a passive grab
// of Control+Mod1+Mod4 and the key on the root
// window (also with Lock and NumLock held), read on a thread of its own over
// its own connection; each press is handed to the main queue, once however
// long the keys are held.

#include <cstdint>
#include <memory>
#include <string>

#include "builtin/IMacOnly.hpp"

namespace tarnwick {

class DispatchQueue;

// A hot key that does nothing when the X server cannot be reached.
IMacOnlyHotKey x11HotKey(std::shared_ptr<DispatchQueue> mainQueue, const std::string& displayName = {},
                         uint32_t keysym = 0x62);

}  // namespace tarnwick
