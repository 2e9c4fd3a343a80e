#pragma once
// Every line of every file under a folder (a run's logs, an unpacked bundle),
// with the name of the file it is in.

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

inline std::vector<std::pair<std::string, std::string>> linesOfFilesUnder(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::istringstream in(readFile(it->path()));
        for (std::string line; std::getline(in, line);) out.emplace_back(it->path().filename().string(), line);
    }
    return out;
}

}  // namespace tarnwick::testing
