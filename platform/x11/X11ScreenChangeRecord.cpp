/*
 * Keeps the record of screen changes as JSON in a property of the root window and makes the
 * changes through it. A change is written into the property first and sent second, and an entry is
 * narrowed or dropped once the outcome is known. The property is the state the methods share, so a
 * method reads it afresh after calling another that may have written it. putBackScreen takes a
 * record left by an ended process, has the undo steps planned, carries them out under a server
 * grab and clears the record.
 */
#include "platform/x11/X11ScreenChangeRecord.hpp"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "platform/HomePaths.hpp"
#include "platform/ProcessIdentity.hpp"

namespace tarnwick::x11 {

namespace {

std::string propertyName() { return screenChangeRecordName(HomePaths::applicationSupport()); }

ScreenChanges::Owner self() {
    const auto me = thisProcess();
    return {me.pid, me.started};
}

std::mutex firstMutex;
std::function<void()>& firstHook() {
    static std::function<void()> hook;
    return hook;
}
std::atomic<bool> firstTold{false};

// Tells the app of this process's first change, once.
void tellFirstChange() {
    if (firstTold.load()) return;
    std::function<void()> hook;
    {
        std::lock_guard guard(firstMutex);
        // Without a hook firstTold stays false, so a change made before one is set does not use up
        // the call. The exchange lets one of several racing threads through.
        if (!firstHook() || firstTold.exchange(true)) return;
        hook = firstHook();
    }
    // Called with the mutex released, so the hook may itself call onFirstScreenChange without a
    // deadlock.
    hook();
}

ScreenRect rectOf(const Monitor& m) { return {m.x, m.y, m.width, m.height}; }

// modeMade and modeAdded are not compared: a lease noted before with other flags still counts as
// the same entry.
bool sameLease(const ScreenChanges::Lease& entry, const OutputLease& lease) {
    return entry.output == lease.output && entry.crtc == lease.crtc && entry.mode == lease.modeName &&
           entry.width == lease.width && entry.height == lease.height;
}

struct Placed {
    ScreenPoint at;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Where the CRTC behind an output shows it; nothing while it shows nothing.
std::optional<Placed> placeOf(Server& server, Output output) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_output_info_reply_t> info{
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr)};
    // A failed request and a dark output look alike to callers: both give nothing.
    if (!info || info->crtc == XCB_NONE) return std::nullopt;
    Reply<xcb_randr_get_crtc_info_reply_t> crtc{
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, XCB_CURRENT_TIME), nullptr)};
    if (!crtc || crtc->mode == XCB_NONE) return std::nullopt;
    return Placed{{crtc->x, crtc->y}, crtc->width, crtc->height};
}

}  // namespace

std::string screenChangeRecordName(const std::filesystem::path& dataFolder) {
    // Zero-filled and passed one byte short, so the text ends in a zero even where a long host
    // name is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string key = std::string(host) + "\n" + dataFolder.string();
    // A later process finds the record by this name, so the same host and folder must give the
    // same hash in every run. The bytes are taken as unsigned char because a signed one above 127
    // would be sign-extended and change the result; the multiplication wraps at 32 bits.
    uint32_t hash = 2166136261u;
    for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
    return fmt::format("_TARNWICK_SCREEN_CHANGES_{:08X}", hash);
}

ScreenChanges ScreenChangeRecord::read(bool* readable) {
    // A missing property is an empty record and counts as readable; text that does not parse also
    // gives an empty record but sets the flag to false. A caller that passes no flag cannot tell
    // the two apart, and its next write replaces the text.
    if (readable) *readable = true;
    const Atom name = server_.atom(propertyName());
    const auto bytes = server_.property(server_.root(), name, server_.atom("UTF8_STRING"), 1u << 20);
    if (!bytes) return {};
    auto record = ScreenChanges::fromJson(std::string(bytes->begin(), bytes->end()));
    if (!record && readable) *readable = false;
    return record.value_or(ScreenChanges{});
}

