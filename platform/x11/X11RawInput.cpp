/*
 * Selects XInput 2 events on the root window in a fixed order, extension lookup, version exchange,
 * then selection, and finds the devices whose events are injected.
 */
#include "platform/x11/X11RawInput.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/x11/X11Server.hpp"

namespace tarnwick::x11 {

std::optional<uint8_t> selectRawInput(Server& server, uint64_t mask, uint16_t minor) {
    return selectRawInput(server.connection(), server.root(), mask, minor);
}

std::optional<uint8_t> selectRawInput(xcb_connection_t* c, Window root, uint64_t mask, uint16_t minor) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) return std::nullopt;
    Reply<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, minor), nullptr)};
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < minor))
        return std::nullopt;
    // The request wants the mask words directly behind the header, with their number in it. A mask
    // with bit 33 set is sent as two words, bit 1 of the second being set; a mask within the low
    // 32 bits is sent as one.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask[2];
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, uint16_t(mask >> 32 ? 2 : 1)}, {uint32_t(mask), uint32_t(mask >> 32)}};
    // The checked form waits for the server's verdict, so a refused selection is known here and
    // does not turn up later among the events.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &selection.head));
    if (error) {
        std::free(error);
        return std::nullopt;
    }
    return extension->major_opcode;
}

RawInputConnection connectForRawInput(const std::string& displayName, uint64_t mask, uint16_t minor) {
    auto server = Server::connect(displayName);
    if (!server) return {};
    const auto opcode = selectRawInput(*server, mask, minor);
    if (!opcode) return {};
    return {std::move(server), *opcode};
}

std::set<uint16_t> xtestDevices(Server& server) {
    std::set<uint16_t> devices;
    xcb_connection_t* c = server.connection();
    Reply<xcb_input_xi_query_device_reply_t> reply{
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr)};
    if (!reply) return devices;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.value); it.rem; xcb_input_xi_device_info_next(&it)) {
        const char* name = xcb_input_xi_device_info_name(it.data);
        // The name in the reply has no terminating zero, so its length comes from the reply too.
        const std::string text(name, size_t(xcb_input_xi_device_info_name_length(it.data)));
        if (text.find("XTEST") != std::string::npos) devices.insert(it.data->deviceid);
    }
    return devices;
}

}  // namespace tarnwick::x11
