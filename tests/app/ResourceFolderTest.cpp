/*
 * Checks how a program's folder is turned into its resource folder, using folder layouts built in
 * a temporary directory, and then that the folder this test program resolves to holds the app's
 * files.
 */
#include <gtest/gtest.h>

#include "platform/ResourceFolder.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(ResourceFolder, InstalledBesideTheProgramElseTheTreesOwn) {
    testing::TempDir root;
    const fs::path tree = root / "tree/resources";
    fs::create_directories(tree);
    fs::create_directories(root / "prefix/bin");
    fs::create_directories(root / "build/app");
    // Neither prefix nor build gets a share folder, so its absence cannot explain why the two
    // cases expect different results.
    fs::create_directories(root / "other/share/tarnwick");
    fs::create_directories(root / "other/bin");
    const struct {
        fs::path executableFolder;
        fs::path expected;
    } cases[] = {
        {root / "other/bin", root / "other/share/tarnwick"},     // installed
        {root / "prefix/bin", root / "prefix/share/tarnwick"},   // installed, its resources gone: named, not replaced
        {root / "build/app", tree},                              // the build tree's program
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceFolder::forExecutableFolder(c.executableFolder, tree), c.expected) << c.executableFolder;
    // With an empty tree path there is nothing to fall back on, so the share path is expected
    // though it does not exist.
    EXPECT_EQ(ResourceFolder::forExecutableFolder(root / "build/app", ""), root / "build/share/tarnwick");
}

TEST(ResourceFolder, TheTestProgramsReadTheTreesResources) {
    EXPECT_EQ(ResourceFolder::missingError(), std::nullopt);
    EXPECT_TRUE(fs::exists(ResourceFolder::path() / "en.json")) << ResourceFolder::path();
}

}  // namespace
}  // namespace tarnwick
