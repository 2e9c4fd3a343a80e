#pragma once
// Where the setup unit tests keep their pictures for a look after the run: the
// setup artifacts folder, or a folder in it, made on first use.

#include <filesystem>

#include "tests/support/BuildTree.hpp"

namespace tarnwick::testing {

inline std::filesystem::path setupArtifacts(const std::filesystem::path& folder = {}) {
    std::filesystem::path dir = testArtifacts("setup");
    if (!folder.empty()) dir /= folder;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace tarnwick::testing
