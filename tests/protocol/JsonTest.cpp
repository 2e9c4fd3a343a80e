#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/Json.hpp"

using namespace tarnwick;

TEST(JsonTest, WritesSortedCompactObjectAndLeavesEmptyOptionalsOut) {
    JsonObjectWriter w;
    w.set("z", 1).set("a", std::string("x/y")).setOptional("none", std::optional<int>{}).setOptional("b", std::optional<bool>(true));
    EXPECT_EQ(w.text(), R"({"a":"x/y","b":true,"z":1})");
}

TEST(JsonTest, DoublesAreShortestRoundTripWithPointZero) {
    struct Case {
        double value;
        const char* text;
    };
    for (auto c : {Case{1.0, R"({"d":1.0})"}, Case{0.1, R"({"d":0.1})"}, Case{-2.0, R"({"d":-2.0})"},
                   Case{16.666666666666668, R"({"d":16.666666666666668})"}, Case{1e300, R"({"d":1e+300})"}}) {
        JsonObjectWriter w;
        w.set("d", c.value);
        EXPECT_EQ(w.text(), c.text);
        EXPECT_EQ(JsonObjectReader::parse(w.text()).required<double>("d"), c.value);
    }
    JsonObjectWriter w;
    EXPECT_THROW(w.set("d", std::numeric_limits<double>::infinity()), JsonError);
    EXPECT_THROW(w.set("d", std::nan("")), JsonError);
}

TEST(JsonTest, IntegersAreCheckedForWidthSignAndFraction) {
    auto r = JsonObjectReader::parse(
        R"({"neg":-1,"big":300,"frac":1.5,"whole":2.0,"exp":1e3,"u64max":18446744073709551615,"i64min":-9223372036854775808,"huge":1e19,"s":"1","b":true})");
    EXPECT_THROW(r.required<uint8_t>("neg"), JsonError);
    EXPECT_THROW(r.required<uint64_t>("neg"), JsonError);
    EXPECT_EQ(r.required<int64_t>("neg"), -1);
    EXPECT_THROW(r.required<uint8_t>("big"), JsonError);
    EXPECT_EQ(r.required<uint16_t>("big"), 300);
    EXPECT_THROW(r.required<int64_t>("frac"), JsonError);
    EXPECT_EQ(r.required<int64_t>("whole"), 2);
    EXPECT_EQ(r.required<uint32_t>("exp"), 1000u);
    EXPECT_EQ(r.required<uint64_t>("u64max"), std::numeric_limits<uint64_t>::max());
    EXPECT_THROW(r.required<int64_t>("u64max"), JsonError);
    EXPECT_EQ(r.required<int64_t>("i64min"), std::numeric_limits<int64_t>::min());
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
    EXPECT_EQ(r.optional<int64_t>("n"), std::nullopt);
    EXPECT_TRUE(r.requiredObject("o").required<bool>("x"));
    EXPECT_EQ(r.requiredObjectArray("arr").at(0).required<int64_t>("k"), 1);
    EXPECT_THROW(r.requiredObject("a"), JsonError);
    EXPECT_THROW(JsonObjectReader::parse("[1]"), JsonError);
    EXPECT_THROW(JsonObjectReader::parse("{"), JsonError);
    EXPECT_THROW(JsonObjectReader::parse(""), JsonError);
}
