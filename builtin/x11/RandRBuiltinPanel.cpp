/*
 * Finds the built-in panel among the X server's RandR outputs, reads its setting and modes, and
 * changes them. Each of these operations reads the screen resources anew, so nothing about outputs
 * or modes is cached between calls. Outputs are passed around by name and looked up again in the
 * fresh resources. A broken server connection gives an empty or false result before any request is
 * sent.
 */
#include "builtin/x11/RandRBuiltinPanel.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

template <class T>
struct Freed {
    // xcb hands out replies allocated with malloc, so they are released with free(). Null stands
    // for a request that failed.
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Pixels per second divided by pixels per frame, blanking included: 148,500,000 / (2200 × 1125)
// gives 60 Hz. Missing totals give 0 instead of a division by zero, and the product is formed in
// doubles because two 16-bit totals can overflow an int.
double refreshOf(const xcb_randr_mode_info_t& m) {
    if (m.htotal == 0 || m.vtotal == 0) return 0;
    return static_cast<double>(m.dot_clock) / (static_cast<double>(m.htotal) * static_cast<double>(m.vtotal));
}

struct OutputFacts {
    xcb_randr_output_t id = 0;
    std::string name;
    bool connected = false;
    xcb_randr_crtc_t crtc = 0;
    std::vector<xcb_randr_crtc_t> crtcs;
    std::vector<xcb_randr_mode_t> modes;
};

struct Resources {
    Freed<xcb_randr_get_screen_resources_current_reply_t> reply;
    std::vector<OutputFacts> outputs;
    std::vector<xcb_randr_mode_info_t> modes;
    xcb_timestamp_t configTimestamp = 0;
};

// Asks for the server's current knowledge, which does not make it probe the hardware again.
// Without a reply the result is empty, so lookups in it find nothing; an output whose details
// cannot be read is left out.
Resources readResources(xcb_connection_t* c, xcb_window_t root) {
    Resources r;
    r.reply.p = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!r.reply) return r;
    r.configTimestamp = r.reply->config_timestamp;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(r.reply.p);
    r.modes.assign(modes, modes + xcb_randr_get_screen_resources_current_modes_length(r.reply.p));
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(r.reply.p);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(r.reply.p);
    for (int i = 0; i < count; ++i) {
        Freed<xcb_randr_get_output_info_reply_t> info;
        info.p = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], r.configTimestamp), nullptr);
        if (!info) continue;
        OutputFacts o;
        o.id = outputs[i];
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p));
        // The name in the reply has no terminating zero, so its length has to be passed.
        o.name.assign(name, static_cast<size_t>(xcb_randr_get_output_info_name_length(info.p)));
        o.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
        o.crtc = info->crtc;
        const auto* crtcs = xcb_randr_get_output_info_crtcs(info.p);
        o.crtcs.assign(crtcs, crtcs + xcb_randr_get_output_info_crtcs_length(info.p));
        const auto* outputModes = xcb_randr_get_output_info_modes(info.p);
        o.modes.assign(outputModes, outputModes + xcb_randr_get_output_info_modes_length(info.p));
        r.outputs.push_back(std::move(o));
    }
    return r;
}

// The pointer leads into `r` and is valid as long as `r` is.
const OutputFacts* findOutput(const Resources& r, const std::string& name) {
    for (const auto& o : r.outputs)
        if (o.name == name) return &o;
    return nullptr;
}

