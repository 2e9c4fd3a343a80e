#include "platform/ResourceFolder.hpp"

// The build defines where the tree's resources are, for this file only (so no
// other object depends on the checkout's path).
#ifndef TARNWICK_SOURCE_RESOURCES
#define TARNWICK_SOURCE_RESOURCES ""
#endif

namespace tarnwick::ResourceFolder {

namespace {

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::filesystem::path forExecutableFolder(const std::filesystem::path& executableFolder,
                                          const std::filesystem::path& sourceResources) {
    const auto installed = executableFolder.parent_path() / "share" / "tarnwick";
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed;
    // A program in a bin/ folder is installed: its resources are beside it or missing.
    if (executableFolder.filename() != "bin" && !sourceResources.empty()) return sourceResources;
    return installed;
}

std::filesystem::path path() {
    return forExecutableFolder(executableFolder(), TARNWICK_SOURCE_RESOURCES);
}

std::optional<std::string> missingError() {
    const auto folder = path();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return "the resource folder " + folder.string() +
           " is missing (texts, icons and rules are read from it); reinstall Tarnwick or put the folder back";
}

}  // namespace tarnwick::ResourceFolder
