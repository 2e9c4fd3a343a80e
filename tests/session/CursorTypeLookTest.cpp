// The cursor shape's code the receiver draws its pointer by: the cursor
// theme's name first, the picture's size and hot spot for a cursor without a
// known name, looked at again only when the cursor's serial changes.
#include <gtest/gtest.h>

#include "session/CursorTypeLook.hpp"

using namespace tarnwick;

namespace {

SessionCursorImage cursor(uint32_t serial, std::string name, int w = 24, int h = 24, int hx = 0, int hy = 0) {
    SessionCursorImage image;
    image.serial = serial;
    image.width = w;
    image.height = h;
    image.hotX = hx;
    image.hotY = hy;
    image.argb.assign(size_t(w) * size_t(h), 0xFF000000u);
    image.name = std::move(name);
    return image;
}

TEST(CursorTypeLook, ThemeNamesGiveTheirShapes) {
    const struct {
        const char* name;
        std::optional<int> type;
    } cases[] = {
        {"left_ptr", 0},      {"default", 0},     {"xterm", 1},          {"text", 1},
        {"hand2", 2},         {"pointer", 2},     {"sb_h_double_arrow", 3}, {"col-resize", 3},
        {"sb_v_double_arrow", 4}, {"ns-resize", 4}, {"grab", 5},         {"closedhand", 5},
        {"crosshair", 6},     {"nwse-resize", 7}, {"bd_double_arrow", 7}, {"nesw-resize", 8},
        {"fd_double_arrow", 8}, {"watch", std::nullopt}, {"", std::nullopt}, {"XTERM", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cursorTypeFromName(c.name), c.type) << c.name;
}

TEST(CursorTypeLook, AKnownNameWinsOverTheGeometryAndAnUnknownOneFallsBackToIt) {
    // An 8 x 16 picture with its hot spot in the middle reads as an I-beam.
    CursorTypeLook look;
    EXPECT_EQ(look.currentCursorType(cursor(1, "pointer", 8, 16, 4, 8)), 2);
    EXPECT_EQ(look.currentCursorType(cursor(2, "", 8, 16, 4, 8)), 1);
    EXPECT_EQ(look.currentCursorType(cursor(3, "watch", 8, 8, 4, 4)), 3);
    EXPECT_EQ(look.currentCursorType(cursor(4, "watch", 24, 24, 0, 0)), 0);
}

TEST(CursorTypeLook, TheSameSerialKeepsItsAnswerAndNoCursorLeavesTheCacheAlone) {
    CursorTypeLook look;
    EXPECT_EQ(look.currentCursorType(cursor(7, "xterm")), 1);
    // Same serial: the cursor was not looked at again.
    EXPECT_EQ(look.currentCursorType(cursor(7, "pointer")), 1);
    EXPECT_EQ(look.currentCursorType(std::nullopt), 0);
    EXPECT_EQ(look.currentCursorType(cursor(7, "pointer")), 1);
    EXPECT_EQ(look.currentCursorType(cursor(8, "pointer")), 2);
}

}  // namespace
