/*
 * Plans the undoing of recorded screen changes without sending anything to the X server. Planner
 * compares the record with a Model, its own copy of the screen state, and applies every step it
 * picks to that copy, so that later stages judge the screen as the earlier steps will leave it.
 * The arithmetic for moved outputs and for the screen size sits in free functions that work on
 * plain positions and rectangles, usable without a Planner.
 */
#include "platform/x11/ScreenRestore.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <set>

namespace tarnwick::x11 {

namespace {

using Kind = RestoreStep::Kind;

std::string rectText(const ScreenRect& r) { return fmt::format("{}x{}+{}+{}", r.width, r.height, r.x, r.y); }

// The screen as the steps planned so far leave it; each step changes it as
// the X server would.
class Model {
public:
    explicit Model(ScreenState state) : s_(std::move(state)) {}
    const ScreenState& state() const { return s_; }

    // Null for an id the state lacks. The pointer leads into s_; Model adds and removes no CRTCs
    // or outputs, so it stays good across darken, unlist and move.
    ScreenState::Crtc* crtc(uint32_t id) { return find(s_.crtcs, id); }
    ScreenState::Output* output(uint32_t id) { return find(s_.outputs, id); }
    const ScreenState::Mode* mode(uint32_t id) const {
        for (const auto& m : s_.modes)
            if (m.id == id) return &m;
        return nullptr;
    }
    std::string outputName(uint32_t id) {
        auto* o = output(id);
        return o ? o->name : std::to_string(id);
    }

    // The mode of that name and size an output lists; 0 for none.
    uint32_t listedMode(const ScreenState::Output& o, const ScreenChanges::Lease& l) const {
        for (uint32_t id : o.modes)
            if (matches(id, l)) return id;
        return 0;
    }
    // The record holds no mode id, so name and size together identify a mode; the same name at
    // another size does not match.
    bool matches(uint32_t id, const ScreenChanges::Lease& l) const {
        const auto* m = mode(id);
        return m && m->name == l.mode && m->width == l.width && m->height == l.height;
    }
    bool shown(uint32_t mode) const {
        for (const auto& c : s_.crtcs)
            if (c.mode == mode) return true;
        return false;
    }
    bool listed(uint32_t mode) const {
        for (const auto& o : s_.outputs)
            if (std::find(o.modes.begin(), o.modes.end(), mode) != o.modes.end()) return true;
        return false;
    }

    std::optional<ScreenRect> removeMonitor(const std::string& name) {
        auto it = std::find_if(s_.monitors.begin(), s_.monitors.end(), [&](const auto& m) { return m.name == name; });
        if (it == s_.monitors.end()) return std::nullopt;
        const ScreenRect rect = it->rect;
        s_.monitors.erase(it);
        return rect;
    }
    const ScreenState::Monitor* monitor(const std::string& name) const {
        for (const auto& m : s_.monitors)
            if (m.name == name) return &m;
        return nullptr;
    }
    // Clears the link from both ends: takeModesOffOutputs looks at the output's crtc, while shown
    // and neededScreenSize look at the CRTC's mode.
    void darken(ScreenState::Crtc& c) {
        for (uint32_t o : c.outputs)
            if (auto* out = output(o)) out->crtc = 0;
        c.mode = 0;
        c.outputs.clear();
    }
    void unlist(ScreenState::Output& o, uint32_t mode) { o.modes.erase(std::remove(o.modes.begin(), o.modes.end(), mode), o.modes.end()); }
    void destroy(uint32_t mode) {
        s_.modes.erase(std::remove_if(s_.modes.begin(), s_.modes.end(), [&](const auto& m) { return m.id == mode; }),
                       s_.modes.end());
    }
    // A CRTC's move takes the monitors of its outputs along, as the server does.
    void move(ScreenState::Crtc& c, ScreenPoint to) {
        // Only a monitor whose corner is the CRTC's corner moves along. The comparison needs the
        // old corner, so c.rect changes after this loop.
        for (auto& m : s_.monitors)
            for (uint32_t o : m.outputs)
                if (std::find(c.outputs.begin(), c.outputs.end(), o) != c.outputs.end() && m.rect.x == c.rect.x &&
                    m.rect.y == c.rect.y) {
                    m.rect.x = to.x;
                    m.rect.y = to.y;
                }
        c.rect.x = to.x;
        c.rect.y = to.y;
    }
    void resize(ScreenExtent size) { s_.screen = size; }

private:
    template <class T>
    static T* find(std::vector<T>& list, uint32_t id) {
        for (auto& item : list)
            if (item.id == id) return &item;
        return nullptr;
    }
    ScreenState s_;
};

class Planner {
public:
    Planner(const ScreenChanges& record, const ScreenState& state) : r_(record), m_(state) {}

