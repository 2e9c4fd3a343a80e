#pragma once
// Byte buffers shared by every area: owned bytes and read-only views.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string stringOf(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }
// Adds `more` at the end of `out`.
inline void appendBytes(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }

// Lower-case hexadecimal, two digits a byte.
std::string toHex(ByteView bytes);
// Accepts upper or lower case; empty optional on odd length or a non-hex digit.
std::optional<Bytes> fromHex(std::string_view hex);

// Whether the text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool isValidUTF8(std::string_view text);
// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `at`,
// with its scalar in `scalar`; 0 when the bytes there are not one.
std::size_t wellFormedUTF8At(std::string_view text, std::size_t at, uint32_t& scalar);

// Standard base64 with padding.
std::string base64Encode(ByteView bytes);
// Empty optional on a character outside the alphabet or bad padding.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace tarnwick
