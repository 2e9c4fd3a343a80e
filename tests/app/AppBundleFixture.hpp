#pragma once
// Small app bundles on disk for the tests: "<name>.app/Contents/Info.plist"
// with the given identifier and versions.

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::testing {

std::filesystem::path makeBundle(const std::filesystem::path& folder, const std::string& name,
                                 const std::optional<std::string>& identifier, const std::string& shortVersion = "1.0",
                                 const std::string& build = "100");

}  // namespace tarnwick::testing
