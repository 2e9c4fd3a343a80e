#pragma once
// What the relay holds down on this computer's display at a moment: the keys
// and pointer buttons it pressed and has not let go of yet, by the display's
// own codes, and the process that pressed them. The X server keeps a key or
// button pressed through XTest after the pressing client has gone (and
// repeats the key), so the relay writes this down, on each change of what it
// holds, where a watcher or the app's next start can read it and let go of
// exactly these after a crash: nothing another program holds.
//
// Pure values; the X side is X11HeldInputRecord.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProcessIdentity.hpp"

namespace tarnwick {

struct HeldInput {
    enum class Kind { key, button };
    struct Press {
        Kind kind = Kind::key;
        uint8_t code = 0;  // the server's key code, or its button number (1 left, 2 middle, 3 right)
        bool operator==(const Press&) const = default;
    };

    ProcessIdentity owner;
    std::vector<Press> held;  // in the order pressed
    // The server's key codes whose autorepeat the holder turned off while it
    // holds them (X11KeyRepeat), to be turned on again.
    std::vector<uint8_t> repeatOff;

    bool operator==(const HeldInput&) const = default;
    bool empty() const { return held.empty(); }
    // Adds a press not held yet; false when it already is.
    bool add(Press press);
    // Drops a press; false when it was not held.
    bool remove(Press press);
    // Notes a key's autorepeat turned off; takes the note back, true when there was one.
    void noteRepeatOff(uint8_t keycode);
    bool takeRepeatOff(uint8_t keycode);

    std::string toJson() const;
    // None for text that is not such a record.
    static std::optional<HeldInput> fromJson(std::string_view text);
};

}  // namespace tarnwick
