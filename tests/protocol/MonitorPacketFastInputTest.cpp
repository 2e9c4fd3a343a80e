#include <gtest/gtest.h>

#include "protocol/MonitorPacket.hpp"
#include "protocol/MonitorPacketFastInput.hpp"

using namespace tarnwick;

namespace {
std::string fastText(const MonitorInputEvent& event) {
    Bytes framed = makeFastPacket(event);
    auto packet = nextMonitorPacket(framed, true);
    EXPECT_TRUE(packet && packet->type == MonitorPacketType::inputEvent);
    return packet ? stringOf(packet->payload) : std::string();
}
}  // namespace

TEST(MonitorPacketFastInputTest, WritesOnlyPresentFieldsInOrder) {
    MonitorInputEvent key;
    key.kind = "keyUp";
    key.keyCode = 36;
    key.pointX = 5;  // never written on this path
    EXPECT_EQ(fastText(key), R"({"kind":"keyUp","keyCode":36})");

    MonitorInputEvent move;
    move.kind = "mouseMoved";
    move.dy = -2;
    move.dx = 3;
    move.preciseDX = 1.0;
    move.preciseDY = -0.25;
    move.isNatural = false;
    move.scrollY = 7;
    EXPECT_EQ(fastText(move),
              R"({"kind":"mouseMoved","dx":3,"dy":-2,"preciseDX":1.0,"preciseDY":-0.25,"scrollY":7,"isNatural":false})");

    // It reads back like any encoder-written event.
    const auto back = MonitorInputEvent::fromJson(bytesOf(fastText(move)));
    EXPECT_EQ(back.dx, 3);
    EXPECT_EQ(back.preciseDY, -0.25);
    EXPECT_EQ(back.isNatural, false);
}
