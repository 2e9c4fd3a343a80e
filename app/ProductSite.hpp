#pragma once
// The product's web site: its home page and the download page of the iMac app.

#include <string_view>

namespace tarnwick {

// Ends with "/": page paths are appended.
inline constexpr std::string_view productSiteURL() { return "https://tarnwick.app/"; }
inline constexpr std::string_view receiverDownloadURL() { return "https://tarnwick.app/imac"; }

}  // namespace tarnwick
