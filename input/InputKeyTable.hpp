#pragma once
// The receiver's virtual key codes on this desktop: one table from a key
// code to the X keysym it types and, for the named keys, the name bindings
// show. Modifier keys (54...62) carry their shortcut bit and flag.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

struct InputKeyInfo {
    uint32_t keysym = 0;
    const char* name = nullptr;  // none for keys without a display name
};

// The keysym of a key code; none for codes the table does not hold.
std::optional<uint32_t> keysymForKeyCode(uint16_t keyCode);
// The key code that types a keysym (the unshifted one); none for keysyms the table does not hold.
std::optional<uint16_t> keyCodeForKeysym(uint32_t keysym);
// The display name of a key code: the table's name, else "key" + the code.
std::string keyNameForKeyCode(uint16_t keyCode);
// How many key codes have a display name (the named keys of bindings).
int namedKeyCount();

// Modifier keys: 1 control, 2 option, 4 shift, 8 command; none for other
// codes and for caps lock.
std::optional<uint32_t> shortcutModifierBit(uint16_t keyCode);
// The model flag a modifier key sets (caps lock included); 0 for other codes.
uint64_t modifierFlagForKeyCode(uint16_t keyCode);

}  // namespace tarnwick
