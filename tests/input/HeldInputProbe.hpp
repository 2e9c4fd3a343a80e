#pragma once
// A client of the test's own on an X server that looks at what is held down
// there: the keys (the keymap) and pointer buttons (the pointer's mask), and
// the relay's records of held input on the root window, read as any client
// reads properties; it also holds keys down through XTest as another program
// (xdotool keydown) does, and counts the changes of the records.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::inputtest {

class HeldInputProbe {
public:
    static constexpr const char* kPrefix = "_TARNWICK_HELD_INPUT_";

    explicit HeldInputProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        const xcb_setup_t* setup = xcb_get_setup(c_);
        auto* reply = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        if (!reply) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
            codes_.try_emplace(syms[(code - setup->min_keycode) * reply->keysyms_per_keycode], uint8_t(code));
        std::free(reply);
        ok_ = true;
    }
    ~HeldInputProbe() { xcb_disconnect(c_); }
    bool ok() const { return ok_; }

    // The server's key code that types `keysym` unshifted.
    uint8_t keycode(uint32_t keysym) const {
        auto found = codes_.find(keysym);
        return found == codes_.end() ? 0 : found->second;
    }
    // Another program's XTest key press or release (done when this returns).
    void key(uint32_t keysym, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    void button(uint8_t button, bool down) {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        sync();
    }
    // Holds `keysym` down for `hold` as another program does, then lets it go:
    // how often `window` heard it pressed meanwhile (the server's repeats).
    template <class Window, class Duration>
    int pressesWhileHeld(Window& window, uint32_t keysym, Duration hold) {
        window.take();
        key(keysym, true);
        std::this_thread::sleep_for(hold);
        key(keysym, false);
        int presses = 0;
        for (const auto& seen : window.take()) presses += seen.type == XCB_KEY_PRESS && seen.keysym == keysym;
        return presses;
    }
    bool keyDown(uint32_t keysym) {
        auto* keys = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
        const uint8_t code = keycode(keysym);
        const bool down = keys && (keys->keys[code / 8] & (1u << (code % 8))) != 0;
        std::free(keys);
        return down;
    }
    // The key codes down now.
    std::vector<uint8_t> keysDown() {
        std::vector<uint8_t> down;
        auto* keys = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
        for (int code = 0; keys && code < 256; ++code)
            if (keys->keys[code / 8] & (1u << (code % 8))) down.push_back(uint8_t(code));
        std::free(keys);
        return down;
    }
    // The pointer's buttons down now (XCB_BUTTON_MASK_1 and up).
    uint16_t buttonsDown() {
        auto* pointer = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const uint16_t mask = pointer ? pointer->mask & 0x1f00 : 0;
        std::free(pointer);
        return mask;
    }

    // The records on the root window: property name → its text.
    std::map<std::string, std::string> records() {
        std::map<std::string, std::string> out;
        auto* list = xcb_list_properties_reply(c_, xcb_list_properties(c_, root_), nullptr);
        if (!list) return out;
        const xcb_atom_t* atoms = xcb_list_properties_atoms(list);
        for (int i = 0; i < xcb_list_properties_atoms_length(list); ++i) {
            const std::string name = atomName(atoms[i]);
            if (name.rfind(kPrefix, 0) != 0) continue;
            auto* value = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, root_, atoms[i], XCB_ATOM_ANY, 0, 1u << 14), nullptr);
            if (value)
                out[name] = std::string(static_cast<const char*>(xcb_get_property_value(value)),
                                        size_t(xcb_get_property_value_length(value)));
            std::free(value);
        }
        std::free(list);
        return out;
    }
    // Writes a record as a crashed run would have left it.
    void writeRecord(const std::string& name, const std::string& text) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(name), XCB_ATOM_STRING, 8, uint32_t(text.size()),
                            text.data());
        sync();
    }
    void removeRecords() {
        for (const auto& [name, text] : records()) xcb_delete_property(c_, root_, atom(name));
        sync();
    }
    // How often a record was written or removed since the last call.
    int recordChanges() {
        sync();
        int changes = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                atomName(reinterpret_cast<xcb_property_notify_event_t*>(event)->atom).rfind(kPrefix, 0) == 0)
                ++changes;
            std::free(event);
        }
        return changes;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }
    std::string atomName(xcb_atom_t atom) {
        auto* reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
        std::string name = reply ? std::string(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)))
                                 : std::string();
        std::free(reply);
        return name;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    std::map<uint32_t, uint8_t> codes_;
    bool ok_ = false;
};

}  // namespace tarnwick::inputtest