std::string ScreenChangeRecord::name() { return propertyName(); }

void ScreenChangeRecord::write(ScreenChanges record) {
    const Atom name = server_.atom(propertyName());
    // Reusable outputs alone keep the property alive, but they do not stamp an owner or set off
    // the first-change hook.
    if (!record.holdsChanges() && record.reusable.empty()) {
        server_.deleteProperty(server_.root(), name);
        return;
    }
    if (record.holdsChanges()) {
        // Whoever writes changes becomes their owner, so a record taken over from another process
        // carries this one's pid and start time from here on.
        record.owner = self();
        tellFirstChange();
    }
    const std::string text = record.toJson();
    server_.setProperty(server_.root(), name, server_.atom("UTF8_STRING"),
                        ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool ScreenChangeRecord::setScreenSize(uint32_t width, uint32_t height) {
    const auto size = server_.screenSize();
    const ScreenExtent now{size.width, size.height}, wanted{width, height};
    if (now == wanted) return true;
    auto record = read();
    // A size the person chose since the app's last change is the one to come back to.
    if (!record.size || (!holdsValue(record.size->set, now) && record.size->before != now))
        record.size = ScreenChanges::Size{now, {}};
    // The list is built anew from the size now and the size wanted, as the app may end on either
    // side of the request. With 1920x1080 before, 3200x1080 now and 3840x1080 wanted it holds the
    // last two; the original is not listed as a present size, since standing there needs no undo.
    std::vector<ScreenExtent> set;
    if (now != record.size->before) set.push_back(now);
    addValue(set, wanted);
    record.size->set = set;
    write(record);
    const bool done = server_.setScreenSize(width, height);
    // Back at the original size nothing is left to undo. After a refusal the entry stays, with
    // both sizes in it.
    if (done && record.size->before == wanted) {
        record.size.reset();
        write(record);
    }
    return done;
}

bool ScreenChangeRecord::fitScreen(double x, double y, double width, double height) {
    // The screen starts at (0,0) and grows right and down, so no size can take in a negative
    // position.
    if (x < 0 || y < 0) return false;
    const auto size = server_.screenSize();
    // Starting from the present size means this grows the screen or leaves it, and never shrinks
    // it.
    const auto needW = static_cast<uint32_t>(std::max<double>(size.width, x + width));
    const auto needH = static_cast<uint32_t>(std::max<double>(size.height, y + height));
    if (needW == size.width && needH == size.height) return true;
    const auto max = server_.maximumScreenSize();
    if (needW > max.width || needH > max.height) return false;
    return setScreenSize(needW, needH);
}

void ScreenChangeRecord::shrinkScreen() {
    auto record = read();
    if (!record.size) return;
    const auto size = server_.screenSize();
    const ScreenExtent now{size.width, size.height};
    if (!holdsValue(record.size->set, now)) {
        // The screen already has its original size by other means, so the entry is spent. At any
        // other unrecorded size the entry stays untouched.
        if (now == record.size->before) {
            record.size.reset();
            write(record);
        }
        return;  // the person's size since
    }
    const ScreenExtent needed = neededScreenSize(readScreenState(server_), record.size->before);
    // What is needed may exceed the present size, and the minimum keeps this from growing the
    // screen. Reaching the original size makes setScreenSize drop the entry.
    const ScreenExtent target{std::min(needed.width, now.width), std::min(needed.height, now.height)};
    if (target != now) setScreenSize(target.width, target.height);
}

bool ScreenChangeRecord::fitsItsMonitors() {
    const auto size = server_.screenSize();
    // With a lower bound of zero only monitors and lit CRTCs count, so a screen larger than their
    // outer edges answers false.
    return neededScreenSize(readScreenState(server_), {0, 0}) == ScreenExtent{size.width, size.height};
}

void ScreenChangeRecord::takeFittedSize() {
    auto record = read();
    if (!record.size) return;
    const auto size = server_.screenSize();
    const ScreenExtent now{size.width, size.height};
    if (holdsValue(record.size->set, now) || now == record.size->before) return;
    // Claims a size the app did not request as its own. Otherwise the next setScreenSize would
    // take it for the person's choice and make it the size to come back to, and shrinkScreen would
    // leave it alone.
    addValue(record.size->set, now);
    write(record);
}

void ScreenChangeRecord::expectMonitor(const Monitor& monitor) {
    auto record = read();
    const ScreenRect wanted = rectOf(monitor);
    // Entries are keyed by the name's text, as the restore planner looks monitors up by it; the
    // server is asked for the text when the caller's monitor lacks it.
    const std::string name = monitor.nameText.empty() ? server_.atomName(monitor.name) : monitor.nameText;
    auto entry = std::find_if(record.monitors.begin(), record.monitors.end(), [&](const auto& m) { return m.name == name; });
    if (entry == record.monitors.end()) {
        record.monitors.push_back({name, {wanted}});
    } else {
        std::vector<ScreenRect> rects;
        // The old rectangle is kept only while the monitor really stands there, so the list holds
        // at most the present and the wanted one. A monitor going from +0+0 to +1920+0 has both;
        // one that somebody else moved has just the wanted one.
        if (const auto now = server_.monitor(monitor.name); now && holdsValue(entry->rects, rectOf(*now)))
            rects.push_back(rectOf(*now));
        addValue(rects, wanted);
        if (rects == entry->rects) return;
        entry->rects = rects;
    }
    write(record);
}

bool ScreenChangeRecord::setMonitor(const Monitor& monitor) {
    // The note comes before the request. If the server refuses a new monitor the entry remains,
    // and the planner passes over it because no monitor of that name is found.
    expectMonitor(monitor);
    return server_.setMonitor(monitor);
}

bool ScreenChangeRecord::deleteMonitor(Atom name) {
    const bool deleted = server_.deleteMonitor(name);
    // A refusal matters only while the monitor still stands. If it is already gone the entry is
    // dropped all the same, though the answer is false.
    if (!deleted && server_.monitor(name)) return false;
    auto record = read();
    const std::string text = server_.atomName(name);
    const auto before = record.monitors.size();
    record.monitors.erase(std::remove_if(record.monitors.begin(), record.monitors.end(),
                                         [&](const auto& m) { return m.name == text; }),
                          record.monitors.end());
    if (record.monitors.size() != before) write(record);
    return deleted;
}

void ScreenChangeRecord::noteOutputPlaces() {
    auto record = read();
    bool added = false;
    for (const auto& output : readScreenState(server_).outputs) {
        if (output.crtc == 0) continue;
        const auto placed = placeOf(server_, output.id);
        if (!placed || std::any_of(record.moved.begin(), record.moved.end(), [&](const auto& m) { return m.output == output.id; }))
            continue;
        // An empty `at` notes a place without claiming a move. It lets layoutShift and
        // planOutputReturn recognise an output that another tool shifted to make room. Outputs
        // already noted are skipped, so their first place is kept.
        record.moved.push_back({output.id, output.name, placed->at, {}});
        added = true;
    }
    if (added) write(record);
}

std::map<uint32_t, ScreenPoint> ScreenChangeRecord::notedOutputPlaces() {
    std::map<uint32_t, ScreenPoint> places;
    for (const auto& entry : read().moved)
        if (const auto placed = placeOf(server_, entry.output)) places[entry.output] = placed->at;
    return places;
}

std::map<uint32_t, ScreenChangeRecord::OutputPlace> ScreenChangeRecord::ownPlaces() {
    const auto record = read();
    std::map<uint32_t, OutputPlace> places;
    for (const auto& crtc : readScreenState(server_).crtcs)
        if (crtc.mode != 0)
            for (uint32_t output : crtc.outputs) {
                const ScreenPoint at{crtc.rect.x, crtc.rect.y};
                // Until shown otherwise, an output's own place is where it stands now.
                places[output] = {at, at};
            }
    const bool shifted = shiftedForRoom(record);
    // The outputs that stand where the app (or a display tool making room)
    // put them go back to their notes; the room they stand shifted by, where
    // it is one amount, is taken off the rest.
    std::set<uint32_t> settled;
    std::optional<ScreenPoint> room;
    bool oneRoom = true;
    for (const auto& entry : record.moved) {
        const auto it = places.find(entry.output);
        if (it == places.end()) continue;
        const ScreenPoint now = it->second.now;
        if (now == entry.from) {
            settled.insert(entry.output);
            continue;
        }
        // An output the person moved is not settled, so it counts among the rest that lose the
        // room at the end.
        if (!shifted && !holdsValue(entry.at, now)) continue;  // the person's place
        settled.insert(entry.output);
        const ScreenPoint by{now.x - entry.from.x, now.y - entry.from.y};
        oneRoom = oneRoom && (!room || *room == by);
        room = by;
        it->second.own = entry.from;
    }
    if (!room || !oneRoom) return places;
    // For example, an output noted at (0,0) that the app put at (1280,0) gives a room of 1280. An
    // output without a note at (3200,0) then has (1920,0) as its own place.
    for (auto& [output, place] : places)
        if (!settled.count(output)) place.own = {place.now.x - room->x, place.now.y - room->y};
    return places;
}

void ScreenChangeRecord::forgetOutputPlaces() {
    auto record = read();
    if (record.moved.empty()) return;
    record.moved.clear();
    write(record);
}

bool ScreenChangeRecord::moveOutput(Output output, int32_t x, int32_t y) {
    const auto placed = placeOf(server_, output);
    const ScreenPoint wanted{x, y};
    // A dark output has no place to come back to, so the request goes out without a note.
    if (!placed) return server_.moveOutput(output, x, y);
    if (placed->at == wanted) return true;
    auto record = read();
    auto entry = std::find_if(record.moved.begin(), record.moved.end(), [&](const auto& m) { return m.output == output; });
    // Where the output stands now is the app's doing (a place it gave it, or
    // the whole layout shifted by the room made for a display), else the
    // person's, whose place is the one to come back to.
    const bool ours = entry != record.moved.end() &&
                      (holdsValue(entry->at, placed->at) || entry->from == placed->at || shiftedForRoom(record));
    if (!ours) {
        if (entry != record.moved.end()) record.moved.erase(entry);
        record.moved.push_back({output, server_.outputName(output).value_or(""), placed->at, {}});
        // The erase and push_back invalidate the iterator, so it is set again to the new last
        // element.
        entry = record.moved.end() - 1;
    }
    std::vector<ScreenPoint> at;
    // The present place is listed unless it is the original one, which the planner leaves alone
    // anyway. Moving on from 1280 to 2080 with an original of 0 gives the list 1280, 2080.
    if (placed->at != entry->from) at.push_back(placed->at);
    addValue(at, wanted);
    entry->at = at;
    const ScreenPoint from = entry->from;
    write(record);
    // The server refuses a CRTC that reaches beyond the screen, so the screen grows first.
    // fitScreen may write a size entry, which makes the local record stale; settleMove therefore
    // reads again.
    if (!fitScreen(x, y, placed->width, placed->height) || !server_.moveOutput(output, x, y)) return false;
    if (wanted == from) settleMove(output);
    return true;
}

bool ScreenChangeRecord::returnOutput(Output output, int32_t x, int32_t y) {
    const auto placed = placeOf(server_, output);
    const ScreenPoint wanted{x, y};
    if (!placed) return false;
    if (placed->at == wanted) return true;
    auto record = read();
    auto entry = std::find_if(record.moved.begin(), record.moved.end(), [&](const auto& m) { return m.output == output; });
    // Without a note there is no recorded place to return to, so this becomes an ordinary move
    // that makes one.
    if (entry == record.moved.end()) return moveOutput(output, x, y);
    // Both places are the app's while the move is under way.
    std::vector<ScreenPoint> at{placed->at};
    // The place from before needs no listing, as an output found there has nothing to undo.
    if (wanted != entry->from) addValue(at, wanted);
    entry->at = at;
    const ScreenPoint from = entry->from;
    write(record);
    if (!fitScreen(x, y, placed->width, placed->height) || !server_.moveOutput(output, x, y)) return false;
    if (wanted == from) settleMove(output);
    else {
        // Read again because fitScreen may have written a size entry meanwhile. With the move done
        // only the new place stays listed, so an output later found at the old one counts as moved
        // by someone else.
        auto settled = read();
        for (auto& e : settled.moved)
            if (e.output == output) e.at = {wanted};
        write(settled);
    }
    return true;
}

bool ScreenChangeRecord::shiftedForRoom(const ScreenChanges& record) {
    const auto shift = layoutShift(record.moved, notedOutputPlaces());
    // Room made at the left or top pushes outputs right or down, so a negative or zero shift has
    // another cause.
    if (!shift || shift->x < 0 || shift->y < 0 || (shift->x == 0 && shift->y == 0)) return false;
    for (const auto& m : server_.monitors()) {
        const bool ours = std::any_of(record.monitors.begin(), record.monitors.end(),
                                      [&](const auto& entry) { return entry.name == m.nameText; });
        // The shift counts as room only while one of the app's displays stands at the edge it was
        // made at: a shift of (1280,0) needs one at x 0.
        if (ours && ((shift->x > 0 && m.x == 0) || (shift->y > 0 && m.y == 0))) return true;
    }
    return false;
}

void ScreenChangeRecord::settleMove(Output output) {
    auto record = read();
    for (auto& entry : record.moved)
        if (entry.output == output && !entry.at.empty()) {
            entry.at.clear();  // back at its place: the note of it stays
            write(record);
            return;
        }
}

LeaseNotes ScreenChangeRecord::leaseNotes() {
    LeaseNotes notes;
    // The callbacks hold `this`, so the notes must not be used after this ScreenChangeRecord is
    // gone.
    notes.before = [this](const OutputLease& lease) {
        auto record = read();
        // A lease already noted is not added twice; its first entry stands.
        if (std::none_of(record.leases.begin(), record.leases.end(), [&](const auto& l) { return sameLease(l, lease); }))
            record.leases.push_back({lease.output, server_.outputName(lease.output).value_or(""), lease.crtc,
                                     lease.modeName, lease.width, lease.height, lease.modeMade, lease.modeAdded});
        if (lease.outputWasDisconnected) addValue(record.reusable, lease.output);
        write(record);
    };
    notes.undone = [this](const OutputLease& lease) {
        auto record = read();
        const auto before = record.leases.size();
        record.leases.erase(std::remove_if(record.leases.begin(), record.leases.end(),
                                           [&](const auto& l) { return sameLease(l, lease); }),
                            record.leases.end());
        if (record.leases.size() != before) write(record);
    };
    // The list is copied here, once: outputs that `before` adds later do not show up through these
    // notes.
    notes.reusable = [reusable = read().reusable](Output output) { return holdsValue(reusable, output); };
    return notes;
}

ScreenState readScreenState(Server& server) {
    ScreenState state;
    const auto size = server.screenSize();
    state.screen = {size.width, size.height};
    for (const auto& m : server.monitors()) state.monitors.push_back({m.nameText, rectOf(m), m.outputs});
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr)};
    // Without resources the state still carries the screen size and the monitors, while modes,
    // outputs and CRTCs stay empty.
    if (!resources) return state;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.value);
    const uint8_t* names = xcb_randr_get_screen_resources_current_names(resources.value);
    // The names lie end to end with no terminators, so the pointer advances by each name's length
    // before i does: after a name of 9 bytes the second starts at offset 9.
    for (int i = 0; i < resources->num_modes; names += modes[i].name_len, ++i)
        state.modes.push_back({modes[i].id, std::string(reinterpret_cast<const char*>(names), modes[i].name_len),
                               modes[i].width, modes[i].height});
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.value);
    for (int i = 0; i < resources->num_outputs; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr)};
        // One that cannot be queried is left out, and the planner then skips entries that refer to
        // it.
        if (!info) continue;
        const auto* listed = xcb_randr_get_output_info_modes(info.value);
        state.outputs.push_back(
            {outputs[i],
             std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.value)),
                         xcb_randr_get_output_info_name_length(info.value)),
             info->crtc, std::vector<uint32_t>(listed, listed + xcb_randr_get_output_info_modes_length(info.value))});
    }
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.value);
    for (int i = 0; i < resources->num_crtcs; ++i) {
        Reply<xcb_randr_get_crtc_info_reply_t> info{xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr)};
        if (!info) continue;
        const auto* shown = xcb_randr_get_crtc_info_outputs(info.value);
        state.crtcs.push_back({crtcs[i], info->mode, {info->x, info->y, info->width, info->height},
                               std::vector<uint32_t>(shown, shown + xcb_randr_get_crtc_info_outputs_length(info.value))});
    }
    return state;
}

