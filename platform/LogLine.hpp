#pragma once
// What makes a text one line of the log: control characters (C0, DEL and C1),
// the line and paragraph separators, the direction controls and the bytes of
// broken UTF-8 are written as escapes ("\n", "\t", "\x1b", "\u0085",
// "\u2028", "\u202e"), so that no text, however it came in, can start a line
// of its own, move a terminal or turn the line's words backwards. The first
// strong isolate and its pop (U+2068, U+2069), which shown texts put around
// a right-to-left name, are left out: a log line is plain text. Well-formed
// UTF-8 and backslashes stay as they are. The logger writes every message
// through it; nothing else has to.

#include <string>
#include <string_view>

namespace tarnwick {

std::string oneLogLine(std::string_view text);

// The same, cut after at least `limit` bytes of output with "…" to show it.
std::string oneLogLine(std::string_view text, std::size_t limit);

}  // namespace tarnwick
