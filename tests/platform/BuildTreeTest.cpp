/*
 * Checks how a test program finds its own build folder and source tree at run time. One test
 * examines the real build that the running program sits in; the others build small fake trees in a
 * temporary folder, so they don't depend on the machine's layout. The path runs in two steps: a
 * walk up from a starting folder to a CMakeCache.txt, then a read of that cache for the source
 * folder. Failures are judged by the text of the thrown error, which has to name the path or entry
 * concerned.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

void writeBuildTreeCache(const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the text is in the file before a
    // lookup reads it. An existing cache is overwritten.
    std::ofstream(folder / "CMakeCache.txt") << text;
}

// The message of the runtime_error that `lookup` throws, or "" when it throws none.
template <class Lookup>
std::string buildTreeError(Lookup lookup) {
    try {
        lookup();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // An empty message fails the HasSubstr checks, so a lookup that wrongly succeeds fails its
    // test too.
    return "";
}

TEST(BuildTree, TheRunningProgramSitsInItsConfiguredBuildOfThisTree) {
    const fs::path build = testing::buildFolder();
    EXPECT_TRUE(fs::is_regular_file(build / "CMakeCache.txt")) << build;
    const fs::path program = fs::canonical("/proc/self/exe");
    // Paths iterate by component, so reaching build.end() means that the whole build path is a
    // prefix of the program's. A sibling such as /a/build2 does not pass for /a/build.
    EXPECT_EQ(std::mismatch(build.begin(), build.end(), program.begin(), program.end()).first, build.end())
        << program << " is not below " << build;

    const fs::path source = testing::sourceFolder();
    EXPECT_TRUE(fs::is_regular_file(source / "CMakeLists.txt")) << source;
    EXPECT_TRUE(fs::is_regular_file(source / "README.md")) << source;
    EXPECT_TRUE(fs::is_regular_file(testing::inSource("tests/platform/BuildTreeTest.cpp"))) << "this very test's source";
    EXPECT_EQ(testing::inBuild("app/tarnwick"), build / "app" / "tarnwick");
    EXPECT_EQ(testing::testArtifacts("home"), build / "test-artifacts" / "home");
    EXPECT_EQ(testing::cmakeProgram().filename(), "cmake");
}

TEST(BuildTree, TheLookupWalksUpToTheNearestCache) {
    testing::TempDir temporary;
    writeBuildTreeCache(temporary.path() / "build", "CMAKE_HOME_DIRECTORY:INTERNAL=" + temporary.path().string() + "\n");
    // This cache is empty, yet it must end the walk: the file's presence decides, not its content.
    writeBuildTreeCache(temporary.path() / "build" / "nested", "");
    fs::create_directories(temporary.path() / "build" / "tests" / "ui" / "panel");

    EXPECT_EQ(testing::findBuildFolder(temporary.path() / "build" / "tests" / "ui" / "panel"), temporary.path() / "build");
    EXPECT_EQ(testing::findBuildFolder(temporary.path() / "build"), temporary.path() / "build");
    EXPECT_EQ(testing::findBuildFolder(temporary.path() / "build" / "nested"), temporary.path() / "build" / "nested");
}

TEST(BuildTree, AProgramOutsideAnyBuildGetsAnErrorThatSaysWhereItLooked) {
    testing::TempDir temporary;
    // A cache in a folder above would end the walk there and no error would come, so the test is
    // skipped. The loop stops at the root, which is its own parent.
    for (fs::path above = temporary.path(); above != above.parent_path(); above = above.parent_path())
        if (fs::exists(above / "CMakeCache.txt")) GTEST_SKIP() << above << " holds a CMakeCache.txt of its own";
    const fs::path start = temporary.path() / "tests" / "app";
    fs::create_directories(start);

    const std::string message = buildTreeError([&] { testing::findBuildFolder(start); });
    EXPECT_THAT(message, ::testing::HasSubstr("CMakeCache.txt"));
    EXPECT_THAT(message, ::testing::HasSubstr(start.string()));
}

TEST(BuildTree, TheSourceTreeIsReadFromEitherCacheEntryAndItsAbsenceIsAnError) {
    testing::TempDir temporary;
    const fs::path source = temporary.path() / "source";
    fs::create_directories(source);
    const fs::path other = temporary.path() / "other";
    fs::create_directories(other);

    // The longer key comes first and points to another existing folder, so matching the name by
    // prefix alone would return the wrong one.
    writeBuildTreeCache(temporary.path() / "home-entry", "# comment\nCMAKE_HOME_DIRECTORYX:INTERNAL=" + other.string() +
                                                             "\nCMAKE_HOME_DIRECTORY:INTERNAL=" + source.string() + "\n");
    EXPECT_EQ(testing::configuredSourceFolder(temporary.path() / "home-entry"), source);

    writeBuildTreeCache(temporary.path() / "project-entry", "Tarnwick_SOURCE_DIR:STATIC=" + source.string() + "\n");
    EXPECT_EQ(testing::configuredSourceFolder(temporary.path() / "project-entry"), source);

    writeBuildTreeCache(temporary.path() / "neither", "Tarnwick_BINARY_DIR:STATIC=" + other.string() + "\n");
    const std::string missing = buildTreeError([&] { testing::configuredSourceFolder(temporary.path() / "neither"); });
    EXPECT_THAT(missing, ::testing::HasSubstr((temporary.path() / "neither" / "CMakeCache.txt").string()));
    EXPECT_THAT(missing, ::testing::HasSubstr("CMAKE_HOME_DIRECTORY"));

    // The entry is present but its folder was never created, so the error has to name that folder.
    writeBuildTreeCache(temporary.path() / "gone", "CMAKE_HOME_DIRECTORY:INTERNAL=" + (temporary.path() / "moved").string() + "\n");
    EXPECT_THAT(buildTreeError([&] { testing::configuredSourceFolder(temporary.path() / "gone"); }),
                ::testing::HasSubstr((temporary.path() / "moved").string()));

    EXPECT_THAT(buildTreeError([&] { testing::configuredSourceFolder(temporary.path() / "no-such-build"); }),
                ::testing::HasSubstr("CMakeCache.txt"));
}

}  // namespace
}  // namespace tarnwick
