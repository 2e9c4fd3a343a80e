#pragma once
// The app's bundle on disk: a folder ending in ".app" with "Contents/Info.plist"
// (an XML property list) and the executable in "Contents/MacOS". A build-tree
// binary lies in no bundle; it then has no bundle identifier.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarnwick::AppBundle {

// The text entries of the bundle's "Contents/Info.plist" top-level dictionary;
// entries of other types are left out. Empty when the file is missing or is
// not an XML property list with a dictionary.
std::map<std::string, std::string> readInfo(const std::filesystem::path& bundle);
// "CFBundleIdentifier", when present and not empty.
std::optional<std::string> identifierAtPath(const std::filesystem::path& bundle);
// The nearest folder above `executable` that ends in ".app" and holds an Info.plist.
std::optional<std::filesystem::path> enclosingBundle(const std::filesystem::path& executable);
// The path in its standard form: absolute, dot and dot-dot components resolved
// lexically, no trailing separator.
std::filesystem::path standardized(const std::filesystem::path& path);

}  // namespace tarnwick::AppBundle
