// The frame dump: a switch file with a count arms it; the next frames are
// written byte for byte with a manifest, into an owner-only folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "pipeline/FrameDump.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Runs a FrameDump over a temporary folder with a hand-set clock. Tests write the switch file,
// move now_ and call arm; files are looked at after the queue has been run. The services capture
// this, and dump_ is declared last so that it is destroyed before the members they use.
class FrameDumpTest : public ::testing::Test {
protected:
    FrameDumpTest() {
        FrameDump::Services s;
        s.flag = dir_ / "frame-dump";
        s.logs = dir_ / "Logs" / "Tarnwick";
        s.log = [this](const std::string& line) { lines_.push_back(line); };
        s.clock = [this] { return now_; };
        s.flagExists = [](const std::filesystem::path& path) { return std::filesystem::exists(path); };
        // A fixed wall time makes the start of the dump folder's name predictable.
        s.wallMs = [] { return uint64_t(1700000000123); };
        // Copying and writing share one pumped queue, so a single runUntilIdle finishes both
        // stages.
        s.copyQueue = queue_;
        s.writeQueue = queue_;
        dump_ = std::make_unique<FrameDump>(std::move(s));
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next arm call looks for it.
    void writeSwitch(const std::string& text) { std::ofstream(dir_ / "frame-dump") << text; }

    // A 4 × 2 BGRA frame whose bytes all hold `value`.
    static PixelBuffer frame(uint8_t value) {
        // Four bytes a pixel give 16 bytes a row and 32 in all, the size expected of each raw
        // file.
        auto pixels = FramePixels::packed(4, 2);
        std::fill(pixels->storage.begin(), pixels->storage.end(), value);
        return pixels;
    }

    std::filesystem::path onlyDumpFolder() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Logs" / "Tarnwick")) found.push_back(entry);
        // This expectation does not end the function, so the return below must also cope with an
        // empty list. A missing parent folder makes the iterator throw instead.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::filesystem::path() : found.front();
    }

    static unsigned mode(const std::filesystem::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Keeps the permission bits and drops the file type, so folders and files compare with
        // plain octal modes.
        return st.st_mode & 0777;
    }

    TempDir dir_;
    double now_ = 100;
    std::vector<std::string> lines_;
    std::shared_ptr<PumpedQueue> queue_ = std::make_shared<PumpedQueue>("app.tarnwick.test.dump", true);
    std::unique_ptr<FrameDump> dump_;
};

TEST_F(FrameDumpTest, ASwitchWithACountWritesThatManyFramesAndTheirManifestOwnerOnly) {
    dump_->arm(frame(1), 10, 1, 1);  // no switch yet
    writeSwitch("2\n");
    // The call above used up the look at 100 s; the next one is due a full second later.
    now_ += 1.0;
    // This call finds the switch and also takes its own frame as the first of the two.
    dump_->arm(frame(7), 1000, 5, 1);
    dump_->arm(frame(9), 2000, 6, std::nullopt);
    dump_->arm(frame(3), 3000, 7, 1);  // the dump took its two frames
    queue_->runUntilIdle();

    EXPECT_FALSE(std::filesystem::exists(dir_ / "frame-dump")) << "the switch is consumed";
    const auto folder = onlyDumpFolder();
    EXPECT_EQ(folder.filename().string().rfind("frames-1700000000123-", 0), 0u) << folder;
    // Eight more characters follow the time stamp in the folder's name.
    EXPECT_EQ(folder.filename().string().size(), std::string("frames-1700000000123-").size() + 8);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(readFile(folder / "001.raw"), std::string(32, char(7)));
    EXPECT_EQ(readFile(folder / "002.raw"), std::string(32, char(9)));
    EXPECT_FALSE(std::filesystem::exists(folder / "003.raw"));
    for (const char* name : {"001.raw", "002.raw", "frames.json"}) EXPECT_EQ(mode(folder / name), 0600u) << name;

    const auto manifest = nlohmann::json::parse(readFile(folder / "frames.json"));
    EXPECT_EQ(manifest["width"], 4);
    EXPECT_EQ(manifest["height"], 2);
    EXPECT_EQ(manifest["bytesPerRow"], 16);
    EXPECT_EQ(manifest["pixelFormat"], 0x42475241u);
    ASSERT_EQ(manifest["frames"].size(), 2u);
    EXPECT_EQ(manifest["frames"][0],
              nlohmann::json({{"file", "001.raw"}, {"width", 4}, {"height", 2}, {"bytesPerRow", 16},
                              {"pixelFormat", 0x42475241u}, {"tileFormat", 1}, {"captureNs", 1000}, {"sequence", 5}}));
    // A frame armed without a tile format has no such key at all, rather than a null value.
    EXPECT_FALSE(manifest["frames"][1].contains("tileFormat"));
    EXPECT_EQ(manifest["frames"][1]["sequence"], 6);
    // Keys in sorted order, pretty-printed.
    EXPECT_NE(readFile(folder / "frames.json").find("{\n  \"bytesPerRow\": 16,\n  \"frames\": ["), std::string::npos);
    EXPECT_EQ(lines_.front(), "[frame-dump] armed 2 frames");
    EXPECT_EQ(lines_.back(), "[frame-dump] written 2 frames to " + folder.string());
}

// Looks fall at 100 s and 101 s, while the call at 100.5 s leaves the file alone. The first look
// finds nothing but still starts the interval, and a gap of exactly one second is enough.
TEST_F(FrameDumpTest, TheSwitchIsLookedForAtMostOnceASecond) {
    dump_->arm(frame(1), 0, 1, 1);
    writeSwitch("1");
    now_ += 0.5;
    dump_->arm(frame(1), 0, 2, 1);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "frame-dump"));
    now_ += 0.5;
    dump_->arm(frame(1), 0, 3, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "frame-dump"));
    queue_->runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(onlyDumpFolder() / "001.raw"));
}

// Surrounding white space and a sign are accepted, and numbers out of range are clamped: -3 gives
// 1 and 999 gives 60. Text that is not wholly a number, such as 4x, arms nothing.
TEST_F(FrameDumpTest, TheCountIsADecimalClampedToOneToSixtyAndAnythingElseIsConsumedWithoutArming) {
    const std::vector<std::pair<std::string, int>> cases = {
        {" 5 \n", 5}, {"+2", 2}, {"0", 1}, {"-3", 1}, {"999", 60}, {"abc", 0}, {"", 0}, {"4x", 0},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE("switch \"" + text + "\"");
        writeSwitch(text);
        // Two seconds on, the next look is due whatever the case before did.
        now_ += 2;
        lines_.clear();
        dump_->arm(frame(1), 0, 1, 1);
        // Unreadable text is removed as well, otherwise the same bad switch would be read again at
        // each look.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "frame-dump"));
        if (count > 0) {
            ASSERT_FALSE(lines_.empty());
            EXPECT_EQ(lines_.front(), "[frame-dump] armed " + std::to_string(count) + " frames");
        } else {
            EXPECT_TRUE(lines_.empty());
        }
        // The arming call has already taken one frame, so a count of 5 leaves 4; a refused text
        // leaves 0, not -1.
        EXPECT_EQ(dump_->remaining(), std::max(count - 1, 0));
        // The rest of the dump, so that the next case starts idle.
        while (dump_->remaining() > 0) dump_->arm(frame(1), 0, 1, 1);
        // Finishes this case's writes before the next switch is set.
        queue_->runUntilIdle();
    }
}

}  // namespace
