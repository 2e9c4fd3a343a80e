/*
 * Delegates to oneLogLine, so the escaping rules stay in one place.
 */
#include "session/LogSafeText.hpp"

#include "platform/LogLine.hpp"

namespace tarnwick {

std::string logSafeText(std::string_view text, std::size_t limit) { return oneLogLine(text, limit); }

}  // namespace tarnwick
