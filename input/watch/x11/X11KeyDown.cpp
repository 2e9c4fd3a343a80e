// Whether a key is down, from the X server's keymap.
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "input/watch/HotKeyLetGo.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

// Every key code that types `keysym`, in any column.
std::vector<xcb_keycode_t> keycodesOf(xcb_connection_t* c, uint32_t keysym) {
    std::vector<xcb_keycode_t> codes;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends count: key codes 8 to 255 make 248, which still fits the request's one-byte count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    x11::Reply<xcb_get_keyboard_mapping_reply_t> mapping{xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr)};
    if (!mapping) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.value);
    const int per = mapping->keysyms_per_keycode;
    // The table has one row of `per` symbols for each key code. With 7 columns and a lowest code
    // of 8, entry 15 is row 2, column 1, so key code 10.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == keysym) {
                codes.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + i));
                // One match is enough; going on could list the same key code twice.
                break;
            }
    return codes;
}

}  // namespace

// Each call of the returned function asks the server again, so a changed key layout counts at
// once. False means up or unknown: no server or no reply looks the same as a released key.
std::function<bool()> x11KeyDown(const std::string& displayName, uint32_t keysym) {
    return [displayName, keysym] {
        auto server = x11::sharedServer(displayName);
        if (!server) return false;
        xcb_connection_t* c = server->connection();
        x11::Reply<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)};
        if (!keys) return false;
        // The keymap holds one bit per key code, lowest bit first: code 37 is bit 5 of byte 4. One
        // pressed key among those that type the symbol is enough.
        for (xcb_keycode_t code : keycodesOf(c, keysym))
            if (keys->keys[code / 8] & (1u << (code % 8))) return true;
        return false;
    };
}

}  // namespace tarnwick
