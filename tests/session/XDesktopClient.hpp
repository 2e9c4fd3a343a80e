#pragma once
// An X client for the tests and benchmarks that draw on a private X server:
// shell commands against it, the area of the first RandR monitor besides the
// screen's own, and a painter that fills rectangles on the root window and
// reads pixels back.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::testing {

inline std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ListedMonitor {
    std::string name;
    Area area;
};

// The first RandR monitor besides the screen's own ("N: NAME W/mmxH/mm+X+Y").
inline std::optional<ListedMonitor> virtualMonitor(const std::string& display) {
    const std::string list = runCommand("DISPLAY=" + display + " xrandr --listmonitors 2>&1");
    std::regex line(R"(^\s*\d+:\s+[+*]*(.*?)\s+(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))");
    std::istringstream in(list);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line) && m[1].str() != "screen")
            return ListedMonitor{m[1].str(), Area{std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])}};
    }
    return std::nullopt;
}

inline std::optional<Area> virtualMonitorArea(const std::string& display) {
    auto monitor = virtualMonitor(display);
    return monitor ? std::optional<Area>(monitor->area) : std::nullopt;
}

// An X client drawing filled rectangles on the root window.
class Painter {
public:
    explicit Painter(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
    }
    ~Painter() { xcb_disconnect(connection_); }
    bool ok() const { return screen_ != nullptr; }

    void fill(uint32_t rgb, Area a) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t r{static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), static_cast<uint16_t>(a.width),
                          static_cast<uint16_t>(a.height)};
        xcb_poly_fill_rectangle(connection_, screen_->root, gc_, 1, &r);
    }
    // Puts the pointer on the screen's own output, away from the captured area.
    void parkPointer() { movePointer(100, 100); }
    void movePointer(int x, int y) {
        xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                         static_cast<int16_t>(y));
    }
    // Puts 0x00RRGGBB pixels (rows of a.width) on the root window, in strips
    // small enough for one request each.
    void put(Area a, const std::vector<uint32_t>& pixels) {
        const int rowsPerStrip = std::max(1, (1 << 18) / std::max(a.width, 1));
        for (int y = 0; y < a.height; y += rowsPerStrip) {
            const int rows = std::min(rowsPerStrip, a.height - y);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, gc_, static_cast<uint16_t>(a.width),
                          static_cast<uint16_t>(rows), static_cast<int16_t>(a.x), static_cast<int16_t>(a.y + y), 0,
                          screen_->root_depth, static_cast<uint32_t>(size_t(a.width) * rows * 4),
                          reinterpret_cast<const uint8_t*>(pixels.data() + size_t(y) * a.width));
        }
    }
    // Copies the pixels of `from` on the root window to (x, y), as a scroll does.
    void copy(Area from, int x, int y) {
        xcb_copy_area(connection_, screen_->root, screen_->root, gc_, static_cast<int16_t>(from.x),
                      static_cast<int16_t>(from.y), static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(from.width), static_cast<uint16_t>(from.height));
    }
    // Waits until the server drew everything asked so far.
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    // The area's pixels as 0x00RRGGBB, rows of its width.
    std::vector<uint32_t> read(Area a) {
        std::vector<uint32_t> out;
        auto* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<int16_t>(a.x),
                          static_cast<int16_t>(a.y), static_cast<uint16_t>(a.width), static_cast<uint16_t>(a.height),
                          ~0u),
            nullptr);
        if (!reply) return out;
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
        const size_t count = static_cast<size_t>(xcb_get_image_data_length(reply)) / 4;
        if (count == static_cast<size_t>(a.width) * static_cast<size_t>(a.height))
            for (size_t i = 0; i < count; ++i) out.push_back(data[i] & 0xFFFFFF);
        free(reply);
        return out;
    }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace tarnwick::testing
