// The button-up that ends a held button on a private Xvfb: a button pressed
// with XTest is let go by releaseMouseButton, each button by its own number.
#include <gtest/gtest.h>

#include "input/MouseButtonRelease.hpp"
#include "input/PointerSource.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

TEST(MouseButtonRelease, EachHeldButtonIsLetGo) {
    tarnwick::testing::XvfbServer xvfb(640, 480);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::FakePointer fake(xvfb.display());
    auto source = makeX11PointerSource(xvfb.display());
    struct Case {
        int button;      // ours
        uint8_t xButton;  // the X server's number
        uint8_t mask;
    };
    const Case cases[] = {{0, 1, 0b001}, {1, 3, 0b010}, {2, 2, 0b100}};
    for (const auto& c : cases) {
        fake.button(c.xButton, true);
        auto pressed = source->position();
        ASSERT_TRUE(pressed);
        EXPECT_EQ(pressed->buttons, c.mask) << "button " << c.button;
        EXPECT_TRUE(releaseMouseButton(xvfb.display(), c.button));
        auto released = source->position();
        ASSERT_TRUE(released);
        EXPECT_EQ(released->buttons, 0) << "button " << c.button;
    }
    EXPECT_FALSE(releaseMouseButton(xvfb.display(), 3));
    EXPECT_FALSE(releaseMouseButton(xvfb.display(), -1));
}
