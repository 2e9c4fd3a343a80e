#include "display/x11/X11DisplayRegistry.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick::x11 {
namespace {

std::mutex mutex;
std::map<std::pair<std::string, DisplayID>, VirtualDisplayRecord>& records() {
    static std::map<std::pair<std::string, DisplayID>, VirtualDisplayRecord> map;
    return map;
}

}  // namespace

void rememberVirtualDisplay(const std::string& server, DisplayID display, VirtualDisplayRecord record) {
    std::lock_guard guard(mutex);
    records()[{server, display}] = std::move(record);
}

void forgetVirtualDisplay(const std::string& server, DisplayID display) {
    std::lock_guard guard(mutex);
    records().erase({server, display});
}

std::optional<VirtualDisplayRecord> virtualDisplayRecord(const std::string& server, DisplayID display) {
    std::lock_guard guard(mutex);
    auto it = records().find({server, display});
    if (it == records().end()) return std::nullopt;
    return it->second;
}

std::optional<bool> virtualDisplayHasOutput(DisplayID display) {
    std::lock_guard guard(mutex);
    for (const auto& [key, record] : records())
        if (key.second == display) return record.output.has_value();
    return std::nullopt;
}

bool setVirtualDisplayCurrentMode(const std::string& server, DisplayID display, const DisplayModeInfo& mode) {
    std::lock_guard guard(mutex);
    auto it = records().find({server, display});
    if (it == records().end()) return false;
    it->second.current = mode;
    return true;
}

bool placeVirtualDisplay(Server& server, const Monitor& wanted) {
    const std::string& name = server.displayName();
    std::optional<OutputLease> lease;
    {
        std::lock_guard guard(mutex);
        auto it = records().find({name, wanted.name});
        if (it != records().end()) lease = it->second.output;
    }
    ScreenChangeRecord record(server);
    if (!lease) return record.setMonitor(wanted);
    record.expectMonitor(wanted);
    if (!moveLeasedMonitor(server, *lease, wanted, record.leaseNotes())) return false;
    std::lock_guard guard(mutex);
    auto it = records().find({name, wanted.name});
    if (it != records().end()) it->second.output = lease;
    return true;
}

namespace {

// Moves a monitor as its kind moves (see moveMonitor); a server output back
// towards the top left (`returning`) undoes the room made for a display.
bool moveMonitorAs(Server& server, const Monitor& wanted, bool returning) {
    if (virtualDisplayRecord(server.displayName(), wanted.name)) return placeVirtualDisplay(server, wanted);
    if (!wanted.outputs.empty()) {
        ScreenChangeRecord record(server);
        const Output output = wanted.outputs.front();
        return returning ? record.returnOutput(output, wanted.x, wanted.y) : record.moveOutput(output, wanted.x, wanted.y);
    }
    return server.setMonitor(wanted);  // another client's monitor, moved along with the rest
}

}  // namespace

bool moveMonitor(Server& server, const Monitor& wanted) { return moveMonitorAs(server, wanted, false); }

void returnMonitorsToTopLeft(Server& server) {
    auto monitors = server.monitors();
    if (monitors.empty()) return;
    int32_t left = INT32_MAX, top = INT32_MAX;
    for (const auto& m : monitors) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (left == 0 && top == 0) return;
    for (auto m : monitors) {
        m.x -= left;
        m.y -= top;
        moveMonitorAs(server, m, true);
    }
}

namespace {

// Where a leased output's CRTC shows it: none while it shows nothing.
std::optional<Monitor> shownAt(Server& server, const OutputLease& lease, Monitor monitor) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_crtc_info_reply_t> crtc{
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, lease.crtc, XCB_CURRENT_TIME), nullptr)};
    if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    monitor.x = crtc->x;
    monitor.y = crtc->y;
    monitor.width = crtc->width;
    monitor.height = crtc->height;
    return monitor;
}

}  // namespace

std::vector<Monitor> monitorsFollowingOutputs(Server& server) {
    std::lock_guard guard(server.requestMutex());
    auto monitors = server.monitors();
    for (auto& m : monitors) {
        if (m.outputs.empty()) continue;
        const auto record = virtualDisplayRecord(server.displayName(), m.name);
        if (!record || !record->output || m.outputs.front() != record->output->output) continue;
        const auto shown = shownAt(server, *record->output, m);
        if (!shown || *shown == m) continue;
        if (ScreenChangeRecord(server).setMonitor(*shown)) m = *shown;
    }
    return monitors;
}

}  // namespace tarnwick::x11
