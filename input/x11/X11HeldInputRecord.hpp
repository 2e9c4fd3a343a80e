#pragma once
// The relay's record of what it holds down through XTest (HeldInput), kept as
// a property of the X server's root window, one per XTest connection of the
// process ("_TARNWICK_HELD_INPUT_<pid>_<n>"): it lives exactly as long as the
// X server, so it is never applied to another one. It is written on the
// injection's own connection, before a press goes out and after a release
// did, only when what is held changes and without a round trip: whatever
// moment the app ends at, the record names every key and button it left
// down (and at most one more that is already up).
//
// letGoOfHeldInput reads the records of processes that have ended and lets
// go, through XTest, of what they name and is still down (and turns back on
// the autorepeat of the keys they name as turned off): the watcher copy of
// the app does it at the app's end, the app's next start for whatever a
// killed watcher left.
//
// A record is used under its owner's lock (the injection's); the free
// functions from any thread, on a connection of their own or the process's
// shared one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/HeldInput.hpp"

struct xcb_connection_t;

namespace tarnwick {

class X11HeldInputRecord {
public:
    X11HeldInputRecord();
    X11HeldInputRecord(const X11HeldInputRecord&) = delete;
    X11HeldInputRecord& operator=(const X11HeldInputRecord&) = delete;

    // The connection to write on (again after a broken one): its name is
    // interned there (one round trip) and what is held written anew.
    void attach(xcb_connection_t* connection, uint32_t root);
    // Before a press goes out on the connection (and before the key's
    // autorepeat is turned off, when `repeatOff`).
    void pressing(HeldInput::Press press, bool repeatOff = false);
    // After its release went out (and its autorepeat was turned on again).
    void released(HeldInput::Press press);
    // Once every release went out.
    void clear();
    bool holds(HeldInput::Press press) const;
    // Whether the holder turned the key's autorepeat off while it holds it.
    bool turnedRepeatOff(uint8_t keycode) const;
    // What is held, in the order pressed.
    const std::vector<HeldInput::Press>& held() const { return record_.held; }

private:
    void write();
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t name_ = 0;
    const std::string nameText_;
    HeldInput record_;
};

// Whose records a release takes: any process's that no longer runs (the
// app's start), or only those of `parent` once it has ended (the watcher).
struct HeldInputOwnerRule {
    std::optional<int32_t> parent;
};

// Lets go of what the records the rule allows still show held down on the
// server, turns back on the autorepeat they name as turned off, and removes
// those records (an unreadable one too, at the start: any client of the
// server can write a property of that name). One line for each record that
// let go of something; the names of the records that could not be read go to
// `unreadable`.
std::vector<std::string> letGoOfHeldInput(xcb_connection_t* connection, uint32_t root, HeldInputOwnerRule rule,
                                          std::vector<std::string>* unreadable = nullptr);

}  // namespace tarnwick
