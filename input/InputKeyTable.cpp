/*
 * Answers key code questions from one constant table, searched from the top in either direction:
 * code to keysym or name, and keysym back to code. What a modifier key means is kept apart from
 * the table, in the two switches at the end, so a new modifier key needs a row as well as a case
 * in each switch that should know it. Nothing here changes at run time, so calls need no lock and
 * no order.
 */
#include "input/InputKeyTable.hpp"

#include <array>

#include "input/SyntheticEvent.hpp"

namespace tarnwick {

namespace {

// One key of the table; a null name marks a key that has a keysym but no display name. The array
// states its size, so it must change with the rows: too many rows do not compile, while too few
// leave zeroed rows at the end, and keysym 0 would then be found as key code 0.
struct Row {
    uint16_t keyCode;
    uint32_t keysym;
    const char* name;
};

// Named keys first (the names bindings show), then the modifier keys.
constexpr std::array<Row, 82> kRows{{
    {123, 0xff51, "←"}, {124, 0xff53, "→"}, {125, 0xff54, "↓"}, {126, 0xff52, "↑"},
    {36, 0xff0d, "↩"}, {48, 0xff09, "⇥"}, {49, 0x0020, "Space"}, {51, 0xff08, "⌫"},
    {53, 0xff1b, "⎋"}, {117, 0xffff, "⌦"}, {115, 0xff50, "↖"}, {119, 0xff57, "↘"},
    {116, 0xff55, "⇞"}, {121, 0xff56, "⇟"},
    {122, 0xffbe, "F1"}, {120, 0xffbf, "F2"}, {99, 0xffc0, "F3"}, {118, 0xffc1, "F4"},
    {96, 0xffc2, "F5"}, {97, 0xffc3, "F6"}, {98, 0xffc4, "F7"}, {100, 0xffc5, "F8"},
    {101, 0xffc6, "F9"}, {109, 0xffc7, "F10"}, {103, 0xffc8, "F11"}, {111, 0xffc9, "F12"},
    {0, 'a', "A"}, {11, 'b', "B"}, {8, 'c', "C"}, {2, 'd', "D"}, {14, 'e', "E"}, {3, 'f', "F"},
    {5, 'g', "G"}, {4, 'h', "H"}, {34, 'i', "I"}, {38, 'j', "J"}, {40, 'k', "K"}, {37, 'l', "L"},
    {46, 'm', "M"}, {45, 'n', "N"}, {31, 'o', "O"}, {35, 'p', "P"}, {12, 'q', "Q"}, {15, 'r', "R"},
    {1, 's', "S"}, {17, 't', "T"}, {32, 'u', "U"}, {9, 'v', "V"}, {13, 'w', "W"}, {7, 'x', "X"},
    {16, 'y', "Y"}, {6, 'z', "Z"},
    {29, '0', "0"}, {18, '1', "1"}, {19, '2', "2"}, {20, '3', "3"}, {21, '4', "4"}, {23, '5', "5"},
    {22, '6', "6"}, {26, '7', "7"}, {28, '8', "8"}, {25, '9', "9"},
    {27, '-', "-"}, {24, '=', "="}, {33, '[', "["}, {30, ']', "]"}, {41, ';', ";"}, {39, '\'', "'"},
    {43, ',', ","}, {47, '.', "."}, {44, '/', "/"}, {42, '\\', "\\"}, {50, '`', "`"},
    // Modifier keys: command is this desktop's Super key.
    {54, 0xffec, nullptr}, {55, 0xffeb, nullptr}, {56, 0xffe1, nullptr}, {57, 0xffe5, nullptr},
    {58, 0xffe9, nullptr}, {59, 0xffe3, nullptr}, {60, 0xffe2, nullptr}, {61, 0xffea, nullptr},
    {62, 0xffe4, nullptr},
}};

// The pointer refers to the constant table and stays valid for the whole run. Null means the code
// has no row.
const Row* rowFor(uint16_t keyCode) {
    for (const auto& row : kRows)
        if (row.keyCode == keyCode) return &row;
    return nullptr;
}

}  // namespace

// The missing case needs an optional because key code 0 is a real key: it gives 'a'.
std::optional<uint32_t> keysymForKeyCode(uint16_t keyCode) {
    const Row* row = rowFor(keyCode);
    if (!row) return std::nullopt;
    return row->keysym;
}

// The match is exact and letters are stored in lower case: 'a' gives 0, but 'A' gives none, so a
// caller must pass the unshifted keysym. Left and right modifier keys have separate keysyms and
// come back as separate codes.
std::optional<uint16_t> keyCodeForKeysym(uint32_t keysym) {
    for (const auto& row : kRows)
        if (row.keysym == keysym) return row.keyCode;
    return std::nullopt;
}

std::string keyNameForKeyCode(uint16_t keyCode) {
    const Row* row = rowFor(keyCode);
    // Tests both the row and its name: 123 gives "←", while 55 has a row without a name and gives
    // "key55", as an unknown 200 gives "key200".
    if (row && row->name) return row->name;
    return "key" + std::to_string(keyCode);
}

// Counts the rows with a name, 73 of the 82; the nine modifier rows have none.
int namedKeyCount() {
    int count = 0;
    for (const auto& row : kRows) count += row.name ? 1 : 0;
    return count;
}

// Left and right keys share a bit, so 54 and 55 both give 8. These values must match the bit order
// that InputShortcut uses for its symbols and script words.
std::optional<uint32_t> shortcutModifierBit(uint16_t keyCode) {
    switch (keyCode) {
        case 54: case 55: return 8u;
        case 56: case 60: return 4u;
        case 58: case 61: return 2u;
        case 59: case 62: return 1u;
        default: return std::nullopt;
    }
}

// Answers in ModifierFlag values, not in shortcut bits. Caps lock (57) has a flag here although it
// has no shortcut bit. The 0 for other codes adds nothing when combined with OR.
uint64_t modifierFlagForKeyCode(uint16_t keyCode) {
    switch (keyCode) {
        case 54: case 55: return ModifierFlag::command;
        case 56: case 60: return ModifierFlag::shift;
        case 57: return ModifierFlag::capsLock;
        case 58: case 61: return ModifierFlag::option;
        case 59: case 62: return ModifierFlag::control;
        default: return 0;
    }
}

}  // namespace tarnwick
