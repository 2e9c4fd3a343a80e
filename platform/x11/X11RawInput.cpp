#include "platform/x11/X11RawInput.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

#include "platform/x11/X11Server.hpp"

namespace tarnwick::x11 {

std::optional<uint8_t> selectRawInput(Server& server, uint32_t mask) {
    xcb_connection_t* c = server.connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) return std::nullopt;
    Reply<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr)};
    if (!version || version->major_version < 2) return std::nullopt;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, server.root(), 1, &selection.head));
    if (error) {
        std::free(error);
        return std::nullopt;
    }
    return extension->major_opcode;
}

}  // namespace tarnwick::x11
