/*
 * Puts a virtual monitor on a real but unused RandR output and later moves it or lets it go.
 * Taking one runs from a snapshot of the screen's resources through the choice of output and CRTC,
 * the plan of a mode and the giving of that mode to the monitor and the CRTC; a refused step
 * undoes the ones before it. An OutputLease carries what was done from call to call, so that
 * taking back touches just what the lease added. LeaseNotes callbacks hear of a plan before the
 * server is changed and again once it is undone.
 */
#include "platform/x11/X11ServerOutputs.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace tarnwick::x11 {
namespace {

using Resources = Reply<xcb_randr_get_screen_resources_current_reply_t>;

// Asks for the server's current state, without the hardware probe of the plain GetScreenResources.
// The result is null when the request fails, so callers test it before reading any list.
Resources resourcesOf(Server& server) {
    xcb_connection_t* c = server.connection();
    return Resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr)};
}

// Waits for the outcome of a request sent with a _checked call; a null error means that the server
// carried it out. The error belongs to the caller, and free() accepts null.
bool accepted(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

struct Spare {
    Output output;
    Crtc crtc;
    bool disconnected;
};

// A missing or an empty EDID both count as none.
bool hasEdid(Server& server, Output output) {
    const auto edid = server.outputEdid(output);
    return edid && !edid->empty();
}

// A dark output that belongs to no monitor, with a CRTC of its own that shows
// nothing, that is disconnected or one this app's displays took before
// (without a screen of its own since): none lights a screen of the person's.
// The outputs taken before come first, so that displays keep to them.
std::optional<Spare> spareOutput(Server& server, const Resources& resources, const LeaseNotes& notes) {
    xcb_connection_t* c = server.connection();
    std::set<Output> claimed;
    for (const auto& m : server.monitors()) claimed.insert(m.outputs.begin(), m.outputs.end());
    std::set<Crtc> busy;
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.value);
    for (int i = 0; i < resources->num_crtcs; ++i) {
        Reply<xcb_randr_get_crtc_info_reply_t> info{xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr)};
        // A CRTC that cannot be queried counts as busy, as does one without a mode that still has
        // outputs attached: in doubt it is left alone.
        if (!info || info->mode != XCB_NONE || info->num_outputs > 0) busy.insert(crtcs[i]);
    }
    // Holds the first disconnected candidate while the loop goes on looking for an output taken
    // before, which wins at once.
    std::optional<Spare> fresh;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.value);
    for (int i = 0; i < resources->num_outputs; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr)};
        if (!info || info->crtc != XCB_NONE || claimed.count(outputs[i])) continue;
        const bool disconnected = info->connection == XCB_RANDR_CONNECTION_DISCONNECTED;
        // An output taken before may be reported as connected by now, so the EDID decides: one
        // that has an EDID has a screen of its own and is not reused on this ground. The EDID is
        // requested last, just for outputs the callback accepts.
        const bool takenBefore = notes.reusable && notes.reusable(outputs[i]) && !hasEdid(server, outputs[i]);
        if (!disconnected && !takenBefore) continue;
        // With a fallback in hand, a further merely disconnected output cannot improve the result.
        if (fresh && !takenBefore) continue;
        const auto* candidates = xcb_randr_get_output_info_crtcs(info.value);
        for (int k = 0; k < xcb_randr_get_output_info_crtcs_length(info.value); ++k) {
            // The CRTC must be one this output can be driven by and must be dark; an output whose
            // candidates are all busy is passed over.
            if (busy.count(candidates[k])) continue;
            const Spare spare{outputs[i], candidates[k], disconnected};
            if (takenBefore) return spare;
            fresh = spare;
            break;
        }
    }
    return fresh;
}

// A 60 Hz mode of that size, named after it; 0 when refused.
Mode makeMode(Server& server, uint16_t width, uint16_t height) {
    // The name must stay the same as the one planMode() writes into the lease, since the note made
    // before the mode exists can identify it by name alone.
    return makeRandrMode(server.connection(), server.root(), width, height,
                         "tarnwick-" + std::to_string(width) + "x" + std::to_string(height));
}

bool outputHasMode(Server& server, Output output, Mode mode) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_output_info_reply_t> info{
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr)};
    // An unanswered query counts as "not listed", so the plan then includes adding the mode.
    if (!info) return false;
    const auto* modes = xcb_randr_get_output_info_modes(info.value);
    for (int i = 0; i < xcb_randr_get_output_info_modes_length(info.value); ++i)
        if (modes[i] == mode) return true;
    return false;
}

