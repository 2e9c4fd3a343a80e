#pragma once
// The person at an X server, for tests of the app's windows: finds a mapped
// top-level window by its title and presses keys or clicks in it through XTest.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// The keys the tests press, as X keysyms.
inline constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kSpace = 0x20, kTab = 0xff09;

class Person {
public:
    explicit Person(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Person() { xcb_disconnect(c_); }
    bool ok() const { return root_ != 0; }

    // The titles of the mapped top-level windows, for failure messages.
    std::string titles() {
        std::string out;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) out += "\"" + nameOf(children[i]) + "\" ";
            free(attributes);
        }
        free(tree);
        return out;
    }

    // A mapped top-level window titled `title`.
    std::optional<xcb_window_t> windowTitled(const std::string& title) {
        return windowWhere([&](const std::string& name) { return name == title; });
    }
    // A mapped top-level window whose title begins with `start`.
    std::optional<xcb_window_t> windowTitledFrom(const std::string& start) {
        return windowWhere([&](const std::string& name) { return name.rfind(start, 0) == 0; });
    }

    // A mapped top-level window whose WM_WINDOW_ROLE is `role`.
    std::optional<xcb_window_t> windowWithRole(const std::string& role) {
        static constexpr char kRole[] = "WM_WINDOW_ROLE";
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof kRole - 1, kRole), nullptr);
        if (!atom) return std::nullopt;
        const xcb_atom_t roleAtom = atom->atom;
        free(atom);
        return windowWhere([&](const std::string&) { return false; }, [&](xcb_window_t w) {
            return propertyOf(w, roleAtom) == role;
        });
    }

    // The window's size.
    std::optional<std::pair<int, int>> sizeOf(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        if (!geometry) return std::nullopt;
        std::pair<int, int> size{geometry->width, geometry->height};
        free(geometry);
        return size;
    }

    // Moves the pointer to (x, y) inside the window.
    bool pointAt(xcb_window_t window, int x, int y) {
        auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, int16_t(x), int16_t(y)),
                                                   nullptr);
        if (!at) return false;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
        free(at);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

    // Moves the pointer to (x, y) on the screen, and clicks the left button there.
    void pointAtScreen(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    void clickAtScreen(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // Moves the pointer to (x, y) inside the window and clicks the left button there.
    bool clickIn(xcb_window_t window, int x, int y) {
        auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, int16_t(x), int16_t(y)),
                                                   nullptr);
        if (!at) return false;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(at);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

    // Focuses the window and presses the key with this keysym there.
    bool pressIn(xcb_window_t window, uint32_t keysym) {
        const auto keycode = keycodeOf(keysym);
        if (!keycode) return false;
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

    // Focuses the window and presses the key with this keysym there while Control is held.
    bool pressWithControlIn(xcb_window_t window, uint32_t keysym) { return pressHoldingIn(window, 0xffe3, keysym); }
    // The same with Shift held.
    bool pressWithShiftIn(xcb_window_t window, uint32_t keysym) { return pressHoldingIn(window, 0xffe1, keysym); }
    // The same with Alt held.
    bool pressWithAltIn(xcb_window_t window, uint32_t keysym) { return pressHoldingIn(window, 0xffe9, keysym); }

    // Presses the key with this keysym wherever the keyboard goes now (an
    // open menu holds it), leaving the input focus as it is.
    bool press(uint32_t keysym) {
        const auto keycode = keycodeOf(keysym);
        if (!keycode) return false;
        xcb_test_fake_input(c_, XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

    // Turns the mouse wheel `notches` times at (x, y) inside the window: down
    // when positive, up when negative.
    bool scrollIn(xcb_window_t window, int x, int y, int notches) {
        if (!pointAt(window, x, y)) return false;
        const uint8_t button = notches > 0 ? 5 : 4;
        for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
            xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        }
        return true;
    }

    // Asks for the window to take this size, as a person's drag of its edge
    // does; a window manager keeps it within the window's own limits.
    void resize(xcb_window_t window, int width, int height) {
        const uint32_t values[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // The window's title (WM_NAME).
    std::string title(xcb_window_t window) { return nameOf(window); }

    xcb_atom_t atomNamed(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : 0;
        free(reply);
        return found;
    }

    // Asks the window to close (WM_DELETE_WINDOW), as its title bar's close button does.
    bool close(xcb_window_t window) {
        const xcb_atom_t protocols = atomNamed("WM_PROTOCOLS"), deleteWindow = atomNamed("WM_DELETE_WINDOW");
        if (!protocols || !deleteWindow) return false;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

private:
    // Presses `keysym` in the window while the modifier key `held` is down.
    bool pressHoldingIn(xcb_window_t window, uint32_t held, uint32_t keysym) {
        const auto modifier = keycodeOf(held);
        const auto keycode = keycodeOf(keysym);
        if (!modifier || !keycode) return false;
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, *modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

    // A mapped top-level window that matches; under a window manager, the
    // client window inside a top-level frame (at most two levels down).
    template <typename Match, typename Also = bool (*)(xcb_window_t)>
    std::optional<xcb_window_t> windowWhere(Match matches, Also also = [](xcb_window_t) { return false; }) {
        return windowBelow(root_, matches, also, 0);
    }
    template <typename Match, typename Also>
    std::optional<xcb_window_t> windowBelow(xcb_window_t parent, Match& matches, Also& also, int depth) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree) return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> mapped;
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable) continue;
            if (matches(nameOf(children[i])) || also(children[i])) found = children[i];
            mapped.push_back(children[i]);
        }
        free(tree);
        for (std::size_t i = 0; i < mapped.size() && !found && depth < 2; ++i)
            found = windowBelow(mapped[i], matches, also, depth + 1);
        return found;
    }

    std::string nameOf(xcb_window_t window) { return propertyOf(window, XCB_ATOM_WM_NAME); }
    std::string propertyOf(xcb_window_t window, xcb_atom_t property) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string name;
        if (reply) name.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return name;
    }
    std::optional<xcb_keycode_t> keycodeOf(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (!map) return std::nullopt;
        std::optional<xcb_keycode_t> found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !found; ++k)
            for (int j = 0; j < map->keysyms_per_keycode; ++j)
                if (syms[k * map->keysyms_per_keycode + j] == keysym) found = xcb_keycode_t(setup->min_keycode + k);
        free(map);
        return found;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

}  // namespace tarnwick::testing
