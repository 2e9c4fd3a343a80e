/*
 * Moves this process's virtual displays, and the screens where needed, to the places one layout
 * pass works out. The monitors are read into a snapshot, a plan pairs each one's present rectangle
 * with its wanted one, and the plan is carried out in full or rolled back. The registry records
 * are written only after the server took every step, because the next pass compares them with the
 * live monitors to notice a display moved by someone else. Windows are carried along afterwards,
 * from places read before and after the pass. A new display's place comes from the same layout
 * routine, but is only written into the caller's monitor.
 */
#include "display/x11/X11DisplayLayout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "display/X11WindowList.hpp"
#include "display/x11/X11DisplayRegistry.hpp"
#include "display/x11/X11MonitorGeometry.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick::x11 {

namespace {

struct OurDisplay {
    Monitor monitor;
    VirtualDisplayRecord record;
};

// The server's monitors as a layout sees them.
struct Desk {
    // Plans index their lists in step with these two vectors, so neither may be reordered once the
    // desk is built.
    std::vector<Monitor> screens;   // the server's own lit outputs
    std::vector<OurDisplay> ours;   // in the order they came
    // Chosen among the screens alone, so it is empty when no output is lit, even if virtual
    // displays exist.
    std::optional<Monitor> main;

    Desk(Server& server, const std::vector<Monitor>& monitors) {
        for (const auto& m : monitors) {
            // The registry is asked first: a virtual display that has taken a spare output has
            // outputs too and would otherwise count as a screen. A monitor that is neither is
            // dropped here, so no later step touches it.
            if (auto record = virtualDisplayRecord(server.displayName(), m.name)) ours.push_back({m, *record});
            else if (!m.outputs.empty()) screens.push_back(m);
        }
        std::sort(ours.begin(), ours.end(),
                  [](const OurDisplay& a, const OurDisplay& b) { return a.record.sequence < b.record.sequence; });
        for (const auto& s : screens)
            if (s.primary) main = s;
        if (!main && !screens.empty()) main = screens.front();
    }
};

bool sameRect(const Monitor& a, const Monitor& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

int32_t whole(double value) { return static_cast<int32_t>(std::lround(value)); }

std::string placeText(const Monitor& m) { return fmt::format("{}x{}+{}+{}", m.width, m.height, m.x, m.y); }

// The display's own size: the one asked for, else its current mode's.
std::pair<double, double> ownSize(const OurDisplay& display, const LayoutAsk& ask) {
    // The monitor's rectangle comes last because a mirror wears the size of what it mirrors; the
    // recorded mode still knows the display's own size.
    if (auto it = ask.sizes.find(display.monitor.name); it != ask.sizes.end()) return {it->second.first, it->second.second};
    if (display.record.current.pixelWidth > 0 && display.record.current.pixelHeight > 0)
        return {double(display.record.current.pixelWidth), double(display.record.current.pixelHeight)};
    return {double(display.monitor.width), double(display.monitor.height)};
}

// The place a display is asked for; one moved by someone else since the app
// placed it keeps the place it was moved to.
AskedPlace askedPlace(const OurDisplay& display, const Monitor& main, const LayoutAsk& ask, bool& adopted) {
    adopted = false;
    // An explicit ask wins over a move made by someone else, and then the move is not reported as
    // adopted.
    if (auto it = ask.asked.find(display.monitor.name); it != ask.asked.end()) return it->second;
    const auto& record = display.record;
    // A display without placedAt has not been through a pass yet, so there is nothing to compare.
    // Otherwise any difference counts, size included: placed at +1920+0 and found at +1920+200, it
    // keeps +1920+200, stored relative to the main display. Mirrors are left out, since their
    // place follows another display.
    if (record.asked.kind != AskedPlace::Kind::mirror && record.placedAt && !sameRect(*record.placedAt, display.monitor)) {
        adopted = true;
        return AskedPlace::chosenAt(monitorRect(display.monitor), monitorRect(main));
    }
    return record.asked;
}

struct Target {
    Monitor before;
    Monitor after;
};

// The screens' places and the displays', all of them: in the server's
// coordinates, the shift included.
struct Plan {
    std::vector<Target> screens;
    std::vector<Target> displays;
    std::vector<LaidOutDisplay> laidOut;  // as `displays`
    std::vector<AskedPlace> asked;        // as `displays`
    std::vector<bool> adopted;            // as `displays`
    std::map<uint32_t, ScreenPoint> outputsAt;  // where the screens' outputs stand now
};

// Needs desk.main to be set. Changes nothing on the server; the result's lists run parallel to the
// desk's.
Plan planOf(Server& server, const Desk& desk, const LayoutAsk& ask) {
    ScreenChangeRecord record(server);
    const auto places = record.ownPlaces();
    Plan plan;
    std::vector<LayoutScreen> screens;
    DisplayRect mainBase;
    for (const auto& s : desk.screens) {
        // Less the room its output stands shifted by (a monitor the person
        // set on part of an output keeps its place on it).
        DisplayRect rect = monitorRect(s);
        if (auto it = places.find(s.outputs.front()); it != places.end()) {
            // With an output whose own x is 0 but which now stands at 1920, a monitor at 2880 on
            // it counts as 960. Without this, room made in an earlier pass would be taken for the
            // screen's own place and be added again.
            rect.x -= it->second.now.x - it->second.own.x;
            rect.y -= it->second.now.y - it->second.own.y;
            plan.outputsAt[it->first] = it->second.now;
        }
        if (s.name == desk.main->name) mainBase = rect;
        screens.push_back({s.name, rect});
    }
    // A second loop, because the main display's base rectangle may come after another screen in
    // the list. The main display itself takes no offset, being the point the others are measured
    // from.
    for (auto& s : screens)
        if (auto it = ask.screenOffsets.find(s.id); it != ask.screenOffsets.end() && s.id != desk.main->name) {
            s.rect.x = mainBase.x + it->second.x;
            s.rect.y = mainBase.y + it->second.y;
        }
    std::vector<LayoutDisplay> displays;
    for (const auto& d : desk.ours) {
        bool adopted = false;
        const AskedPlace asked = askedPlace(d, *desk.main, ask, adopted);
        const auto [width, height] = ownSize(d, ask);
        displays.push_back({d.monitor.name, width, height, asked});
        plan.asked.push_back(asked);
        plan.adopted.push_back(adopted);
    }
    // Results are read back by index, so displays must be handed over in the order of desk.ours.
    const DisplayLayout layout = layOutDisplays(screens, desk.main->name, displays);
    for (size_t i = 0; i < desk.screens.size(); ++i) {
        Monitor after = desk.screens[i];
        // The screens' rectangles do not yet hold the shift, while those the layout returns for
        // displays do; hence it is added here and not below.
        after.x = whole(screens[i].rect.x + layout.shift.x);
        after.y = whole(screens[i].rect.y + layout.shift.y);
        plan.screens.push_back({desk.screens[i], after});
    }
    for (size_t i = 0; i < desk.ours.size(); ++i) {
        const auto& out = layout.displays[i];
        Monitor after = desk.ours[i].monitor;
        after.x = whole(out.rect.x);
        after.y = whole(out.rect.y);
        after.width = static_cast<uint32_t>(whole(out.rect.width));
        after.height = static_cast<uint32_t>(whole(out.rect.height));
        plan.displays.push_back({desk.ours[i].monitor, after});
        plan.laidOut.push_back(out);
    }
    return plan;
}

// Under the grab: every change or none.
bool carryOut(Server& server, const Plan& plan) {
    ScreenChangeRecord record(server);
    // Kept for the rollback, so it must be read before fitScreen can change it.
    const auto size = server.screenSize();
    // A screen that just held the desk before this pass holds just the desk after it.
    if (record.fitsItsMonitors()) record.takeFittedSize();
    record.noteOutputPlaces();
    std::vector<const Target*> placed;
    std::vector<std::pair<Output, ScreenPoint>> moved;  // an output and where it stood
    // Room is made for every changed rectangle before anything moves, as RandR refuses an output
    // that reaches outside the screen. One refusal makes both loops below skip their work.
    bool done = true;
    for (const auto* group : {&plan.screens, &plan.displays})
        for (const auto& t : *group)
            if (!sameRect(t.before, t.after) && !record.fitScreen(t.after.x, t.after.y, t.after.width, t.after.height))
                done = false;
    for (const auto& t : plan.screens) {
        if (!done || sameRect(t.before, t.after)) continue;
        // An output moves once, by as much as its monitors.
        const Output output = t.after.outputs.front();
        if (std::any_of(moved.begin(), moved.end(), [&](const auto& m) { return m.first == output; })) continue;
        const auto at = plan.outputsAt.find(output);
        // An output without a noted place is taken to stand where its monitor does.
        const ScreenPoint now = at != plan.outputsAt.end() ? at->second : ScreenPoint{t.before.x, t.before.y};
        // The output moves by its monitor's difference, not to the monitor's place: output at
        // 1920, monitor going from 2880 to 960, gives 1920 + 960 - 2880 = 0.
        if (!record.moveOutput(output, now.x + t.after.x - t.before.x, now.y + t.after.y - t.before.y)) done = false;
        else moved.push_back({output, now});
    }
    for (const auto& t : plan.displays) {
        if (!done || sameRect(t.before, t.after)) continue;
        if (!placeVirtualDisplay(server, t.after)) done = false;
        else placed.push_back(&t);
    }
    // Only steps that succeeded are in the two lists. The old screen size is restored last, since
    // outputs still standing in the added room would not fit in it.
    if (!done) {
        for (const auto* t : placed) placeVirtualDisplay(server, t->before);
        for (const auto& [output, now] : moved) record.moveOutput(output, now.x, now.y);
        record.setScreenSize(size.width, size.height);
        displayLog().notice("Tarnwick: the X server refused a display configuration step; nothing was changed");
        return false;
    }
    // What a display or the room for it left gives its room back.
    record.shrinkScreen();
    return true;
}

const Monitor* monitorNamed(const Desk& desk, DisplayID id) {
    for (const auto& s : desk.screens)
        if (s.name == id) return &s;
    for (const auto& d : desk.ours)
        if (d.monitor.name == id) return &d.monitor;
    return nullptr;
}

void logPlan(const Desk& desk, const Plan& plan, const LayoutAsk& ask) {
    for (size_t i = 0; i < plan.displays.size(); ++i) {
        const auto& [before, after] = plan.displays[i];
        const auto& out = plan.laidOut[i];
        if (plan.adopted[i])
            displayLog().info("Tarnwick: display {} was put at +{}+{}; it keeps that place", after.name, before.x, before.y);
        // Displays the caller placed are reported only when slid aside by something the desk can
        // name; the others only when they moved without being asked to.
        if (ask.placing.count(after.name)) {
            const Monitor* covered = out.inTheWay ? monitorNamed(desk, *out.inTheWay) : nullptr;
            if (!out.aside || !covered) continue;
            const bool screen = std::any_of(desk.screens.begin(), desk.screens.end(),
                                            [&](const Monitor& s) { return s.name == covered->name; });
            const std::string what = screen ? "the screen " + covered->nameText : "the display \"" + covered->nameText + "\"";
            displayLog().notice("Tarnwick: display {} would stand on {} ({}); it stands beside it at +{}+{}", after.name,
                                what, placeText(*covered), after.x, after.y);
        } else if (!sameRect(before, after) && plan.asked[i].kind != AskedPlace::Kind::mirror) {
            displayLog().notice("Tarnwick: display {} moves from +{}+{} to +{}+{}, beside the screens and displays as they "
                                "stand now",
                                after.name, before.x, before.y, after.x, after.y);
        }
    }
    for (const auto& [before, after] : plan.screens)
        if (!sameRect(before, after))
            displayLog().info("Tarnwick: the screen {} moves from +{}+{} to +{}+{} beside the app's displays",
                              after.nameText, before.x, before.y, after.x, after.y);
}

}  // namespace

// With no virtual display or no screen there is nothing to lay out, which counts as success.
bool layOutVirtualDisplays(Server& server, const LayoutAsk& ask) {
    const Desk desk(server, monitorsFollowingOutputsLocked(server));
    if (desk.ours.empty() || !desk.main) return true;
    const Plan plan = planOf(server, desk, ask);
    if (!carryOut(server, plan)) return false;
    for (size_t i = 0; i < plan.displays.size(); ++i) {
        const Monitor placed = plan.displays[i].after;
        // An adopted place is stored as the asked one together with the new rectangle, so the next
        // pass finds no difference and does not adopt it again.
        updateVirtualDisplay(server.displayName(), placed.name, [&](VirtualDisplayRecord& record) {
            record.asked = plan.asked[i];
            record.placedAt = placed;
            record.aside = plan.laidOut[i].aside;
        });
    }
    logPlan(desk, plan, ask);
    return true;
}

std::vector<Monitor> deskPlaces(Server& server) {
    const auto monitors = server.monitors();
    const Desk desk(server, monitors);
    std::vector<Monitor> places = desk.screens;
    for (const auto& d : desk.ours) {
        // A display sharing a screen's rectangle is left out; the screen's own entry already
        // stands for the windows there.
        const bool onAScreen = std::any_of(desk.screens.begin(), desk.screens.end(),
                                           [&](const Monitor& s) { return sameRect(s, d.monitor); });
        if (!onAScreen) places.push_back(d.monitor);
    }
    return places;
}

void carryWindowsAlong(const std::string& displayName, const std::vector<Monitor>& before,
                       const std::vector<Monitor>& after) {
    // Matched by name, so a monitor found in only one list moves nothing, and a change of size
    // alone does not count.
    std::vector<std::pair<DisplayRect, DisplayPoint>> moved;  // where it stood, and by how much it moved
    for (const auto& was : before)
        for (const auto& now : after)
            if (now.name == was.name && (now.x != was.x || now.y != was.y))
                moved.push_back({monitorRect(was), {double(now.x - was.x), double(now.y - was.y)}});
    if (moved.empty()) return;
    const auto windows = x11ClientWindows(displayName);
    if (!windows) return;
    for (const auto& window : *windows) {
        if (!window.normal || window.frame.isEmpty()) continue;
        const double midX = window.frame.x + window.frame.width / 2, midY = window.frame.y + window.frame.height / 2;
        for (const auto& [rect, by] : moved) {
            // The right and bottom edges are excluded, so a middle on the border of two neighbours
            // belongs to one. A window at x 1900, 200 wide, has its middle at 2000 and goes with
            // the screen that starts at 1920.
            if (midX < rect.x || midX >= rect.x + rect.width || midY < rect.y || midY >= rect.y + rect.height) continue;
            DisplayRect to = window.frame;
            to.x += by.x;
            to.y += by.y;
            x11MoveResizeClient(displayName, window.number, to, 0, 0);
            // One move per window, even where the old rectangles overlap.
            break;
        }
    }
}

// Expects the monitor's name and size to be filled in; sets its position, and for a mirror its
// size too.
void placeNewDisplay(Server& server, Monitor& monitor, bool mirrorsMainDisplay) {
    const Desk desk(server, server.monitors());
    if (!desk.main) {
        monitor.x = 0;
        monitor.y = 0;
        return;
    }
    if (mirrorsMainDisplay) {
        monitor.x = desk.main->x;
        monitor.y = desk.main->y;
        monitor.width = desk.main->width;
        monitor.height = desk.main->height;
        return;
    }
    // The displays already laid out stand where they are, as the screens do.
    std::vector<LayoutScreen> taken;
    for (const auto& s : desk.screens) taken.push_back({s.name, monitorRect(s)});
    // Existing displays are passed as screens so that they count as fixed. Mirrors take no room of
    // their own, and the new display must not block itself.
    for (const auto& d : desk.ours)
        if (d.monitor.name != monitor.name && d.record.asked.kind != AskedPlace::Kind::mirror)
            taken.push_back({d.monitor.name, monitorRect(d.monitor)});
    const auto layout = layOutDisplays(taken, desk.main->name,
                                       {{monitor.name, double(monitor.width), double(monitor.height), AskedPlace::beside()}});
    // Nothing else moves here, so the shift is taken off again to stay in the server's present
    // coordinates: 5760 with a shift of 1920 gives 3840.
    monitor.x = whole(layout.displays.front().rect.x - layout.shift.x);
    monitor.y = whole(layout.displays.front().rect.y - layout.shift.y);
}

}  // namespace tarnwick::x11
