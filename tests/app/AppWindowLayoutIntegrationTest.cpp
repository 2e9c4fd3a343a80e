// The `tarnwick` program keeps the window layout of the receiver's display
// while it streams in Extend with window layouts on: a snapshot file named by
// the SHA-256 of the display's key appears in "Window layouts" of the data
// folder, owner-only, and reads back as a snapshot of the virtual display.

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "builtin/TarnWindowLayout.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

std::optional<std::filesystem::path> layoutFile(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") return entry.path();
    return std::nullopt;
}

TEST(AppWindowLayout, TheAppStreamingInExtendKeepsTheReceiverDisplaysLayoutFile) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start(R"(	"app.tarnwick.preferences.restoreWindows": {"bool": true})");
    ASSERT_TRUE(rig.app);

    const auto layouts = rig.folder.path() / ".local" / "share" / "tarnwick" / "Window layouts";
    std::optional<std::filesystem::path> file;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         !(file = layoutFile(layouts)) && std::chrono::steady_clock::now() < end && !rig.app->waitForExit(100ms);) {
    }
    ASSERT_TRUE(file) << "no layout file in " << layouts << "\n" << rig.tail();
    EXPECT_TRUE(std::regex_match(file->filename().string(), std::regex("[0-9a-f]{64}\\.json")));
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(*file).permissions() & perms::all, perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::status(layouts).permissions() & perms::all, perms::owner_all);
    std::ifstream in(*file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto snapshot = TarnWindowLayout::load(text);
    ASSERT_TRUE(snapshot) << text;
    EXPECT_GT(snapshot->display.x, 0) << "the virtual display stands beside the screen: " << text;
}

}  // namespace
