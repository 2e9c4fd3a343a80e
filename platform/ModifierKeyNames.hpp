#pragma once
// The names a Linux keyboard's caps give the modifier keys the app tells a
// person about. The app's global hot keys (builtin/x11/X11HotKey) are a letter
// held with Control, Alt and Super (Mod1 and Mod4 on X11): Ctrl+Alt+Super+B.
// The desktop swipe key keeps its stored names ("option", "control",
// "command"); on this desktop they are held as Alt, Ctrl and Super (the
// desktop visit's tap reads Mod1, Control and Mod4).

#include <array>
#include <string>
#include <string_view>

namespace tarnwick {

// The key caps of a hot key with `key`: {"Ctrl", "Alt", "Super", key}.
inline std::array<std::string, 4> hotKeyChordCaps(std::string_view key) {
    return {"Ctrl", "Alt", "Super", std::string(key)};
}

// "Ctrl+Alt+Super+B" for "B".
inline std::string hotKeyChordText(std::string_view key) { return "Ctrl+Alt+Super+" + std::string(key); }

// The cap of a stored swipe key: "command" Super, "control" Ctrl, anything else Alt.
inline std::string_view swipeKeyCap(std::string_view stored) {
    if (stored == "command") return "Super";
    if (stored == "control") return "Ctrl";
    return "Alt";
}

}  // namespace tarnwick