    std::vector<RestoreStep> plan() {
        // The order carries meaning. Removing monitors fills removed_, which moveOutputsBack
        // needs; a mode still shown is not taken off its output, and one still shown or listed is
        // not destroyed, so CRTCs go dark first; the size depends on where everything stands at
        // the end.
        removeMonitors();
        darkenLeasedCrtcs();
        takeModesOffOutputs();
        destroyMadeModes();
        moveOutputsBack();
        resizeScreen();
        return steps_;
    }

private:
    void add(RestoreStep step) { steps_.push_back(std::move(step)); }

    void removeMonitors() {
        for (const auto& ours : r_.monitors) {
            const auto* now = m_.monitor(ours.name);
            if (!now || !holdsValue(ours.rects, now->rect)) continue;
            // removeMonitor erases the element `now` points to, so the rectangle is taken from its
            // result and `now` is not used again.
            const ScreenRect rect = *m_.removeMonitor(ours.name);
            removed_.push_back(rect);
            add({Kind::deleteMonitor, ours.name, 0, 0, 0, {}, {},
                 fmt::format("the monitor \"{}\" ({}) is gone", ours.name, rectText(rect))});
        }
    }

    // A CRTC that still shows the lease's mode on the lease's output alone.
    void darkenLeasedCrtcs() {
        for (const auto& lease : r_.leases) {
            auto* c = m_.crtc(lease.crtc);
            // The output list must be exactly the leased output: a CRTC that drives a second
            // output too, or shows another mode, was changed since and stays lit.
            if (!c || c->mode == 0 || c->outputs != std::vector<uint32_t>{lease.output} || !m_.matches(c->mode, lease))
                continue;
            m_.darken(*c);
            add({Kind::darkenCrtc, {}, lease.crtc, lease.output, 0, {}, {},
                 fmt::format("output {} is dark again", m_.outputName(lease.output))});
        }
    }

    void takeModesOffOutputs() {
        for (const auto& lease : r_.leases) {
            auto* o = m_.output(lease.output);
            if (!lease.modeAdded || !o) continue;
            const uint32_t mode = m_.listedMode(*o, lease);
            // A mode the output is still showing stays listed, which happens when the stage before
            // left its CRTC lit.
            if (mode == 0 || (o->crtc != 0 && m_.crtc(o->crtc) && m_.crtc(o->crtc)->mode == mode)) continue;
            m_.unlist(*o, mode);
            add({Kind::deleteOutputMode, {}, 0, lease.output, mode, {}, {},
                 fmt::format("output {} no longer lists the mode {}", o->name, lease.mode)});
        }
    }

    void destroyMadeModes() {
        std::set<uint32_t> done;
        for (const auto& lease : r_.leases) {
            if (!lease.modeMade) continue;
            for (const auto& mode : m_.state().modes) {
                if (!m_.matches(mode.id, lease) || done.count(mode.id) || m_.listed(mode.id) || m_.shown(mode.id))
                    continue;
                done.insert(mode.id);
                // destroy erases from the list this loop walks, so the id is copied first and the
                // loop is left right after the step; each lease destroys one mode at most.
                const uint32_t id = mode.id;
                m_.destroy(id);
                add({Kind::destroyMode, {}, 0, 0, id, {}, {}, fmt::format("the mode {} is gone", lease.mode)});
                break;
            }
        }
    }

    void moveTo(ScreenState::Crtc& c, uint32_t output, ScreenPoint to) {
        m_.move(c, to);
        add({Kind::moveOutput, {}, 0, output, 0, to, {},
             fmt::format("output {} is back at +{}+{}", m_.outputName(output), to.x, to.y)});
    }

    // Each output back to the place recorded for it (planOutputReturn); the
    // monitors of the app's that were changed since stay, and keep their room.
    void moveOutputsBack() {
        std::map<uint32_t, ScreenPoint> lit;
        // The first output stands for its CRTC, so a CRTC driving several outputs is moved once.
        for (const auto& c : m_.state().crtcs)
            if (c.mode != 0 && !c.outputs.empty()) lit[c.outputs.front()] = {c.rect.x, c.rect.y};
        std::vector<ScreenRect> kept;
        for (const auto& ours : r_.monitors)
            if (const auto* m = m_.monitor(ours.name)) kept.push_back(m->rect);
        for (const auto& [output, to] : planOutputReturn(r_.moved, lit, removed_, kept).outputs) {
            auto* o = m_.output(output);
            auto* c = o && o->crtc ? m_.crtc(o->crtc) : nullptr;
            if (c) moveTo(*c, output, to);
        }
    }

    void resizeScreen() {
        if (!r_.size || !holdsValue(r_.size->set, m_.state().screen)) return;
        // The size from before is the lower bound, and what remains may need more: with 1920x1080
        // before and a lit CRTC 1280 wide left at x 1920, the target is 3200 wide.
        const ScreenExtent target = neededScreenSize(m_.state(), r_.size->before);
        if (target == m_.state().screen) return;
        m_.resize(target);
        add({Kind::resizeScreen, {}, 0, 0, 0, {}, target,
             fmt::format("the X screen is back to {} x {}", target.width, target.height)});
    }

