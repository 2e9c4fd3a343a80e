// Writes the standard colour profiles the app ships into a folder:
//   tarnwick-make-colour-profiles <folder>
// The repository's resources/ folder holds the committed output.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/settings/StandardColourProfiles.hpp"

int main(int argc, char** argv) {
    using namespace tarnwick;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (auto kind : kAllStandardColourProfiles) {
        const Bytes bytes = makeStandardColourProfile(kind);
        const auto file = folder / fileName(kind);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (bytes.empty() || !out) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
    }
    return 0;
}
