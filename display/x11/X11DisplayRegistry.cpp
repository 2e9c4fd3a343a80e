/*
 * Keeps a process-wide table of virtual displays, keyed by server name and display id, and moves
 * their monitors on the X server in step with it. One mutex guards the table; lookups hand out
 * copies, and the mutex is released before X requests go out, so a slow server holds up no lookup.
 * Functions given a Server run under its requestMutex(), which makes that the outer lock and the
 * table's mutex the inner one. A rectangle the app gives is written to the table only after the
 * server took it.
 */
#include "display/x11/X11DisplayRegistry.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "platform/x11/ScreenRestore.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick::x11 {
namespace {

std::mutex mutex;
std::map<std::pair<std::string, DisplayID>, VirtualDisplayRecord>& records() {
    static std::map<std::pair<std::string, DisplayID>, VirtualDisplayRecord> map;
    return map;
}

// Raised before use, so the first display gets 1 and 0 stays free to mark a record not yet
// remembered.
uint64_t lastSequence = 0;  // under the mutex

}  // namespace

void rememberVirtualDisplay(const std::string& server, DisplayID display, VirtualDisplayRecord record) {
    std::lock_guard guard(mutex);
    // For a new key operator[] adds an empty record, and its sequence of 0 tells it from a known
    // one.
    auto& kept = records()[{server, display}];
    if (kept.sequence != 0) {
        record.sequence = kept.sequence;
        if (record.asked.kind != AskedPlace::Kind::mirror) record.asked = kept.asked;
    } else {
        record.sequence = ++lastSequence;
    }
    kept = std::move(record);
}

bool updateVirtualDisplay(const std::string& server, DisplayID display,
                          const std::function<void(VirtualDisplayRecord&)>& change) {
    std::lock_guard guard(mutex);
    auto it = records().find({server, display});
    if (it == records().end()) return false;
    // Runs under the mutex, which is not recursive, so `change` must not call back into this
    // registry.
    change(it->second);
    return true;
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
    // With no server name given, the first entry of that id in key order answers.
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
    // Looks the entry up again, since the mutex was free during the X requests and the display may
    // have been forgotten. The lease is stored back as the move left it.
    const auto given = [&] {
        std::lock_guard guard(mutex);
        auto it = records().find({name, wanted.name});
        if (it == records().end()) return;
        if (lease) it->second.output = lease;
        it->second.placedAt = wanted;
    };
    if (!lease) {
        if (!record.setMonitor(wanted)) return false;
        given();
        return true;
    }
    record.expectMonitor(wanted);
    if (!moveLeasedMonitor(server, *lease, wanted, record.leaseNotes())) return false;
    given();
    return true;
}

std::vector<DisplayID> virtualDisplaysOn(const std::string& server) {
    std::lock_guard guard(mutex);
    std::vector<DisplayID> displays;
    for (const auto& [key, record] : records())
        if (key.first == server) displays.push_back(key.second);
    return displays;
}

void giveBackRoom(Server& server, const Monitor& removed) {
    ScreenChangeRecord record(server);
    // The removed display must be forgotten before this call, or its monitor, if still listed,
    // would count as remaining and claim room.
    const auto ours = virtualDisplaysOn(server.displayName());
    std::vector<Monitor> remaining;
    for (const auto& m : server.monitors())
        if (std::find(ours.begin(), ours.end(), m.name) != ours.end()) remaining.push_back(m);
    std::vector<ScreenRect> rects;
    for (const auto& m : remaining) rects.push_back({m.x, m.y, m.width, m.height});
    const auto plan = planOutputReturn(record.read().moved, record.notedOutputPlaces(),
                                       {{removed.x, removed.y, removed.width, removed.height}}, rects);
    for (const auto& [output, to] : plan.outputs) record.returnOutput(output, to.x, to.y);
    // All remaining displays shift by one offset and so keep their arrangement: with displaysBy
    // {-1920, 0}, displays at x 3840 and 5760 go to 1920 and 3840.
    if (plan.displaysBy != ScreenPoint{0, 0})
        for (auto m : remaining) {
            m.x += plan.displaysBy.x;
            m.y += plan.displaysBy.y;
            placeVirtualDisplay(server, m);
        }
    if (remaining.empty()) record.forgetOutputPlaces();
}

namespace {

// Where a leased output's CRTC shows it: none while it shows nothing.
std::optional<Monitor> shownAt(Server& server, const OutputLease& lease, Monitor monitor) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_crtc_info_reply_t> crtc{
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, lease.crtc, XCB_CURRENT_TIME), nullptr)};
    if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    // `monitor` is a copy that keeps its name, outputs and millimetres, so the caller's comparison
    // with the original turns on the rectangle alone.
    monitor.x = crtc->x;
    monitor.y = crtc->y;
    monitor.width = crtc->width;
    monitor.height = crtc->height;
    return monitor;
}

}  // namespace

std::vector<Monitor> monitorsFollowingOutputs(Server& server) {
    std::lock_guard guard(server.requestMutex());
    return monitorsFollowingOutputsLocked(server);
}

std::vector<Monitor> monitorsFollowingOutputsLocked(Server& server) {
    auto monitors = server.monitors();
    for (auto& m : monitors) {
        if (m.outputs.empty()) continue;
        const auto record = virtualDisplayRecord(server.displayName(), m.name);
        // Follows only a monitor whose first output is still the leased one; any other is reported
        // as the server has it.
        if (!record || !record->output || m.outputs.front() != record->output->output) continue;
        const auto shown = shownAt(server, *record->output, m);
        if (!shown || *shown == m) continue;
        // A refused change leaves `m` as the server reported it. placedAt is not touched, so a
        // move by another client still differs from the app's own rectangle.
        if (ScreenChangeRecord(server).setMonitor(*shown)) m = *shown;
    }
    return monitors;
}

}  // namespace tarnwick::x11
