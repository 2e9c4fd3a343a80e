#pragma once
// What makes a text one line of the log: control characters (C0, DEL and C1),
// the line and paragraph separators and the bytes of broken UTF-8 are written
// as escapes ("\n", "\t", "\x1b", "\u0085", "\u2028"), so that no text, however
// it came in, can start a line of its own or move a terminal. Well-formed
// UTF-8 and backslashes stay as they are. The logger writes every message
// through it; nothing else has to.

#include <string>
#include <string_view>

namespace tarnwick {

std::string oneLogLine(std::string_view text);

// The same, cut after at least `limit` bytes of output with "…" to show it.
std::string oneLogLine(std::string_view text, std::size_t limit);

}  // namespace tarnwick
