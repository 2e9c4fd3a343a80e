#include "display/X11WindowList.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace {

constexpr int kOverrideRedirectLayer = 101;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    uint32_t v;
    std::memcpy(&v, xcb_get_property_value(r.get()), 4);
    return v;
}

std::vector<WindowInfo> readWindows(const std::string& displayName) {
    std::vector<WindowInfo> out;
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(c, xcb_disconnect);
    if (!c || xcb_connection_has_error(c)) return out;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return out;
    const xcb_window_t root = screen->root;

    // Bottom to top.
    std::vector<xcb_window_t> stack;
    const xcb_atom_t stacking = atom(c, "_NET_CLIENT_LIST_STACKING");
    if (stacking != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (r && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            stack.assign(ids, ids + xcb_get_property_value_length(r.get()) / 4);
        }
    }
    if (stack.empty()) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            stack.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t opacityAtom = atom(c, "_NET_WM_WINDOW_OPACITY");

    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const xcb_window_t w = *it;
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
        if (!geometry || !origin) continue;
        WindowInfo info;
        info.number = w;
        info.bounds = DisplayRect{double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                                  double(geometry->height)};
        info.layer = attrs->override_redirect ? kOverrideRedirectLayer : 0;
        if (auto pid = cardinal(c, w, pidAtom)) info.pid = static_cast<int32_t>(*pid);
        if (auto opacity = cardinal(c, w, opacityAtom)) info.alpha = double(*opacity) / double(0xFFFFFFFFu);
        out.push_back(info);
    }
    return out;
}

}  // namespace

WindowListSource x11WindowListSource(std::string displayName) {
    return [displayName] { return readWindows(displayName); };
}

}  // namespace tarnwick
