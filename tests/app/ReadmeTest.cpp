// The README's folder table names exactly the folders of the tree.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The top folders named in the rows of the "## Folders" table.
std::set<std::string> foldersInReadme(const std::string& readme) {
    std::set<std::string> out;
    const auto start = readme.find("\n## Folders\n");
    if (start == std::string::npos) return out;
    // The search starts one past the heading's own newline, or it would find the heading itself
    // and cut an empty table.
    const auto end = readme.find("\n## ", start + 1);
    const std::string table = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = 0;
    while ((at = table.find("\n| `", at)) != std::string::npos) {
        const auto lineEnd = table.find('\n', at + 1);
        std::string cell = table.substr(at + 3, lineEnd - at - 3);
        // Only the first column counts; folders mentioned in a row's later columns are dropped
        // here.
        cell = cell.substr(0, cell.find(" | "));
        static const std::regex named("`([A-Za-z][A-Za-z0-9_.-]*)/[^`]*`");
        // A cell "`ui/setup/`, `drive/`" yields ui and drive; a name without a slash is not taken.
        for (std::sregex_iterator it(cell.begin(), cell.end(), named), last; it != last; ++it) out.insert((*it)[1]);
        // The newline ending this row also begins the next row's match, so it must not be skipped;
        // on an unterminated last row, npos ends the loop.
        at = lineEnd;
    }
    return out;
}

TEST(Readme, TheFolderTableMatchesTheTree) {
    const fs::path root = testing::sourceFolder();
    std::set<std::string> tree;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name.front() != '.' && name != "build") tree.insert(name);
    }
    // Set equality fails both on an unlisted folder and on a listed one that is gone.
    EXPECT_EQ(foldersInReadme(testing::readFile(root / "README.md")), tree);
}

}  // namespace
}  // namespace tarnwick
