/*
 * Checks that JSON objects are written in one fixed form and read back under strict rules for
 * type, range and nesting depth. Writers build a text from single members; readers parse a text
 * and hand out typed values or further readers for nested objects and arrays. Bad input shows up
 * as a JsonError from the reader, while the bounded parse functions report it as an empty or
 * discarded result. Nested readers share their parent's document, which the last test checks by
 * address and by lifetime.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>
#include <limits>

#include "protocol/Json.hpp"
#include "tests/support/HostileInput.hpp"

using namespace tarnwick;

TEST(JsonTest, WritesSortedCompactObjectAndLeavesEmptyOptionalsOut) {
    JsonObjectWriter w;
    // The keys are set out of order and come out sorted. An empty optional leaves no trace, not
    // even a null.
    w.set("z", 1).set("a", std::string("x/y")).setOptional("none", std::optional<int>{}).setOptional("b", std::optional<bool>(true));
    EXPECT_EQ(w.text(), R"({"a":"x/y","b":true,"z":1})");
}

TEST(JsonTest, DoublesAreShortestRoundTripWithPointZero) {
    struct Case {
        double value;
        const char* text;
    };
    // A whole double keeps its ".0", so the text still shows it as a double, and each text must
    // read back to exactly the same value.
    for (auto c : {Case{1.0, R"({"d":1.0})"}, Case{0.1, R"({"d":0.1})"}, Case{-2.0, R"({"d":-2.0})"},
                   Case{16.666666666666668, R"({"d":16.666666666666668})"}, Case{1e300, R"({"d":1e+300})"}}) {
        JsonObjectWriter w;
        w.set("d", c.value);
        EXPECT_EQ(w.text(), c.text);
        EXPECT_EQ(JsonObjectReader::parse(w.text()).required<double>("d"), c.value);
    }
    JsonObjectWriter w;
    // JSON has no way to write infinity or NaN, so set() itself throws and no unreadable text is
    // produced.
    EXPECT_THROW(w.set("d", std::numeric_limits<double>::infinity()), JsonError);
    EXPECT_THROW(w.set("d", std::nan("")), JsonError);
}

TEST(JsonTest, IntegersAreCheckedForWidthSignAndFraction) {
    auto r = JsonObjectReader::parse(
        R"({"neg":-1,"big":300,"frac":1.5,"whole":2.0,"exp":1e3,"u64max":18446744073709551615,"i64min":-9223372036854775808,"huge":1e19,"s":"1","b":true})");
    // The requested type sets the range: -1 fails for both unsigned types, and 300 fails for eight
    // bits but fits sixteen.
    EXPECT_THROW(r.required<uint8_t>("neg"), JsonError);
    EXPECT_THROW(r.required<uint64_t>("neg"), JsonError);
    EXPECT_EQ(r.required<int64_t>("neg"), -1);
    EXPECT_THROW(r.required<uint8_t>("big"), JsonError);
    EXPECT_EQ(r.required<uint16_t>("big"), 300);
    EXPECT_THROW(r.required<int64_t>("frac"), JsonError);
    // What counts is the value, not the spelling: 2.0 and 1e3 have no fraction and are accepted as
    // integers, unlike 1.5 above.
    EXPECT_EQ(r.required<int64_t>("whole"), 2);
    EXPECT_EQ(r.required<uint32_t>("exp"), 1000u);
    EXPECT_EQ(r.required<uint64_t>("u64max"), std::numeric_limits<uint64_t>::max());
    EXPECT_THROW(r.required<int64_t>("u64max"), JsonError);
    EXPECT_EQ(r.required<int64_t>("i64min"), std::numeric_limits<int64_t>::min());
    // 1e19 is whole but above the signed 64-bit maximum of about 9.22e18, so it is refused, not
    // clamped.
    EXPECT_THROW(r.required<int64_t>("huge"), JsonError);
    EXPECT_THROW(r.required<int64_t>("s"), JsonError);
    EXPECT_THROW(r.required<int64_t>("b"), JsonError);
    EXPECT_THROW(r.required<bool>("s"), JsonError);
    EXPECT_EQ(r.required<double>("big"), 300.0);
}

TEST(JsonTest, MissingKeysAndShapes) {
    auto r = JsonObjectReader::parse(R"({"a":1,"o":{"x":true},"arr":[{"k":1}],"n":null})");
    EXPECT_THROW(r.required<int64_t>("missing"), JsonError);
    EXPECT_EQ(r.optional<int64_t>("missing"), std::nullopt);
    // A null counts as absent for an optional read.
    EXPECT_EQ(r.optional<int64_t>("n"), std::nullopt);
    EXPECT_TRUE(r.requiredObject("o").required<bool>("x"));
    EXPECT_EQ(r.requiredObjectArray("arr").at(0).required<int64_t>("k"), 1);
    EXPECT_THROW(r.requiredObject("a"), JsonError);
    EXPECT_THROW(JsonObjectReader::parse("[1]"), JsonError);
    EXPECT_THROW(JsonObjectReader::parse("{"), JsonError);
    EXPECT_THROW(JsonObjectReader::parse(""), JsonError);
}

namespace {
using tarnwick::testing::nestedJsonObjects;
// The outer object is one of the levels, so a depth of 3 gives two arrays: {"a":[[]]}. The depth
// must be at least 1, because depth - 1 is unsigned and would wrap at 0.
std::string nestedArraysInObject(std::size_t depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}
}  // namespace

TEST(JsonTest, DeeplyNestedDocumentsAreRefusedWhileParsing) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {nestedJsonObjects(kJsonMaxDepth), true},
        {nestedJsonObjects(kJsonMaxDepth + 1), false},
        {nestedArraysInObject(kJsonMaxDepth), true},
        {nestedArraysInObject(kJsonMaxDepth + 1), false},
        // 140 KB nested 70,000 deep: copying or printing it recursed off the stack.
        {nestedJsonObjects(70'000), false},
        {nestedArraysInObject(70'000), false},
    };
    // The ways of parsing must agree on the limit: a depth of kJsonMaxDepth passes and one more
    // fails, whether failure means an empty optional, a discarded value or an exception. Messages
    // show only the size, since the texts can be very long.
    for (const auto& c : cases) {
        EXPECT_EQ(parseBoundedJson(c.text).has_value(), c.accepted) << c.text.size();
        EXPECT_EQ(parseBoundedJsonOrDiscarded(bytesOf(c.text)).is_discarded(), !c.accepted) << c.text.size();
        if (c.accepted) {
            auto r = JsonObjectReader::parse(c.text);
            EXPECT_EQ(jsonText(r.value()), c.text);
        } else {
            EXPECT_THROW(JsonObjectReader::parse(c.text), JsonError) << c.text.size();
        }
    }
    // Depth is about containers only: a long flat array is fine.
    std::string flat = "{\"a\":[0";
    // 50,001 numbers in one array inside one object are still only two levels deep.
    for (int i = 0; i < 50'000; ++i) flat += ",1";
    flat += "]}";
    EXPECT_TRUE(parseBoundedJson(flat));
}

TEST(JsonTest, MemberReadersShareTheParsedDocument) {
    auto r = JsonObjectReader::parse(R"({"o":{"x":1},"arr":[{"k":2}]})");
    auto o = r.requiredObject("o");
    auto arr = r.requiredObjectArray("arr");
    // No copy of the member: the reader points into the parent's value.
    EXPECT_EQ(&o.value(), &r.value().at("o"));
    // Elements of an array are shared in the same way, so comparing addresses would catch a copy
    // that comparing values would miss.
    EXPECT_EQ(&arr.at(0).value(), &r.value().at("arr").at(0));
    auto optionalMember = r.optionalObject("o");
    ASSERT_TRUE(optionalMember);
    EXPECT_EQ(&optionalMember->value(), &r.value().at("o"));
    // The member reader keeps the document alive on its own.
    JsonObjectReader kept = [] { return JsonObjectReader::parse(R"({"o":{"x":7}})").requiredObject("o"); }();
    // The parent reader existed only inside the lambda and is gone by now, so this read depends on
    // the member reader sharing ownership of the document.
    EXPECT_EQ(kept.required<int64_t>("x"), 7);
}
