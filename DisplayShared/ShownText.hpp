#pragma once
// An outside name that is right-to-left by right (Hebrew or Arabic letters)
// shown among the app's own words: isolated between U+2068 FIRST STRONG
// ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, so that it reads in its own
// direction and neither reorders the words and figures around it nor turns
// the whole line right to left. The localisation store isolates every
// argument it fills in this way; a text joined by hand joins the name's
// isolated form. Texts without such letters stay as they are. The log leaves
// the isolates out (platform/LogLine).

#include <string>
#include <string_view>

namespace tarnwick {

// Whether the text holds a letter of a right-to-left script (bidirectional
// class R or AL).
bool holdsRightToLeftLetters(std::string_view text);

// U+2068, the text, U+2069 when holdsRightToLeftLetters; otherwise the text.
std::string isolatedForShowing(std::string_view text);

}  // namespace tarnwick
