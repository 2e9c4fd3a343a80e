#pragma once
// DNS-SD TXT records: length-prefixed "key=value" strings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/OutsideText.hpp"

namespace tarnwick {

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD, then
// trims leading and trailing white space and line ends. The value stays as
// sent otherwise.
std::string stringFromUTF8Data(ByteView bytes);
// A TXT value as the app keeps it: stringFromUTF8Data made one line of plain
// text (cleanOutsideText) and trimmed again.
std::string txtValueText(ByteView value);

// Text helpers shared by the discovery area.
std::string trimWhitespace(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);

// The key/value pairs of a TXT record, keys matched exactly, the first string of
// a key winning. A string that runs past the end ends the parse; what was read
// before it is kept.
std::map<std::string, Bytes> parseTxtRecord(ByteView record);

// Builds a TXT record from "key=value" strings (tests and tools).
Bytes makeTxtRecord(const std::map<std::string, std::string>& entries);

// The "computer" value of a raw TXT record as txtValueText gives it; absent
// when the key is missing or its value is blank.
std::optional<std::string> txtComputerName(ByteView record);

}  // namespace tarnwick
