#include "input/x11/X11HeldInputRecord.hpp"

#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "input/x11/X11KeyRepeat.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kNamePrefix = "_TARNWICK_HELD_INPUT_";

template <class T>
using ReplyOf = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
ReplyOf<T> owned(T* reply) {
    return ReplyOf<T>(reply, &std::free);
}

std::string nextName() {
    static std::atomic<uint32_t> count{0};
    return fmt::format("{}{}_{}", kNamePrefix, thisProcess().pid, count.fetch_add(1));
}

bool allows(const ProcessIdentity& owner, const HeldInputOwnerRule& rule) {
    if (rule.parent) return owner.pid == *rule.parent && !isRunning(owner);
    return owner != thisProcess() && !isRunning(owner);
}

// The names of the root window's properties that are records of held input.
std::vector<std::pair<xcb_atom_t, std::string>> heldInputProperties(xcb_connection_t* c, xcb_window_t root) {
    std::vector<std::pair<xcb_atom_t, std::string>> found;
    auto list = owned(xcb_list_properties_reply(c, xcb_list_properties(c, root), nullptr));
    if (!list) return found;
    const xcb_atom_t* atoms = xcb_list_properties_atoms(list.get());
    const int count = xcb_list_properties_atoms_length(list.get());
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_atom_name(c, atoms[i]));
    for (int i = 0; i < count; ++i) {
        auto name = owned(xcb_get_atom_name_reply(c, cookies[size_t(i)], nullptr));
        if (!name) continue;
        std::string text(xcb_get_atom_name_name(name.get()), size_t(xcb_get_atom_name_name_length(name.get())));
        if (text.rfind(kNamePrefix, 0) == 0) found.emplace_back(atoms[i], std::move(text));
    }
    return found;
}

std::optional<std::string> propertyText(xcb_connection_t* c, xcb_window_t root, xcb_atom_t name) {
    auto value = owned(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, name, XCB_ATOM_STRING, 0, 1u << 14), nullptr));
    if (!value || value->type != XCB_ATOM_STRING || value->format != 8) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       size_t(xcb_get_property_value_length(value.get())));
}

// What of `record` is down on the server now, released last pressed first.
std::vector<HeldInput::Press> letGo(xcb_connection_t* c, xcb_window_t root, const HeldInput& record) {
    std::vector<HeldInput::Press> released;
    auto keys = owned(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    auto pointer = owned(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    for (auto press = record.held.rbegin(); press != record.held.rend(); ++press) {
        const bool down = press->kind == HeldInput::Kind::key
                              ? keys && (keys->keys[press->code / 8] & (1u << (press->code % 8))) != 0
                              : pointer && press->code >= 1 && press->code <= 5 &&
                                    (pointer->mask & (XCB_BUTTON_MASK_1 << (press->code - 1))) != 0;
        if (!down) continue;
        const uint8_t type = press->kind == HeldInput::Kind::key ? XCB_KEY_RELEASE : XCB_BUTTON_RELEASE;
        xcb_test_fake_input(c, type, press->code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        released.push_back(*press);
    }
    return released;
}

std::string listed(const std::vector<HeldInput::Press>& presses, HeldInput::Kind kind, const char* one,
                   const char* many) {
    std::vector<int> codes;
    for (const auto& press : presses)
        if (press.kind == kind) codes.push_back(press.code);
    if (codes.empty()) return {};
    return fmt::format("{} {}", codes.size() == 1 ? one : many, fmt::join(codes, ", "));
}

std::string describe(const std::vector<HeldInput::Press>& released) {
    const std::string keys = listed(released, HeldInput::Kind::key, "the key", "the keys");
    const std::string buttons = listed(released, HeldInput::Kind::button, "the mouse button", "the mouse buttons");
    const std::string what = keys.empty() ? buttons : buttons.empty() ? keys : keys + " and " + buttons;
    return "let go of " + what + " that the iMac held down";
}

}  // namespace

X11HeldInputRecord::X11HeldInputRecord() : nameText_(nextName()) { record_.owner = thisProcess(); }

void X11HeldInputRecord::attach(xcb_connection_t* connection, uint32_t root) {
    connection_ = connection;
    root_ = root;
    auto atom = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(nameText_.size()), nameText_.c_str()), nullptr));
    name_ = atom ? atom->atom : 0;
    if (!record_.empty() || !record_.repeatOff.empty()) write();
}

void X11HeldInputRecord::pressing(HeldInput::Press press, bool repeatOff) {
    bool changed = record_.add(press);
    if (repeatOff && !turnedRepeatOff(press.code)) {
        record_.noteRepeatOff(press.code);
        changed = true;
    }
    if (changed) write();
}

bool X11HeldInputRecord::turnedRepeatOff(uint8_t keycode) const {
    return std::find(record_.repeatOff.begin(), record_.repeatOff.end(), keycode) != record_.repeatOff.end();
}

bool X11HeldInputRecord::holds(HeldInput::Press press) const {
    return std::find(record_.held.begin(), record_.held.end(), press) != record_.held.end();
}

void X11HeldInputRecord::released(HeldInput::Press press) {
    const bool repeat = press.kind == HeldInput::Kind::key && record_.takeRepeatOff(press.code);
    if (record_.remove(press) || repeat) write();
}

void X11HeldInputRecord::clear() {
    if (record_.empty() && record_.repeatOff.empty()) return;
    record_.held.clear();
    record_.repeatOff.clear();
    write();
}

void X11HeldInputRecord::write() {
    if (!connection_ || name_ == 0) return;
    if (record_.empty() && record_.repeatOff.empty()) {
        xcb_delete_property(connection_, root_, name_);
        return;
    }
    const std::string text = record_.toJson();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, name_, XCB_ATOM_STRING, 8, uint32_t(text.size()),
                        text.data());
}

std::vector<std::string> letGoOfHeldInput(xcb_connection_t* c, uint32_t root, HeldInputOwnerRule rule,
                                          std::vector<std::string>* unreadable) {
    std::vector<std::string> lines;
    for (const auto& [name, text] : heldInputProperties(c, root)) {
        const auto value = propertyText(c, root, name);
        const auto record = value ? HeldInput::fromJson(*value) : std::nullopt;
        if (!record) {
            // Nobody's to read: the start drops it, a watcher leaves it alone.
            if (!rule.parent) xcb_delete_property(c, root, name);
            if (unreadable) unreadable->push_back(text);
            continue;
        }
        if (!allows(record->owner, rule)) continue;
        const auto released = letGo(c, root, *record);
        if (!record->repeatOff.empty()) {
            const X11KeyRepeat repeat(c);
            for (uint8_t code : record->repeatOff) repeat.set(code, true);
        }
        xcb_delete_property(c, root, name);
        if (!released.empty()) lines.push_back(describe(released));
    }
    // The releases are done when this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return lines;
}

}  // namespace tarnwick
