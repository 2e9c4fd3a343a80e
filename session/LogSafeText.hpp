#pragma once
// Text that came from outside (a receiver's message, a URL, a launch
// argument) made short for a log line: escaped as the logger escapes every
// line (platform/LogLine.hpp) and cut after `limit` bytes with "…" to show it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

std::string logSafeText(std::string_view text, std::size_t limit = 256);

}  // namespace tarnwick
