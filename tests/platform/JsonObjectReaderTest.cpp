// The checked reading every record from outside goes through: a reader
// closure over a record of the right shape gives the record; a field of any
// other shape, a document that is not an object, one nested past the bound
// and an exception the JSON library throws inside the closure all give no
// record, and nothing is thrown past readJsonRecord.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/JsonObjectReader.hpp"
#include "tests/support/HostileInput.hpp"

using namespace tarnwick;
using tarnwick::testing::WrongShape;

namespace {

struct Spot {
    std::string name;
    int32_t x = 0;
    uint16_t width = 0;
    std::vector<std::tuple<int32_t, int32_t>> corners;
    std::optional<bool> lit;
    bool operator==(const Spot&) const = default;
};

std::optional<Spot> readSpot(std::string_view text) {
    return readJsonRecord(text, [](const JsonObjectReader& o) {
        Spot s{o.required<std::string>("name"), o.required<int32_t>("x"), o.required<uint16_t>("width"), {},
               o.optional<bool>("lit")};
        for (const nlohmann::json& corner : jsonElements(o.requiredValue("corners"), "corners"))
            s.corners.push_back(jsonTupleAs<int32_t, int32_t>(corner, "corners"));
        return s;
    });
}

constexpr const char* kSpot = R"({"corners":[[1,-2],[3,4]],"lit":true,"name":"DUMMY1","width":1280,"x":-5})";

}  // namespace

TEST(JsonObjectReader, ARecordOfTheRightShapeReadsWhole) {
    EXPECT_EQ(readSpot(kSpot), (Spot{"DUMMY1", -5, 1280, {{1, -2}, {3, 4}}, true}));
    // Unknown keys are ignored; null is an optional left out.
    EXPECT_EQ(readSpot(R"({"corners":[],"lit":null,"name":"a","width":0,"x":0,"new":[{}]})"), (Spot{"a", 0, 0, {}, {}}));
}

TEST(JsonObjectReader, AnyValueOutOfShapeReadsAsNoRecord) {
    tarnwick::testing::expectWrongShapesRead(kSpot, [](std::string_view text) { return readSpot(text).has_value(); },
                                   [](const WrongShape& s) {
                                       return (s.kind == WrongShape::Kind::null && s.path == "/lit") ||
                                              (s.kind == WrongShape::Kind::negative && s.path.starts_with("/corners")) ||
                                              (s.kind == WrongShape::Kind::longText && s.path == "/name");
                                   });
    for (const char* text : {
             R"({"corners":[[1,2,3]],"name":"a","width":0,"x":0})",     // a corner of three values
             R"({"corners":[[1]],"name":"a","width":0,"x":0})",         // of one
             R"({"corners":[],"name":"a","width":65536,"x":0})",        // wider than 16 bits
             R"({"corners":[],"name":"a","width":0,"x":2147483648})",   // past a signed 32-bit field
             R"({"corners":[],"name":"a","width":0,"x":-2147483649})",
             "", "{", "not json", "null"})
        EXPECT_FALSE(readSpot(text)) << text;
}

// A closure that reaches past the checked accessors: the JSON library's own
// exceptions stop at the reader too.
TEST(JsonObjectReader, TheLibrarysOwnExceptionsStopAtTheReader) {
    const auto raw = [](std::string_view text) {
        return readJsonRecord(text, [](const JsonObjectReader& o) { return o.value().at("x").at(3).get<std::string>(); });
    };
    EXPECT_EQ(raw(R"({"x":[0,1,2,"three"]})"), "three");
    for (const char* text : {R"({"x":[0]})", R"({"x":{}})", R"({"x":[0,1,2,3]})", R"({})"})
        EXPECT_EQ(raw(text), std::nullopt) << text;
    std::string why;
    EXPECT_FALSE(finishesJsonRead([] { EXPECT_TRUE(nlohmann::json::parse("{").is_null()); }, &why));
    EXPECT_NE(why.find("parse"), std::string::npos) << why;
    EXPECT_FALSE(finishesJsonRead([] { throw JsonError("x: not a number"); }, &why));
    EXPECT_EQ(why, "x: not a number");
    EXPECT_TRUE(finishesJsonRead([] {}));
}

TEST(JsonObjectReader, ARecordNestedWithoutEndIsRefusedBeforeItIsBuilt) {
    const std::string deep = tarnwick::testing::nestedJsonObjects(70'000);
    EXPECT_FALSE(readJsonRecord(deep, [](const JsonObjectReader&) { return true; }));
    EXPECT_FALSE(parseBoundedJson(std::string_view(deep)));
}
