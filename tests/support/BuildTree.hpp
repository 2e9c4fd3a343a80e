#pragma once
// Where a test program finds the build it belongs to and the source tree that
// build was configured from. Both are found at run time from the program's own
// location, so no test object has a path compiled into it and a checkout at any
// path compiles the same objects.

#include <filesystem>
#include <string_view>

namespace tarnwick::testing {

// The build folder of this test program: the nearest folder at or above the
// program's own folder that holds CMakeCache.txt. Found once; throws
// std::runtime_error when there is none.
const std::filesystem::path& buildFolder();

// The source tree the build folder was configured from, as its cache names it.
const std::filesystem::path& sourceFolder();

// The cmake program that configured the build.
const std::filesystem::path& cmakeProgram();

// A path below the build folder or the source tree: inBuild("app/tarnwick").
std::filesystem::path inBuild(std::string_view relative);
std::filesystem::path inSource(std::string_view relative);

// The folder below the build folder where `area`'s pictures are kept for a
// look after the run: <build>/test-artifacts/<area>.
std::filesystem::path testArtifacts(std::string_view area);

// The two lookups behind the above, from a given place. findBuildFolder walks up
// from `start`; configuredSourceFolder reads `build`'s CMakeCache.txt. Both throw
// std::runtime_error naming what they looked for and where.
std::filesystem::path findBuildFolder(const std::filesystem::path& start);
std::filesystem::path configuredSourceFolder(const std::filesystem::path& build);

}  // namespace tarnwick::testing
