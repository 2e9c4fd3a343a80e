#pragma once
// Text that comes from outside the app (a receiver's name and computer name,
// the names in its display profile, a TXT value, a host name, a VPN's name)
// as the app shows and logs it: one line of plain text. It is cleaned once,
// where it enters (the discovery record, the receiver's profile, the VPN
// monitor), so that every window, notice, log line and logs bundle reads the
// same text, and identity keys made from it agree wherever it came in.
//
// Cleaning drops what could start a line of its own or turn the app's own
// words around it backwards: control characters (C0, DEL and C1, line breaks
// and tabs among them), the line and paragraph separators and Unicode's
// direction controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069). Broken UTF-8 becomes U+FFFD. Everything else stays as sent:
// combining marks, emoji with their joiners and variation selectors, and
// right-to-left letters, which the shown text isolates (DisplayShared's
// isolatedForShowing) so that they cannot reorder what stands around them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool isDirectionControl(uint32_t scalar);
// A control character, a line or paragraph separator, a surrogate or a
// direction control: the scalars cleaning drops.
bool isControlOrBidiMark(uint32_t scalar);

// The text as one line of plain text (see above).
std::string cleanOutsideText(std::string_view text);
inline std::string cleanOutsideText(const std::string& text) { return cleanOutsideText(std::string_view(text)); }
inline std::string cleanOutsideText(const char* text) { return cleanOutsideText(std::string_view(text)); }
std::optional<std::string> cleanOutsideText(const std::optional<std::string>& text);

}  // namespace tarnwick