const xcb_randr_mode_info_t* findMode(const Resources& r, xcb_randr_mode_t id) {
    for (const auto& m : r.modes)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace

bool isPanelConnector(const PanelOutputFacts& facts) {
    if (facts.connectorType == "Panel") return true;
    // The prefix must stand at the very start: "eDP-1" matches, "DP-1" does not. The name is what
    // decides when the driver gives no connector type.
    for (const char* prefix : {"eDP", "LVDS", "DSI"})
        if (facts.name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::shared_ptr<RandRBuiltinPanel> RandRBuiltinPanel::connect(const std::string& displayName, PanelRule rule) {
    auto server = x11::sharedServer(displayName);
    if (!server) return nullptr;
    return std::make_shared<RandRBuiltinPanel>(server, std::move(rule));
}

RandRBuiltinPanel::RandRBuiltinPanel(std::shared_ptr<x11::Server> server, PanelRule rule)
    : server_(std::move(server)), rule_(std::move(rule)) {}

// Returns the first connected output, in the server's order, that the rule accepts. The connector
// type is extra evidence: if the property is absent or unreadable it stays empty and the rule
// judges by the name.
std::optional<std::string> RandRBuiltinPanel::panelOutput() {
    if (server_->isBroken()) return std::nullopt;
    auto* c = server_->connection();
    const auto resources = readResources(c, server_->root());
    const x11::Atom connectorType = server_->atom("ConnectorType", true);
    for (const auto& o : resources.outputs) {
        if (!o.connected) continue;
        PanelOutputFacts facts{o.name, {}};
        if (connectorType != x11::noAtom) {
            Freed<xcb_randr_get_output_property_reply_t> prop;
            prop.p = xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, o.id, connectorType, XCB_ATOM_ATOM, 0, 1, 0, 0), nullptr);
            // The property's value is an atom, so it must be 32 bits wide and at least four bytes
            // long before it is read as one.
            if (prop && prop->format == 32 && xcb_randr_get_output_property_data_length(prop.p) >= 4) {
                const auto* atom = reinterpret_cast<const uint32_t*>(xcb_randr_get_output_property_data(prop.p));
                facts.connectorType = server_->atomName(*atom);
            }
        }
        if (rule_(facts)) return o.name;
    }
    return std::nullopt;
}

// The id is the atom of the output's name, not the RandR output id, so the same name gives the
// same number for as long as the X server keeps its atoms.
uint32_t RandRBuiltinPanel::displayID(const std::string& output) { return server_->atom(output); }

std::optional<PanelSetting> RandRBuiltinPanel::current(const std::string& output) {
    if (server_->isBroken()) return std::nullopt;
    auto* c = server_->connection();
    const auto resources = readResources(c, server_->root());
    const auto* o = findOutput(resources, output);
    if (!o) return std::nullopt;
    PanelSetting s;
    s.output = output;
    s.enabled = false;
    // No CRTC means that the output is off, which is a valid answer; nothing is returned when the
    // output is unknown or its CRTC cannot be read.
    if (o->crtc == 0) return s;
    Freed<xcb_randr_get_crtc_info_reply_t> crtc;
    crtc.p = xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, o->crtc, resources.configTimestamp), nullptr);
    if (!crtc) return std::nullopt;
    s.enabled = crtc->mode != 0;
    s.x = crtc->x;
    s.y = crtc->y;
    if (const auto* m = findMode(resources, crtc->mode)) s.mode = {m->width, m->height, refreshOf(*m)};
    return s;
}

std::vector<PanelMode> RandRBuiltinPanel::modes(const std::string& output) {
    std::vector<PanelMode> list;
    if (server_->isBroken()) return list;
    const auto resources = readResources(server_->connection(), server_->root());
    const auto* o = findOutput(resources, output);
    if (!o) return list;
    // An output lists mode ids only; size and timings come from the shared mode table, and an id
    // missing there is skipped.
    for (auto id : o->modes)
        if (const auto* m = findMode(resources, id)) list.push_back({m->width, m->height, refreshOf(*m)});
    return list;
}

bool RandRBuiltinPanel::apply(const PanelSetting& setting) {
    if (server_->isBroken()) return false;
    // Held from reading the resources to the reply, so that other holders of this mutex cannot
    // change the layout between the choice of CRTC and mode and the request.
    std::lock_guard guard(server_->requestMutex());
    auto* c = server_->connection();
    const auto resources = readResources(c, server_->root());
    const auto* o = findOutput(resources, setting.output);
    if (!o) return false;
    xcb_randr_crtc_t crtc = o->crtc;
    if (crtc == 0) {
        // An output without a CRTC is already off, so switching it off succeeds without a request.
        if (!setting.enabled) return true;
        if (o->crtcs.empty()) return false;
        crtc = o->crtcs.front();
    }
    xcb_randr_mode_t mode = 0;
    if (setting.enabled) {
        // The size must match exactly, the refresh rate just has to be nearest. With 60 wanted,
        // 59.94 (gap 0.06) wins over 120 (gap 60); on a tie the earlier mode stays. If no mode has
        // the size, the call fails before the screen is touched.
        double bestGap = 1e9;
        for (auto id : o->modes) {
            const auto* m = findMode(resources, id);
            if (!m || m->width != setting.mode.width || m->height != setting.mode.height) continue;
            const double gap = std::abs(refreshOf(*m) - setting.mode.refresh);
            if (gap < bestGap) {
                bestGap = gap;
                mode = id;
            }
        }
        if (mode == 0) return false;
        // Must come before the CRTC request, because the server rejects a CRTC area that reaches
        // outside the screen.
        server_->fitScreen(setting.x, setting.y, setting.mode.width, setting.mode.height);
    }
    // Switching off sends mode 0 with an output count of 0, as RandR requires the two together;
    // the array is then ignored.
    const xcb_randr_output_t outputs[] = {o->id};
    Freed<xcb_randr_set_crtc_config_reply_t> reply;
    reply.p = xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, resources.configTimestamp,
                                  static_cast<int16_t>(setting.x), static_cast<int16_t>(setting.y), mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, setting.enabled ? 1 : 0, outputs),
        nullptr);
    // A missing reply is a protocol error. A reply can still carry a failure, for example when the
    // configuration changed after the timestamp read above, so the status is checked too.
    return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

}  // namespace tarnwick