namespace {

bool allows(const std::optional<ScreenChanges::Owner>& owner, const RecordOwnerRule& rule) {
    // A watcher may act on its parent's record alone, and only after that process has ended; the
    // start time tells it from a later process with the same pid.
    if (rule.parent) return owner && owner->pid == *rule.parent && !isRunning({owner->pid, owner->started});
    // Otherwise a record without an owner may be undone, but not this process's own or that of one
    // still running.
    return !owner || (*owner != self() && !isRunning({owner->pid, owner->started}));
}

bool carryOut(Server& server, const RestoreStep& step) {
    using Kind = RestoreStep::Kind;
    switch (step.kind) {
        case Kind::deleteMonitor:
            return server.deleteMonitor(server.atom(step.monitor));
        case Kind::darkenCrtc:
            return darkenCrtc(server, step.crtc);
        case Kind::deleteOutputMode:
            return deleteOutputMode(server, step.output, step.mode);
        case Kind::destroyMode:
            return destroyMode(server, step.mode);
        case Kind::moveOutput:
            return server.moveOutput(step.output, step.to.x, step.to.y);
        case Kind::resizeScreen:
            return server.setScreenSize(step.size.width, step.size.height);
    }
    return false;
}

}  // namespace

std::vector<std::string> putBackScreen(Server& server, RecordOwnerRule rule, std::string* unreadable) {
    std::vector<std::string> lines;
    std::lock_guard guard(server.requestMutex());
    // Requests of other clients wait during the grab, so the steps meet the screen the plan was
    // made from.
    server.grab();
    ScreenChangeRecord record(server);
    bool readable = true;
    const auto changes = record.read(&readable);
    if (!readable) {
        // Nobody's to read (any client of the server can write the property):
        // the start drops it, a watcher leaves it alone.
        if (!rule.parent) server.deleteProperty(server.root(), server.atom(ScreenChangeRecord::name()));
        if (unreadable) *unreadable = ScreenChangeRecord::name();
    }
    if (changes.holdsChanges() && allows(changes.owner, rule)) {
        for (const auto& step : planScreenRestore(changes, readScreenState(server)))
            lines.push_back(carryOut(server, step) ? step.what : "the X server refused this: " + step.what);
        // What is no longer the app's (changed since) is forgotten with the rest.
        ScreenChanges rest;
        // The reusable outputs outlive the undo for the app's next display. As `rest` holds no
        // changes, write does not make this process its owner.
        rest.reusable = changes.reusable;
        record.write(rest);
    }
    server.ungrab();
    return lines;
}

void onFirstScreenChange(std::function<void()> first) {
    std::lock_guard guard(firstMutex);
    // Replaces an earlier hook; once one has been called, a later one is not.
    firstHook() = std::move(first);
}

}  // namespace tarnwick::x11
