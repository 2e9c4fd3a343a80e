#pragma once
// A small tree of files under a test's temporary folder, standing in for sysfs
// or /proc: files with their text, folders, and symbolic links.

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::testing {

class FakeFileTree {
public:
    explicit FakeFileTree(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    void dir(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }
    // A link at `relative` to the folder `target` (relative to the root).
    void link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::filesystem::create_directory_symlink(root_ / target, root_ / relative);
    }

private:
    std::filesystem::path root_;
};

}  // namespace tarnwick::testing
