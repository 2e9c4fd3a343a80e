#pragma once
// The version text the iMac reports for an add-on, accepted only when it is
// short and plain: 1 to 16 user-perceived characters, each of them letters,
// marks or numbers of any script or one of ".", "+" and "-", in valid UTF-8.

#include <optional>
#include <string>

namespace tarnwick {

// The text unchanged when accepted, else none.
std::optional<std::string> validatedShortVersion(const std::optional<std::string>& text);

}  // namespace tarnwick
