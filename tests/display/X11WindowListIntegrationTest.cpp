/*
 * Creates four windows on a private X server and checks which of them the window list source
 * reports, in what order and with which facts. The test works on its own connection while the
 * source gets only the display name, so the server must have handled the test's requests before
 * the list is read. The same source then feeds the HDR filter.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>

#include "display/X11WindowList.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {
xcb_window_t makeWindow(xcb_connection_t* c, const xcb_screen_t* s, int x, int y, int w, int h, bool overrideRedirect) {
    const xcb_window_t id = xcb_generate_id(c);
    const uint32_t values[] = {overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, s->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    return id;
}
void setCardinal(xcb_connection_t* c, xcb_window_t w, const char* name, uint32_t v) {
    // With only_if_exists at 0 the server creates a name it does not know yet.
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, r->atom, XCB_ATOM_CARDINAL, 32, 1, &v);
    free(r);
}
}  // namespace

TEST(X11WindowList, ListsMappedWindowsFrontToBackWithTheirFacts) {
    tarnwick::testing::XvfbServer server(800, 600);
    if (!server.started()) GTEST_SKIP() << server.failure();
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto back = makeWindow(c, s, 10, 20, 300, 200, false);
    const auto hidden = makeWindow(c, s, 0, 0, 50, 50, false);
    const auto front = makeWindow(c, s, 100, 120, 200, 100, false);
    const auto menu = makeWindow(c, s, 5, 5, 40, 40, true);
    setCardinal(c, back, "_NET_WM_PID", 4242);
    setCardinal(c, front, "_NET_WM_WINDOW_OPACITY", 0);
    xcb_map_window(c, back);
    xcb_map_window(c, front);
    xcb_map_window(c, menu);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: all requests done

    const auto list = x11WindowListSource(server.display())();
    // Four windows were made, but hidden was never mapped, so three remain. A new window goes on
    // top of its siblings and mapping does not restack, so creation order back, front, menu reads
    // menu, front, back here.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, menu);
    EXPECT_EQ(list[0].layer, 101);
    EXPECT_EQ(list[1].number, front);
    EXPECT_EQ(list[1].alpha, 0.0);
    EXPECT_EQ(list[2].number, back);
    EXPECT_EQ(list[2].pid, 4242);
    EXPECT_EQ(list[2].bounds, (DisplayRect{10, 20, 300, 200}));
    (void)hidden;
    // As the HDR controller sees it: the transparent window is dropped.
    const auto windows = onScreenHDRWindows(x11WindowListSource(server.display()));
    // Of menu, front and back, front has opacity 0 and drops out, which leaves back at index 1.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1].id, back);
    xcb_disconnect(c);
    EXPECT_TRUE(x11WindowListSource(":99999")().empty());
}
