#pragma once
// Small helpers shared by the test suites.

#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick {
class PumpedQueue;
}

namespace tarnwick::testing {

// A fresh folder that is removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The main queue the test main installed (manual clock).
std::shared_ptr<PumpedQueue> mainQueue();

// Reads a whole file; empty when it is missing.
std::string readFile(const std::filesystem::path& file);

// True when `program` is on PATH.
bool hasProgram(const std::string& program);

// What a shell command prints on its standard output.
std::string commandOutput(const std::string& command);

}  // namespace tarnwick::testing
