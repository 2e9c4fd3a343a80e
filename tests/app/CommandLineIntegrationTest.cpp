// The real programs asked for their help, their version and a bogus option on
// a machine with no display: they answer from the command line alone and leave
// the home folder as it was.

#include <gtest/gtest.h>

#include "tests/app/AppProcess.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using testing::AppProcess;
using testing::TempDir;

bool isEmptyFolder(const std::filesystem::path& folder) {
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

struct Program {
    const char* name;
    std::filesystem::path path;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramCommandLine : public ::testing::TestWithParam<Program> {
protected:
    // The outputs live beside the home folder, which must stay empty.
    AppProcess run(std::vector<std::string> arguments) {
        return AppProcess(outputs_.path(), std::move(arguments),
                          {{"HOME", home_.path().string()},
                           {"XDG_RUNTIME_DIR", outputs_.path().string()},
                           {"QT_QPA_PLATFORM", "xcb"}},
                          GetParam().path);
    }
    TempDir outputs_;
    TempDir home_;
};

TEST_P(ProgramCommandLine, HelpAndVersionAnswerWithoutADisplayAndWriteNothing) {
    const std::string name = GetParam().name;
    for (const char* ask : {"--help", "--version"}) {
        auto program = run({ask});
        ASSERT_EQ(program.waitForExit(), 0) << ask << ": " << program.standardError();
        EXPECT_EQ(program.standardError(), "") << ask;
        if (std::string(ask) == "--help") {
            EXPECT_EQ(program.standardOutput().rfind("usage: " + name + " ", 0), 0u) << program.standardOutput();
            EXPECT_NE(program.standardOutput().find("  --version"), std::string::npos);
        } else {
            EXPECT_EQ(program.standardOutput().rfind(name + " ", 0), 0u) << program.standardOutput();
        }
    }
    EXPECT_TRUE(isEmptyFolder(home_.path()));
}

TEST_P(ProgramCommandLine, AnUnknownOptionExitsTwoNamingIt) {
    const std::string name = GetParam().name;
    auto program = run({"--bogus"});
    ASSERT_EQ(program.waitForExit(), 2) << program.standardError();
    EXPECT_EQ(program.standardError().rfind(name + ": unknown option '--bogus'\n", 0), 0u) << program.standardError();
    EXPECT_EQ(program.standardOutput(), "");
    EXPECT_TRUE(isEmptyFolder(home_.path()));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine,
                         ::testing::Values(Program{"tarnwick", testing::appBinary()},
                                           Program{"tarnwick-peer", testing::inBuild("tests/peer/tarnwick-peer")},
                                           Program{"tarnwick-screen-size", testing::screenSizeTool()}),
                         [](const auto& info) {
                             const std::string name = info.param.name;
                             return name == "tarnwick" ? "app" : name == "tarnwick-peer" ? "peer" : "screen_size";
                         });

}  // namespace
}  // namespace tarnwick
