#pragma once
// Cursors of the core cursor font on a test X server's root window.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tarnwick::testing {

// A client that gives the root window a glyph of the core cursor font under a
// theme name, as a toolkit loading a themed cursor does. It stays connected
// while its cursors show: the server lets no one read a cursor whose owner
// has gone.
class RootCursors {
public:
    explicit RootCursors(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~RootCursors() { xcb_disconnect(c_); }

    // Shows `glyph` on the root window, named `name` when one is given.
    bool show(uint16_t glyph, const std::string& name = {}) {
        if (xcb_connection_has_error(c_)) return false;
        std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 6, "cursor");
        const xcb_cursor_t cursor = xcb_generate_id(c_);
        xcb_create_glyph_cursor(c_, cursor, font, font, glyph, uint16_t(glyph + 1), 0, 0, 0, 0xffff, 0xffff, 0xffff);
        if (!name.empty()) xcb_xfixes_set_cursor_name(c_, cursor, uint16_t(name.size()), name.c_str());
        const uint32_t value = cursor;
        xcb_generic_error_t* error =
            xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root, XCB_CW_CURSOR, &value));
        const bool ok = error == nullptr;
        std::free(error);
        xcb_close_font(c_, font);
        xcb_flush(c_);
        return ok;
    }

private:
    xcb_connection_t* c_;
};

}  // namespace tarnwick::testing
