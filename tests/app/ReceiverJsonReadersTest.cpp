// What a receiver can send at the readers of its small JSON messages: the
// trackpad-follows status, the drive's disk report and the prompt relay's
// question. A message nested deeper than the JSON bound is refused whole,
// even where the deep part is a member the reader would ignore; one longer
// than its reader takes is refused before it is parsed (10 MB of "[" cost a
// plain parse hundreds of megabytes); a well-formed one is read. And every
// JSON message of the receiver with a value out of shape anywhere is dropped,
// never thrown past its reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drive/IMacDrive.hpp"
#include "input/trackpad/TrackpadFollowsWire.hpp"
#include "input/watch/PromptRelayMessage.hpp"
#include "links/ClockOffsetReport.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "protocol/PairProbeMessage.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/ShowOnIMacWire.hpp"
#include "session/SenderInboundCase.hpp"
#include "tests/support/HostileInput.hpp"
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

namespace {

struct Message {
    std::string name;
    std::string good;
    std::function<bool(std::string_view)> reads;
};

template <class T>
Message record(const char* name, const T& good = T{}) {
    return {name, stringOf(good.toJson()),
            [](std::string_view text) { return decodeJsonRecord<T>(bytesOf(text)).has_value(); }};
}

template <class F>
Message parsed(const char* name, std::string good, F parse) {
    return {name, std::move(good), [parse](std::string_view text) { return parse(bytesOf(text)).has_value(); }};
}

}  // namespace

// Every JSON message a receiver sends, of the right shape with a value put
// out of shape in turn: none of the shapes no field takes reads, and nothing
// is thrown past the reader (a throw here would end the app).
TEST(ReceiverJsonReaders, EveryMessageOutOfShapeAnywhereIsDropped) {
    MonitorInputEvent key;
    key.kind = "keyDown";
    key.keyCode = 38;
    MonitorClipboard clipboard;
    clipboard.text = "copied";
    const std::vector<Message> messages = {
        record<PairCapability>("pair capability"),
        record<MonitorHelloReceiver>("hello"),
        record<MonitorDisplayProfile>("display profile"),
        record<MonitorCreateSessionAck>("session created"),
        record<MonitorUILanguageUpdate>("language"),
        record<MonitorHeartbeat>("heartbeat"),
        record<MonitorTeardown>("teardown"),
        record<MonitorInputEvent>("input event", key),
        record<MonitorDisplayTweaks>("display tweaks"),
        record<MonitorClipboard>("clipboard", clipboard),
        record<MonitorPresentFeedback>("presentation feedback"),
        record<ClockOffsetReport>("clock offset"),
        parsed("prompt relay question", R"({"open":1,"relay":1,"seq":7,"v":1,"why":"a password"})",
               [](ByteView b) { return PromptRelayMessage::parseQuestion(b); }),
        parsed("drive disk report", R"({"disks":[{"name":"Macintosh HD"}],"v":1})",
               [](ByteView b) { return IMacDrive::parseDiskReport(Bytes(b.begin(), b.end())); }),
        parsed("camera state", R"({"camera":"allowed","v":1})", [](ByteView b) { return parseCameraState(b); }),
        parsed("pair probe", R"({"id":"p1","kind":"result","linkGbps":9.5,"version":1})",
               [](ByteView b) { return PairProbeMessage::decode(b); }),
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message.name);
        tarnwick::testing::expectWrongShapesRefused(message.good, message.reads);
    }
    // The show-on-iMac status needs its version and result; a seq, show or
    // reason out of shape falls back to 0 or an empty text, by the wire's rules.
    using Kind = tarnwick::testing::WrongShape::Kind;
    tarnwick::testing::checkWrongShapes(
        R"({"reason":"","result":"opened","seq":3,"show":"camera","v":1})",
        [](std::string_view text) { return ShowOnIMacWire::Status::parse(bytesOf(text)).has_value(); },
        [](const tarnwick::testing::WrongShape& s) -> std::optional<bool> {
            if (s.path == "/v" || s.path == "/result") return s.kind == Kind::longText;
            if (s.kind == Kind::document || s.kind == Kind::deep) return false;
            return std::nullopt;
        });
    // The trackpad status takes what it can of a status and leaves the rest
    // out, by its rules: only nothing may be thrown.
    tarnwick::testing::checkWrongShapes(
        R"({"devices":[{"address":"a0b1c2d3e4f5","connected":1,"kind":"trackpad","model":"Magic","name":"Trackpad"}],)"
        R"("op":"list","result":"ok","seq":4,"v":1})",
        [](std::string_view text) { return TrackpadFollowsWire::Status::decode(bytesOf(text)).has_value(); },
        [](const tarnwick::testing::WrongShape&) { return std::nullopt; });
}
