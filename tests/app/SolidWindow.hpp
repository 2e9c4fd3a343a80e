#pragma once
// A window of one colour at a place of its own (no frame, no window
// manager's say), while the object lives: what the app tests look for in a
// peer's picture. A `managed` one is an ordinary top-level window, as an
// app's is, which others (a window manager, the app) may move.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tarnwick::testing {

inline constexpr uint32_t kSolidColour = 0xC83250;  // 0xRRGGBB

class SolidWindow {
public:
    SolidWindow(const std::string& display, int x, int y, int width, int height, uint32_t colour = kSolidColour,
                bool managed = false)
        : c_(xcb_connect(display.c_str(), nullptr)), width_(width), height_(height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {colour, managed ? 0u : 1u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        sync();
    }
    ~SolidWindow() { xcb_disconnect(c_); }
    SolidWindow(const SolidWindow&) = delete;
    SolidWindow& operator=(const SolidWindow&) = delete;
    void moveTo(int x, int y) {
        const uint32_t at[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        sync();
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // Where its top left stands on the screen, "x,y".
    std::string place() const {
        auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window_, root_, 0, 0), nullptr);
        if (!at) return "gone";
        const std::string text = std::to_string(at->dst_x) + "," + std::to_string(at->dst_y);
        free(at);
        return text;
    }

private:
    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    int width_, height_;
};

// Whether two 0xRRGGBB colours are within `tolerance` in each channel.
inline bool nearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

}  // namespace tarnwick::testing