// Plans a mode of width × height for the lease's output: one the server
// has, else one to be made; whether it goes onto the output's list. False
// for a size no mode can have.
bool planMode(Server& server, const Resources& resources, OutputLease& lease, uint32_t width, uint32_t height) {
    // RandR carries sizes in 16 bits: unchecked, a width of 65536 would become 0 in the casts of
    // giveMode().
    if (width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX) return false;
    lease.mode = XCB_NONE;
    lease.modeMade = false;
    lease.width = width;
    lease.height = height;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.value);
    const uint8_t* names = xcb_randr_get_screen_resources_current_names(resources.value);
    // The names lie end to end without terminators, so the pointer advances by each mode's name
    // length, before i does. With lengths 9 and 8, the third name starts at byte 17.
    for (int i = 0; i < resources->num_modes; names += modes[i].name_len, ++i)
        if (modes[i].width == width && modes[i].height == height) {
            lease.mode = modes[i].id;
            lease.modeName.assign(reinterpret_cast<const char*>(names), modes[i].name_len);
            break;
        }
    if (lease.mode == XCB_NONE) {
        lease.modeMade = true;
        lease.modeName = "tarnwick-" + std::to_string(width) + "x" + std::to_string(height);
    }
    // A mode still to be made has no id to look up and is on no list, so the query is skipped for
    // it.
    lease.modeAdded = lease.modeMade || !outputHasMode(server, lease.output, lease.mode);
    return true;
}

// Gives the lease's output the planned mode, made first where planned; false
// when refused (nothing of it is left then).
bool giveMode(Server& server, OutputLease& lease) {
    if (lease.modeMade) {
        lease.mode = makeMode(server, uint16_t(lease.width), uint16_t(lease.height));
        if (lease.mode == XCB_NONE) return false;
    }
    // The output already lists this mode of the server's: nothing to add, and nothing to take back
    // later.
    if (!lease.modeAdded) return true;
    xcb_connection_t* c = server.connection();
    if (accepted(c, xcb_randr_add_output_mode_checked(c, lease.output, lease.mode))) return true;
    // A mode made here would otherwise outlive the failed attempt, with no lease left to name it.
    if (lease.modeMade) accepted(c, xcb_randr_destroy_mode_checked(c, lease.mode));
    return false;
}

// Takes back the mode the lease gave its output (the CRTC no longer shows it).
void takeBackMode(Server& server, const OutputLease& lease) {
    xcb_connection_t* c = server.connection();
    // The order matters: the server refuses to destroy a mode that an output still lists.
    if (lease.modeAdded) accepted(c, xcb_randr_delete_output_mode_checked(c, lease.output, lease.mode));
    if (lease.modeMade) accepted(c, xcb_randr_destroy_mode_checked(c, lease.mode));
}

// Calling an empty std::function throws, and each member of LeaseNotes may be empty.
void told(const std::function<void(const OutputLease&)>& note, const OutputLease& lease) {
    if (note) note(lease);
}

bool showCrtc(Server& server, const Resources& resources, const OutputLease& lease, int32_t x, int32_t y) {
    // Positions travel as signed 16-bit numbers; without this check an x of 40000 would arrive as
    // -25536.
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) return false;
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, lease.crtc, XCB_CURRENT_TIME, resources->config_timestamp, int16_t(x), int16_t(y),
                                  lease.mode, XCB_RANDR_ROTATION_ROTATE_0, 1, &lease.output),
        nullptr)};
    // A refusal can come as an error (no reply) or as a reply with another status, so both are
    // tested.
    return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

}  // namespace

std::optional<OutputLease> showMonitorOnSpareOutput(Server& server, Monitor& monitor, std::string& why,
                                                    const LeaseNotes& notes) {
    Resources resources = resourcesOf(server);
    if (!resources) {
        why = "the server lists no RandR resources";
        return std::nullopt;
    }
    const auto spare = spareOutput(server, resources, notes);
    if (!spare) {
        why = "the server has no spare output";
        return std::nullopt;
    }
    OutputLease lease;
    lease.output = spare->output;
    lease.crtc = spare->crtc;
    lease.outputWasDisconnected = spare->disconnected;
    if (!planMode(server, resources, lease, monitor.width, monitor.height)) {
        why = "the spare output refused a mode of the display's size";
        return std::nullopt;
    }
    told(notes.before, lease);
    // giveMode() may leave the id of a mode it has already destroyed in the lease; this copy keeps
    // the plan as it was announced, for the undo note.
    const OutputLease planned = lease;
    if (!giveMode(server, lease)) {
        told(notes.undone, planned);
        why = "the spare output refused a mode of the display's size";
        return std::nullopt;
    }
    const Monitor before = monitor;
    Monitor after = monitor;
    after.outputs = {lease.output};
    const bool shown = server.setMonitor(after);
    // A refused monitor skips the CRTC request, so the CRTC is still dark when the mode is taken
    // back.
    if (!shown || !showCrtc(server, resources, lease, monitor.x, monitor.y)) {
        if (shown) server.setMonitor(before);
        takeBackMode(server, lease);
        told(notes.undone, lease);
        why = shown ? "the spare output's CRTC refused to show the display" : "the server refused the display on an output";
        return std::nullopt;
    }
    // The caller's monitor changes on success alone.
    monitor = after;
    return lease;
}

