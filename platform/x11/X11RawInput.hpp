#pragma once
// Asks the X server for XInput 2 raw events of every master device on the
// root window: the one selection the pointer and key watchers share.

#include <cstdint>
#include <optional>

namespace tarnwick::x11 {

class Server;

// `mask`: XCB_INPUT_XI_EVENT_MASK_RAW_* bits. The extension's major opcode
// (which tells its events apart), or none when the server lacks XInput 2 or
// refuses the selection.
std::optional<uint8_t> selectRawInput(Server& server, uint32_t mask);

}  // namespace tarnwick::x11
