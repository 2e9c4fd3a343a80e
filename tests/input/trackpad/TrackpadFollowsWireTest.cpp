/*
 * Checks the trackpad messages in both directions: requests are built and compared as exact text,
 * while status text goes through decodeText into Status::decode and the decoded fields are
 * compared. Tables drive the status header, device list and address checks, and each row is traced
 * by its own input. The address helpers and the method parser are called directly, without a
 * message around them. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "input/trackpad/TrackpadFollowsWire.hpp"

namespace tarnwick {
namespace {
using namespace TrackpadFollowsWire;

// The byte count comes from the string, so its terminating zero is left out and the empty row
// reaches the decoder as zero bytes.
std::optional<Status> decodeText(const std::string& text) {
    return Status::decode(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The comparison is on text, so member order and spacing count: the fields are set as v, seq, op,
// address, method but written by name. An empty address is still written, as "".
TEST(TrackpadFollowsWire, RequestsAreOneSortedLineWithEveryMember) {
    Request list{1, 1, "list", "", "A"};
    EXPECT_EQ(list.encode(), R"({"address":"","method":"A","op":"list","seq":1,"v":1})");
    Request release{1, 5, "release", "A1-B2/C3:D4:E5:F6", "B"};
    EXPECT_EQ(release.encode(), R"({"address":"A1-B2/C3:D4:E5:F6","method":"B","op":"release","seq":5,"v":1})");
}

TEST(TrackpadFollowsWire, StatusHeadersReadLeniently) {
    struct Case {
        const char* json;
        std::optional<int64_t> v, seq;  // none: the status does not decode
    };
    // Fractions are cut, so 7.9 reads as 7 and 2.5 as 2. A string or boolean falls back to the
    // default, 1 for v and 0 for seq. A v of 0, or an op that is empty, missing or not a string,
    // refuses the whole status.
    const Case cases[] = {
        {R"({"op":"list"})", 1, 0},
        {R"({"op":"list","seq":7.9})", 1, 7},
        {R"({"op":"list","seq":"7"})", 1, 0},
        {R"({"op":"list","seq":-3})", 1, -3},
        {R"({"op":"list","v":"2"})", 1, 0},
        {R"({"op":"list","v":true})", 1, 0},
        {R"({"op":"list","v":2.5})", 2, 0},
        {R"({"op":"list","v":0})", std::nullopt, std::nullopt},
        {R"({"op":""})", std::nullopt, std::nullopt},
        {R"({"seq":1})", std::nullopt, std::nullopt},
        {R"({"op":5})", std::nullopt, std::nullopt},
        {R"([{"op":"list"}])", std::nullopt, std::nullopt},
        {R"({"op":"list")", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto status = decodeText(c.json);
        // This must be an ASSERT, since the lines below read both optionals. A failure here ends
        // the whole test, so later rows do not run.
        ASSERT_EQ(status.has_value(), c.v.has_value());
        if (!status) continue;
        EXPECT_EQ(status->v, *c.v);
        EXPECT_EQ(status->seq, *c.seq);
    }
}

// The last field is listsDevices: false here tells a status without a list from one with an empty
// list, which the next table expects to give true.
TEST(TrackpadFollowsWire, OnlyOpGivesDefaultsWithoutList) {
    auto status = decodeText(R"({"op":"takeBack","extra":[1,2]})");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (Status{1, 0, "takeBack", "", "", {}, false}));
}

TEST(TrackpadFollowsWire, DeviceListsKeepUsableDevicesOnly) {
    struct Case {
        const char* devices;
        bool lists;
        std::vector<Device> expected;
    };
    // Expected fields run address, name, kind, model, connected, cable. A numeric model becomes
    // text, 1234 to "1234", and kind is lowercased; a value of the wrong type leaves the field
    // empty or false but keeps the device.
    const Case cases[] = {
        {R"([])", true, {}},
        {R"({})", false, {}},
        {R"(3)", false, {}},
        {R"([1,{"address":"a1b2c3d4e5f6"}])", true, {{"a1b2c3d4e5f6", "", "", "", false, false}}},
        // ten and fourteen hex digits are dropped; spaces between the pairs are kept as written
        {R"([{"address":"a1:b2:c3:d4:e5"},{"address":"a1b2c3d4e5f6a7"},{"address":"A1 B2 C3 D4 E5 F6"}])", true,
         {{"A1 B2 C3 D4 E5 F6", "", "", "", false, false}}},
        {R"([{"address":"a1b2c3d4e5f6","model":1234,"kind":"Trackpad","name":"Pad","connected":1,"cable":true}])",
         true, {{"a1b2c3d4e5f6", "Pad", "trackpad", "1234", true, true}}},
        {R"([{"address":"a1b2c3d4e5f6","model":true,"kind":7,"connected":"yes","cable":0}])", true,
         {{"a1b2c3d4e5f6", "", "", "", false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devices);
        auto status = decodeText(std::string(R"({"op":"list","result":"ok","devices":)") + c.devices + "}");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->listsDevices, c.lists);
        EXPECT_EQ(status->devices, c.expected);
    }
}

TEST(TrackpadFollowsWire, AddressFormsKeepOnlyAsciiHexDigits) {
    struct Case {
        const char* address;
        const char* key;
        const char* colon;
    };
    // The split literal in the full-width row is needed: written as one, the c would be read as
    // another digit of the \x92 escape.
    const Case cases[] = {
        {"A1-B2-C3-D4-E5-F6", "a1b2c3d4e5f6", "a1:b2:c3:d4:e5:f6"},
        {"a1:b2:c3:d4:e5:f6", "a1b2c3d4e5f6", "a1:b2:c3:d4:e5:f6"},
        {"a1b\xEF\xBC\x92" "c", "a1bc", "a1:bc"},  // a full-width digit is left out
        {"abc", "abc", "ab:c"},
        {"xyz", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(addressKey(c.address), c.key);
        // Pairs are counted from the left, so an odd last digit stands alone: "abc" gives "ab:c".
        EXPECT_EQ(colonAddress(c.address), c.colon);
    }
}

TEST(TrackpadFollowsWire, MethodsReadExactlyTheirLetters) {
    EXPECT_EQ(methodFromString("A"), Method::a);
    EXPECT_EQ(methodFromString("B"), Method::b);
    EXPECT_FALSE(methodFromString("a"));
    EXPECT_FALSE(methodFromString("AB"));
}

}  // namespace
}  // namespace tarnwick
