#pragma once
// DNS-SD TXT records: length-prefixed "key=value" strings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace tarnwick {

// Whether a scalar is dropped from names and texts that come from the network:
// control, line and paragraph separator and surrogate scalars and the
// bidirectional formatting marks.
bool isControlOrBidiMark(uint32_t scalar);
// A text from the network (a service or host name, a TXT value) made safe to
// show or log: every invalid UTF-8 sequence becomes U+FFFD and the scalars of
// isControlOrBidiMark are dropped.
std::string cleanNetworkText(std::string_view text);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD, then
// trims leading and trailing white space and line ends. The value stays as
// sent otherwise (identity keys are made from it): clean it before showing or
// logging it.
std::string stringFromUTF8Data(ByteView bytes);

// Text helpers shared by the discovery area.
std::string trimWhitespace(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);

// The key/value pairs of a TXT record, keys matched exactly, the first string of
// a key winning. A string that runs past the end ends the parse; what was read
// before it is kept.
std::map<std::string, Bytes> parseTxtRecord(ByteView record);

// Builds a TXT record from "key=value" strings (tests and tools).
Bytes makeTxtRecord(const std::map<std::string, std::string>& entries);

// The trimmed "computer" value of a raw TXT record; absent when the key is
// missing or its value is blank.
std::optional<std::string> txtComputerName(ByteView record);

}  // namespace tarnwick
