#pragma once
// The general pasteboard on Qt: the desktop clipboard (the X11 CLIPBOARD
// selection). Needs the Qt application.

#include <memory>

#include "app/Pasteboard.hpp"

namespace tarnwick {

std::shared_ptr<Pasteboard> makeQtPasteboard();

}  // namespace tarnwick
