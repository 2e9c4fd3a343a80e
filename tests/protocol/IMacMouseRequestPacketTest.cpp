// The iMac mouse request as one framed displayTweaks packet.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/InputMessages.hpp"

namespace tarnwick {
namespace {

TEST(IMacMouseRequestPacket, LocalPointerAloneIsItsOnlyKey) {
    const auto packet = makeIMacMouseRequestPacket(MonitorIMacMouseRequest{std::nullopt, false});
    ASSERT_TRUE(packet);
    const std::string json = R"({"localPointer":false})";
    // The first four bytes are a big-endian length that counts the type byte 0x38 and the JSON: 22
    // characters give 23. The length fits in the last byte only because this JSON is short.
    Bytes expected{0x00, 0x00, 0x00, static_cast<uint8_t>(json.size() + 1), 0x38};
    expected.insert(expected.end(), json.begin(), json.end());
    EXPECT_EQ(*packet, expected);
}

TEST(IMacMouseRequestPacket, NothingToSendGivesNoPacket) {
    // An infinite or NaN number refuses the whole request: the third case has a valid localPointer
    // beside it and still gives no packet.
    const std::optional<MonitorIMacMouseRequest> cases[] = {
        std::nullopt,
        MonitorIMacMouseRequest{},
        MonitorIMacMouseRequest{std::numeric_limits<double>::infinity(), true},
        MonitorIMacMouseRequest{std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_FALSE(makeIMacMouseRequestPacket(c));
}

TEST(IMacMouseRequestPacket, BothKeysAreWritten) {
    const auto packet = makeIMacMouseRequestPacket(MonitorIMacMouseRequest{1.5, true});
    ASSERT_TRUE(packet);
    EXPECT_EQ((*packet)[4], 0x38);
    // The JSON starts at offset 5, after four length bytes and the type byte.
    const auto back = MonitorIMacMouseRequest::fromJson(ByteView(packet->data() + 5, packet->size() - 5));
    EXPECT_EQ(back, (MonitorIMacMouseRequest{1.5, true}));
}

}  // namespace
}  // namespace tarnwick
