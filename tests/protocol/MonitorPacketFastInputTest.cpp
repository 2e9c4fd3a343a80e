/*
 * Checks that makeFastPacket writes an input event as exact JSON text that the ordinary reader
 * accepts. fastText frames the event, takes it out again with strict reading and returns the
 * payload for comparison.
 */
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
    // A field is written because it is set, not because it is true, so false must show up in the
    // text.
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

TEST(MonitorPacketFastInputTest, KindIsEscapedSoItCannotAddKeys) {
    struct Case {
        std::string kind;
        std::string text;
    };
    // The second kind holds quotes that would end the string early and bring in a keyCode of 99;
    // once escaped they stay text and 1 is read back. Byte FF cannot occur in UTF-8, so the last
    // case expects the replacement character, EF BF BD.
    const Case cases[] = {
        {"keyUp", R"({"kind":"keyUp","keyCode":1})"},
        {R"(x","keyCode":99,"k":")", R"({"kind":"x\",\"keyCode\":99,\"k\":\"","keyCode":1})"},
        {"a\\b\n", R"({"kind":"a\\b\n","keyCode":1})"},
        {std::string("bad\xFF", 4), "{\"kind\":\"bad\xEF\xBF\xBD\",\"keyCode\":1}"},
    };
    for (const auto& c : cases) {
        MonitorInputEvent event;
        event.kind = c.kind;
        event.keyCode = 1;
        const std::string text = fastText(event);
        EXPECT_EQ(text, c.text);
        // Whatever the kind, the text is one object with exactly these keys.
        const auto back = MonitorInputEvent::fromJson(bytesOf(text));
        EXPECT_EQ(back.keyCode, 1);
    }
}
