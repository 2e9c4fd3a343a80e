// What a receiver can send at the readers of its small JSON messages: the
// trackpad-follows status, the drive's disk report and the prompt relay's
// question. A message nested deeper than the JSON bound is refused whole,
// even where the deep part is a member the reader would ignore; one longer
// than its reader takes is refused before it is parsed (10 MB of "[" cost a
// plain parse hundreds of megabytes); a well-formed one is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drive/IMacDrive.hpp"
#include "input/trackpad/TrackpadFollowsWire.hpp"
#include "input/watch/PromptRelayMessage.hpp"
#include "tests/support/ThreadCpuTime.hpp"

using namespace tarnwick;

namespace {

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `valid` with a member "x" nested `depth` deep spliced in before its last brace.
std::string withDeepMember(const std::string& valid, size_t depth) {
    return valid.substr(0, valid.size() - 1) + ",\"x\":" + nestedArrays(depth) + "}";
}

struct Reader {
    const char* name;
    std::string valid;
    std::function<bool(const Bytes&)> reads;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"trackpad follows status", R"({"devices":[{"address":"a0b1c2d3e4f5","name":"Trackpad"}],"op":"list","v":1})",
         [](const Bytes& b) { return TrackpadFollowsWire::Status::decode(b).has_value(); }},
        {"drive disk report", R"({"disks":[{"name":"Macintosh HD"}],"v":1})",
         [](const Bytes& b) { return IMacDrive::parseDiskReport(b).has_value(); }},
        {"prompt relay question", R"({"open":1,"relay":0,"seq":7,"v":1})",
         [](const Bytes& b) { return PromptRelayMessage::parseQuestion(b).has_value(); }},
    };
    return all;
}

}  // namespace

TEST(ReceiverJsonReaders, DeepAndOversizedMessagesAreRefusedAndValidOnesRead) {
    for (const auto& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_TRUE(reader.reads(bytesOf(reader.valid)));
        EXPECT_TRUE(reader.reads(bytesOf(withDeepMember(reader.valid, 20)))) << "a member nested 20 deep is fine";
        EXPECT_FALSE(reader.reads(bytesOf(withDeepMember(reader.valid, 40))));
        EXPECT_FALSE(reader.reads(bytesOf(nestedArrays(70'000))));
        // A well-formed message padded past what its reader takes.
        const std::string padded = reader.valid.substr(0, reader.valid.size() - 1) + ",\"pad\":\"" +
                                   std::string(TrackpadFollowsWire::kMaxStatusBytes, 'p') + "\"}";
        EXPECT_FALSE(reader.reads(bytesOf(padded)));
    }
}

TEST(ReceiverJsonReaders, TenMegabytesOfOpenBracketsCostNoParse) {
    const Bytes flood(10 * 1024 * 1024, '[');
    for (const auto& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const double start = tarnwick::testing::threadCpuSeconds();
        EXPECT_FALSE(reader.reads(flood));
        // Refused on its length: far below what parsing 10 MB takes even in
        // an optimised build.
        EXPECT_LT(tarnwick::testing::threadCpuSeconds() - start, 0.05);
    }
}
