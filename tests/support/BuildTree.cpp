/*
 * Finds the build folder by walking up from the running program to the nearest CMakeCache.txt,
 * then reads the source folder and the cmake program out of that cache. The accessors keep their
 * first successful answer for the life of the process, and the path helpers build on them. Lookups
 * that fail throw with the file or folder concerned.
 */
#include "tests/support/BuildTree.hpp"

#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwick::testing {

namespace {

constexpr const char* cacheFileName = "CMakeCache.txt";

// The value of the first of `names` that the cache holds (a `NAME:TYPE=value` line).
std::optional<std::string> cacheValue(const std::filesystem::path& cache, std::initializer_list<std::string_view> names) {
    // The file is read again for each name, so the order of the names decides, not that of the
    // lines.
    for (std::string_view name : names) {
        std::ifstream in(cache);
        std::string line;
        while (std::getline(in, line)) {
            // The colon must follow at once, so that a longer name with the same beginning does
            // not match.
            if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
            // In `CMAKE_HOME_DIRECTORY:INTERNAL=/src`, the name takes 20 characters, the equals
            // sign is at 29 and the value starts at 30. Later equals signs stay in the value.
            const size_t equals = line.find('=', name.size());
            if (equals == std::string::npos) continue;
            std::string value = line.substr(equals + 1);
            if (!value.empty() && value.back() == '\r') value.pop_back();
            // An empty value counts as not found, and the search goes on.
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

std::filesystem::path cachedPath(const std::filesystem::path& build, std::initializer_list<std::string_view> names) {
    const std::filesystem::path cache = build / cacheFileName;
    // Opened only to tell a cache that cannot be read from one that lacks the entry.
    std::ifstream probe(cache);
    if (!probe) throw std::runtime_error("cannot read " + cache.string());
    if (auto value = cacheValue(cache, names)) return *value;
    std::string wanted;
    for (std::string_view name : names) wanted += (wanted.empty() ? "" : " or ") + std::string(name);
    throw std::runtime_error(cache.string() + " holds no " + wanted);
}

std::filesystem::path programFolder() {
    std::error_code ec;
    // Resolves the link to the executable itself, whatever the working directory.
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec || program.empty())
        throw std::runtime_error("cannot resolve /proc/self/exe to find the test program's build folder: " + ec.message());
    return program.parent_path();
}

}  // namespace

std::filesystem::path findBuildFolder(const std::filesystem::path& start) {
    std::error_code ec;
    for (std::filesystem::path folder = start;; folder = folder.parent_path()) {
        if (std::filesystem::is_regular_file(folder / cacheFileName, ec)) return folder;
        // The root is its own parent, which ends the walk after the root has been tried as well.
        if (folder == folder.parent_path() || folder.empty()) break;
    }
    throw std::runtime_error(std::string("no ") + cacheFileName + " in " + start.string() +
                             " or any folder above it: the test program is not inside its build folder");
}

std::filesystem::path configuredSourceFolder(const std::filesystem::path& build) {
    const std::filesystem::path source = cachedPath(build, {"CMAKE_HOME_DIRECTORY", "Tarnwick_SOURCE_DIR"});
    std::error_code ec;
    // Catches a source tree moved or deleted since the build was configured.
    if (!std::filesystem::is_directory(source, ec))
        throw std::runtime_error("the source tree " + source.string() + " that " + (build / cacheFileName).string() +
                                 " names is not a folder");
    return source;
}

const std::filesystem::path& buildFolder() {
    // If the lookup throws, the static stays unset and the next call tries again.
    static const std::filesystem::path folder = findBuildFolder(programFolder());
    return folder;
}

const std::filesystem::path& sourceFolder() {
    static const std::filesystem::path folder = configuredSourceFolder(buildFolder());
    return folder;
}

const std::filesystem::path& cmakeProgram() {
    static const std::filesystem::path program = cachedPath(buildFolder(), {"CMAKE_COMMAND"});
    return program;
}

// An absolute argument would replace the build folder, as path's operator/ does.
std::filesystem::path inBuild(std::string_view relative) { return buildFolder() / relative; }

std::filesystem::path inSource(std::string_view relative) { return sourceFolder() / relative; }

// Only names the folder; it does not create it.
std::filesystem::path testArtifacts(std::string_view area) { return buildFolder() / "test-artifacts" / area; }

}  // namespace tarnwick::testing
