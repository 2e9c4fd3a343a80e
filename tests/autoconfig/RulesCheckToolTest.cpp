// tarnwick-rules-check over the fixture corpus prints exactly the loader's
// messages, one line per document, and fails when any document is refused.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "autoconfig/AutoConfigShared.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Runs the built tarnwick-rules-check as a child process and compares what it prints and its exit
// status. runTool changes to the documents' folder first, so bare file names can be passed and
// appear in the messages. The tests cover a mixed corpus, the shipped document and a missing file.
struct ToolRun {
    std::string output;
    // Stays -1 when the pipe cannot be opened, and is set to -1 when the tool did not exit
    // normally, so it cannot pass for an expected 0 or 1.
    int status = -1;
};

// The shell splits the arguments at spaces, which lets one string carry many file names. Only
// standard output is collected.
ToolRun runTool(const std::string& folder, const std::string& arguments) {
    const std::string tool = testing::inBuild("autoconfig/tarnwick-rules-check").string();
    const std::string command = "cd '" + folder + "' && '" + tool + "' " + arguments;
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(RulesCheckToolTest, CorpusGivesExactlyTheExpectedMessages) {
    const std::string folder = testing::inSource("tests/autoconfig/fixtures/rules").string();
    std::string names;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
    // Directory order is unspecified, and the output has to line up with expected.txt.
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 7u);
    for (const auto& file : files) names += file + " ";
    auto run = runTool(folder, names);
    EXPECT_EQ(run.output, testing::readFile(folder + "/expected.txt"));
    EXPECT_EQ(run.status, 1);
}

TEST(RulesCheckToolTest, ShippedDocumentPasses) {
    auto document = TarnAutoConfig::shippedRulesDocument();
    auto run = runTool(document.parent_path().string(), document.filename().string());
    // rfind from position 0 tests the beginning of the output, so the rest of the line may change
    // freely.
    EXPECT_EQ(run.output.rfind("rules.v1.json: ok (24 knobs, ", 0), 0u) << run.output;
    EXPECT_EQ(run.status, 0);
}

TEST(RulesCheckToolTest, MissingFileIsReported) {
    auto run = runTool(testing::inSource("tests/autoconfig/fixtures").string(), "no-such-rules.json");
    EXPECT_EQ(run.output, "no-such-rules.json: rules.v1.json missing from bundle\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace tarnwick
