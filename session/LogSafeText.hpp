#pragma once
// Text that came from outside (a receiver's message, a URL, a launch
// argument) made fit for one log line: control characters and the bytes of
// broken UTF-8 are written as escapes ("\n", "\x1b"), so that nothing can
// start a line of its own or move the terminal, and a long text is cut
// after `limit` bytes with "…" to show it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

std::string logSafeText(std::string_view text, std::size_t limit = 256);

}  // namespace tarnwick
