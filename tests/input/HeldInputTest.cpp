// The record of held keys and buttons: what it holds as presses come and go,
// and its text, which a watcher of another build may read.
#include <gtest/gtest.h>

#include "input/HeldInput.hpp"
#include "tests/support/HostileInput.hpp"

using namespace tarnwick;

namespace {

using Kind = HeldInput::Kind;

TEST(HeldInput, HoldsEachPressOnceInTheOrderPressed) {
    HeldInput record;
    EXPECT_TRUE(record.add({Kind::key, 38}));
    EXPECT_TRUE(record.add({Kind::button, 1}));
    EXPECT_FALSE(record.add({Kind::key, 38})) << "a key pressed again while down";
    EXPECT_TRUE(record.add({Kind::button, 38})) << "button 38 is not key 38";
    EXPECT_EQ(record.held, (std::vector<HeldInput::Press>{{Kind::key, 38}, {Kind::button, 1}, {Kind::button, 38}}));
    EXPECT_TRUE(record.remove({Kind::key, 38}));
    EXPECT_FALSE(record.remove({Kind::key, 38})) << "released twice";
    EXPECT_FALSE(record.remove({Kind::key, 1}));
    EXPECT_EQ(record.held, (std::vector<HeldInput::Press>{{Kind::button, 1}, {Kind::button, 38}}));
}

TEST(HeldInput, ItsTextReadsBackAsItWas) {
    HeldInput record;
    record.owner = {4242, 987654321012ull};
    record.held = {{Kind::key, 255}, {Kind::button, 3}, {Kind::key, 8}};
    EXPECT_EQ(HeldInput::fromJson(record.toJson()), record);
    record.repeatOff = {255, 8};
    EXPECT_EQ(HeldInput::fromJson(record.toJson()), record);
    // A record of a build that turned no repeat off reads the same.
    EXPECT_EQ(HeldInput::fromJson(R"({"version":1,"owner":{"pid":1,"started":2},"held":[["key",38]]})")->repeatOff,
              std::vector<uint8_t>{});
    HeldInput none;
    none.owner = {1, 2};
    EXPECT_EQ(HeldInput::fromJson(none.toJson()), none);
}

TEST(HeldInput, TextThatIsNotARecordReadsAsNone) {
    const char* texts[] = {
        "",
        "not json",
        "[]",
        R"({"owner":{"pid":1,"started":2},"held":[]})",                             // no version
        R"({"version":2,"owner":{"pid":1,"started":2},"held":[]})",                 // a later version
        R"({"version":1,"held":[]})",                                               // no owner
        R"({"version":1,"owner":{"pid":1,"started":2}})",                           // nothing held said
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[["pedal",3]]})",       // an unknown kind
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[["key",256]]})",       // no such key code
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[["button",-1]]})",
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[["key","a"]]})",
        R"({"version":1,"owner":{"pid":"x","started":2},"held":[]})",
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[],"repeatOff":38})",     // not a list
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[],"repeatOff":[256]})",  // no such key code
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[],"repeatOff":["a"]})",
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[],"repeatOff":[3.5]})",
        R"({"version":"1"})",  // any client of the X server can write these
        R"({"version":[1]})",
        R"({"version":1,"owner":{"pid":4294967297,"started":2},"held":[]})",  // a pid past 32 bits, not pid 1
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[["key",38,1]]})",
        R"({"version":1,"owner":{"pid":1,"started":2},"held":[["key"]]})",
    };
    for (const char* text : texts) EXPECT_FALSE(HeldInput::fromJson(text)) << text;
}

// Every value of a record put out of shape in turn (another type, null,
// numbers no field takes, a nesting past the bound): none is read, nothing is
// thrown. Only a negative pid (a signed field) and a wide start time read.
TEST(HeldInput, ARecordOutOfShapeAnywhereReadsAsNone) {
    HeldInput record;
    record.owner = {4242, 987654321012ull};
    record.held = {{Kind::key, 38}, {Kind::button, 1}};
    using tarnwick::testing::WrongShape;
    tarnwick::testing::expectWrongShapesRead(
        record.toJson(), [](std::string_view text) { return HeldInput::fromJson(text).has_value(); },
        [](const WrongShape& s) {
            return (s.path == "/owner/pid" && s.kind == WrongShape::Kind::negative) ||
                   (s.path == "/owner/started" && s.kind == WrongShape::Kind::wide);
        });
}

}  // namespace
