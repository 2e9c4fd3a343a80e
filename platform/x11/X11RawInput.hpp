#pragma once
// Asks the X server for XInput 2 raw events of every master device on the
// root window: the one selection the pointer and key watchers share.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

struct xcb_connection_t;

namespace tarnwick::x11 {

class Server;
using Window = uint32_t;

// `mask`: XCB_INPUT_XI_EVENT_MASK_* bits (the gestures' above bit 31 too),
// announcing XInput 2.`minor` to the server. The extension's major opcode
// (which tells its events apart), or none when the server lacks that
// version or refuses the selection.
std::optional<uint8_t> selectRawInput(Server& server, uint64_t mask, uint16_t minor = 0);
// The same on a connection of the caller's own (a client that grabs needs
// one); a mask of 0 ends the selection.
std::optional<uint8_t> selectRawInput(xcb_connection_t* connection, Window root, uint64_t mask, uint16_t minor = 0);

// A connection of a watcher's own to the display, with the raw events of
// `mask` selected on it; no server when it cannot connect or select.
struct RawInputConnection {
    std::shared_ptr<Server> server;
    uint8_t opcode = 0;  // the extension's major opcode
};
RawInputConnection connectForRawInput(const std::string& displayName, uint64_t mask, uint16_t minor = 0);

// The slave devices whose name says XTest: their events are the injected ones.
std::set<uint16_t> xtestDevices(Server& server);

}  // namespace tarnwick::x11
