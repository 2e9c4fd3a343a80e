/*
 * Writes a minimal bundle tree to disk, an XML property list plus a stub program, and returns the
 * bundle's path.
 */
#include "tests/app/AppBundleFixture.hpp"

#include <fstream>

namespace tarnwick::testing {

// `name` becomes the folder name unchanged, so a caller wanting "X.app" passes the suffix too.
std::filesystem::path makeBundle(const std::filesystem::path& folder, const std::string& name,
                                 const std::optional<std::string>& identifier, const std::string& shortVersion,
                                 const std::string& build) {
    const auto bundle = folder / name;
    // Creates "Contents" on the way; the streams below create files but no folders.
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream plist(bundle / "Contents" / "Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<dict>\n";
    // nullopt leaves the key out entirely, while an empty string still writes the key with an
    // empty value.
    if (identifier) plist << "  <key>CFBundleIdentifier</key>\n  <string>" << *identifier << "</string>\n";
    // The array's nested string sits before the versions, so a reader must step over "x" to pair
    // each version key with its own value.
    plist << "  <key>LSMinimumSystemVersion</key>\n  <array><string>x</string></array>\n"
          << "  <key>CFBundleShortVersionString</key>\n  <string>" << shortVersion << "</string>\n"
          << "  <key>CFBundleVersion</key>\n  <string>" << build << "</string>\n"
          << "</dict>\n</plist>\n";
    // The temporary stream closes at the end of this statement; `plist` is flushed and closed as
    // the function returns.
    std::ofstream(bundle / "Contents" / "MacOS" / "tarnwick") << "#!/bin/sh\n";
    return bundle;
}

}  // namespace tarnwick::testing