bool moveLeasedMonitor(Server& server, OutputLease& lease, const Monitor& monitor, const LeaseNotes& notes) {
    Resources resources = resourcesOf(server);
    if (!resources) return false;
    // All steps work on a copy, so a refusal leaves the caller's lease describing what is still in
    // force.
    OutputLease moved = lease;
    // Compares with the size of the mode the server lists under the lease's id; a mode no longer
    // listed counts as another size and gets replaced.
    const bool sameSize = [&] {
        const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.value);
        for (int i = 0; i < resources->num_modes; ++i)
            if (modes[i].id == lease.mode) return modes[i].width == monitor.width && modes[i].height == monitor.height;
        return false;
    }();
    if (!sameSize) {
        if (!planMode(server, resources, moved, monitor.width, monitor.height)) return false;
        told(notes.before, moved);
        const OutputLease planned = moved;
        if (!giveMode(server, moved)) {
            told(notes.undone, planned);
            return false;
        }
    }
    // The CRTC switches to the new mode while the old one still exists, so a refusal leaves the
    // old picture in place and only the new mode has to go.
    if (!showCrtc(server, resources, moved, monitor.x, monitor.y)) {
        if (!sameSize) {
            takeBackMode(server, moved);
            told(notes.undone, moved);
        }
        return false;
    }
    Monitor placed = monitor;
    placed.outputs = {lease.output};
    server.setMonitor(placed);
    if (!sameSize) {
        // The lease still describes the old mode here, which the CRTC has stopped showing; this
        // must come before the assignment below overwrites it.
        takeBackMode(server, lease);
        told(notes.undone, lease);
    }
    lease = moved;
    return true;
}

void releaseOutputLease(Server& server, const OutputLease& lease, const LeaseNotes& notes) {
    // Dark first: a mode must not be in use by the CRTC when it is taken off the output.
    darkenCrtc(server, lease.crtc);
    takeBackMode(server, lease);
    told(notes.undone, lease);
}

// Reads the resources afresh because the server rejects a configuration with an outdated config
// timestamp. Turning a CRTC off takes both no mode and an empty output list.
bool darkenCrtc(Server& server, Crtc crtc) {
    Resources resources = resourcesOf(server);
    if (!resources) return false;
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, XCB_NONE,
                                  XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
        nullptr)};
    return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

bool deleteOutputMode(Server& server, Output output, Mode mode) {
    xcb_connection_t* c = server.connection();
    return accepted(c, xcb_randr_delete_output_mode_checked(c, output, mode));
}

// Refused while an output lists the mode, so deleteOutputMode() goes first.
bool destroyMode(Server& server, Mode mode) {
    xcb_connection_t* c = server.connection();
    return accepted(c, xcb_randr_destroy_mode_checked(c, mode));
}

uint32_t makeRandrMode(xcb_connection_t* c, uint32_t root, uint16_t width, uint16_t height, const std::string& name) {
    xcb_randr_mode_info_t info{};
    info.width = width;
    info.height = height;
    // The refresh rate is the dot clock divided by the total pixels per frame, blanking of 4
    // included on both axes. For 1920x1080 that is 1924 * 1084 * 60 = 125136960 Hz, hence 60
    // frames a second.
    info.dot_clock = uint32_t(width + 4) * uint32_t(height + 4) * 60u;
    info.hsync_start = uint16_t(width + 1);
    info.hsync_end = uint16_t(width + 2);
    info.htotal = uint16_t(width + 4);
    info.vsync_start = uint16_t(height + 1);
    info.vsync_end = uint16_t(height + 2);
    info.vtotal = uint16_t(height + 4);
    info.name_len = uint16_t(name.size());
    Reply<xcb_randr_create_mode_reply_t> made{
        xcb_randr_create_mode_reply(c, xcb_randr_create_mode(c, root, info, uint32_t(name.size()), name.data()), nullptr)};
    return made ? made->mode : uint32_t(XCB_NONE);
}

}  // namespace tarnwick::x11