    const ScreenChanges& r_;
    Model m_;
    std::vector<ScreenRect> removed_;
    std::vector<RestoreStep> steps_;
};

}  // namespace

std::vector<RestoreStep> planScreenRestore(const ScreenChanges& record, const ScreenState& state) {
    return Planner(record, state).plan();
}

std::optional<ScreenPoint> layoutShift(const std::vector<ScreenChanges::Moved>& moved,
                                       const std::map<uint32_t, ScreenPoint>& lit) {
    // Outputs that are dark now are passed over. Recorded at (0,0) and (1920,0) and now at
    // (1280,0) and (3200,0), two outputs give (1280,0); had the second stayed, its (0,0) would
    // differ and the answer be nothing. A layout standing in place gives (0,0), while nothing is
    // also the answer when no recorded output is lit.
    std::optional<ScreenPoint> shift;
    for (const auto& entry : moved) {
        const auto now = lit.find(entry.output);
        if (now == lit.end()) continue;
        const ScreenPoint by{now->second.x - entry.from.x, now->second.y - entry.from.y};
        if (shift && *shift != by) return std::nullopt;
        shift = by;
    }
    return shift;
}

namespace {

// Whether the output stands where the record says the app may have left it,
// or where the room for a display that went at the left (top) edge put it.
bool placedForTheApp(const ScreenChanges::Moved& entry, ScreenPoint now, const std::vector<ScreenRect>& removed) {
    if (holdsValue(entry.at, now)) return true;
    for (const auto& r : removed) {
        // With a removed display 1280 wide at x 0, an output recorded at (0,0) and now at (1280,0)
        // counts, even if `at` is empty. The other coordinate must be unchanged.
        if (r.x == 0 && now == ScreenPoint{entry.from.x + int32_t(r.width), entry.from.y}) return true;
        if (r.y == 0 && now == ScreenPoint{entry.from.x, entry.from.y + int32_t(r.height)}) return true;
    }
    return false;
}

}  // namespace

OutputReturn planOutputReturn(const std::vector<ScreenChanges::Moved>& moved, const std::map<uint32_t, ScreenPoint>& lit,
                              const std::vector<ScreenRect>& removed, const std::vector<ScreenRect>& remaining) {
    OutputReturn plan;
    std::vector<const ScreenChanges::Moved*> back;
    std::optional<ScreenPoint> shift;
    bool oneShift = true;
    for (const auto& entry : moved) {
        const auto now = lit.find(entry.output);
        if (now == lit.end() || now->second == entry.from || !placedForTheApp(entry, now->second, removed)) continue;
        const ScreenPoint by{now->second.x - entry.from.x, now->second.y - entry.from.y};
        // `shift` ends as the last output's amount, so it speaks for all of them only while
        // oneShift holds.
        oneShift = oneShift && (!shift || *shift == by);
        shift = by;
        back.push_back(&entry);
    }
    if (back.empty()) return plan;
    // The room the remaining displays still need, in the places from before.
    ScreenPoint room{0, 0};
    if (!remaining.empty()) {
        // Outputs moved by different amounts leave no one place for them to keep.
        if (!oneShift) return plan;
        for (const auto& r : remaining) {
            // Say an output recorded at x 0 stands at 2080, behind displays 1280 and 800 wide, and
            // the first one went. The other stands at 1280, so the room is 2080 - 1280 = 800: the
            // output goes to 800, and displaysBy is 800 - 2080 = -1280, which takes the display to
            // 0.
            room.x = std::max<int32_t>(room.x, shift->x - r.x);
            room.y = std::max<int32_t>(room.y, shift->y - r.y);
        }
        // A display right of the output's shift needs no room, as its difference is negative and
        // room starts at 0. The cap keeps a display at a negative position from asking for more
        // than the present shift.
        room = {std::min(room.x, std::max<int32_t>(shift->x, 0)), std::min(room.y, std::max<int32_t>(shift->y, 0))};
        plan.displaysBy = {room.x - shift->x, room.y - shift->y};
    }
    for (const auto* entry : back) {
        const ScreenPoint to{entry->from.x + room.x, entry->from.y + room.y};
        if (lit.at(entry->output) != to) plan.outputs.push_back({entry->output, to});
    }
    return plan;
}

ScreenExtent neededScreenSize(const ScreenState& state, ScreenExtent atLeast) {
    // Sums are taken in 64 bits, because a 32-bit position plus a 32-bit width can overflow; the
    // result is cut to the largest uint32_t.
    int64_t right = atLeast.width, bottom = atLeast.height;
    auto hold = [&](const ScreenRect& r) {
        right = std::max<int64_t>(right, int64_t(r.x) + r.width);
        bottom = std::max<int64_t>(bottom, int64_t(r.y) + r.height);
    };
    for (const auto& m : state.monitors) hold(m.rect);
    for (const auto& c : state.crtcs)
        if (c.mode != 0) hold(c.rect);
    return {static_cast<uint32_t>(std::min<int64_t>(right, UINT32_MAX)),
            static_cast<uint32_t>(std::min<int64_t>(bottom, UINT32_MAX))};
}

}  // namespace tarnwick::x11
