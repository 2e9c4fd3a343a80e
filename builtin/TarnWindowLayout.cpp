/*
 * Works out which windows belong on a virtual display, where they ended up when it went and how to
 * bring them back. A snapshot first holds the windows on the display; recording the displacement
 * then adds the frames they were found at afterwards, together with the reference display's frame
 * at that time. Planning compares the current windows with both sets and yields moves just for
 * those still where the displacement left them. Encoding and loading carry the same record across
 * restarts, and loading refuses the whole record if one part fails its checks.
 */
#include "builtin/TarnWindowLayout.hpp"

#include <sodium.h>

#include <cmath>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/JsonObjectReader.hpp"

namespace tarnwick::TarnWindowLayout {

namespace {

using json = nlohmann::json;

// The tolerance for positions and sizes, inclusive: 100 and 102 count as equal, 100 and 102.5 do
// not.
constexpr double kSlack = 2;

bool near(double a, double b) { return std::abs(a - b) <= kSlack; }

// The window sits at `expected` shifted by (dx, dy), its size within the slack.
bool sitsAt(const Frame& now, const Frame& expected, double dx, double dy) {
    return near(now.x, expected.x + dx) && near(now.y, expected.y + dy) && near(now.width, expected.width) &&
           near(now.height, expected.height);
}

bool finite(const Frame& f) {
    return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) && std::isfinite(f.height);
}

json frameJSON(const Frame& f) { return json{{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}}; }
json anchorJSON(const Anchor& a) { return json{{"uuid", a.uuid}, {"frame", frameJSON(a.frame)}}; }
json windowJSON(const Window& w) {
    return json{{"id", w.id}, {"pid", w.pid}, {"bundle", w.bundle}, {"title", w.title}, {"frame", frameJSON(w.frame)}};
}
json windowsJSON(const std::vector<Window>& windows) {
    json list = json::array();
    for (const auto& w : windows) list.push_back(windowJSON(w));
    return list;
}

// Readers: a missing key or a value of the wrong kind fails the whole snapshot.
Frame readFrame(const JsonObjectReader& v) {
    return Frame{v.required<double>("x"), v.required<double>("y"), v.required<double>("width"),
                 v.required<double>("height")};
}

Anchor readAnchor(const JsonObjectReader& v) {
    return Anchor{v.required<std::string>("uuid"), readFrame(v.requiredObject("frame"))};
}

std::vector<Window> readWindows(const std::vector<JsonObjectReader>& list) {
    std::vector<Window> out;
    for (const auto& v : list)
        out.push_back(Window{v.required<uint32_t>("id"), v.required<int32_t>("pid"), v.required<std::string>("bundle"),
                             v.required<std::string>("title"), readFrame(v.requiredObject("frame"))});
    return out;
}

// The title may be empty, since matching can fall back on the size; an empty bundle or a zero id
// fails.
bool windowPasses(const Window& w) { return w.frame.isUsable() && !w.bundle.empty() && w.id != 0; }
bool anchorPasses(const Anchor& a) { return a.frame.isUsable() && !a.uuid.empty(); }

}  // namespace

// Both limits are strict: 40 by 300 fails, 41 by 300 passes. The finite check matters for
// infinity, which would pass the size test.
bool Frame::isUsable() const { return finite(*this) && width > 40 && height > 40; }

// A window at x 1800 that is 400 wide has its centre at 2000, so it is not on a display spanning 0
// to 1920. The half-open edges give a centre on the border of two adjoining displays to just one
// of them.
bool Frame::liesOn(const Frame& d) const {
    const double cx = x + width * 0.5, cy = y + height * 0.5;
    return d.x <= cx && cx < d.x + d.width && d.y <= cy && cy < d.y + d.height;
}

// The result has no displacement data, so replacing an older snapshot with it also drops what that
// one had recorded.
Snapshot makeSnapshot(const Frame& display, const Anchor& anchor, const std::vector<Window>& candidates) {
    Snapshot s;
    s.display = display;
    s.anchor = anchor;
    for (const auto& w : candidates)
        if (w.frame.isUsable() && w.frame.liesOn(display)) s.windows.push_back(w);
    return s;
}

// Pairs windows in two passes: by title, then by size for those left over. Bundle, id and pid must
// agree in both. A window whose title changed but which is still 800 by 600 is found in the second
// pass; one that was also resized to 900 by 600 stays unmatched.
std::map<size_t, size_t> match(const std::vector<Window>& saved, const std::vector<Window>& current) {
    std::set<size_t> available;
    for (size_t j = 0; j < current.size(); ++j) available.insert(j);
    std::map<size_t, size_t> result;
    for (const bool titlePass : {true, false}) {
        for (size_t i = 0; i < saved.size(); ++i) {
            if (result.count(i)) continue;
            const Window& s = saved[i];
            std::optional<size_t> found;
            int count = 0;
            for (size_t j : available) {
                const Window& c = current[j];
                if (c.bundle != s.bundle) continue;
                if (titlePass) {
                    if (s.title.empty() || c.title != s.title) continue;
                } else if (!near(c.frame.width, s.frame.width) || !near(c.frame.height, s.frame.height)) {
                    continue;
                }
                // The id alone is not enough: the same number under another process is a different
                // window.
                if (c.id != s.id || c.pid != s.pid) continue;
                found = j;
                ++count;
            }
            // Two or more candidates are ambiguous and leave the saved window unmatched. A paired
            // window leaves the pool, so no current window is used twice.
            if (count == 1) {
                result[i] = *found;
                available.erase(*found);
            }
        }
    }
    return result;
}

// Keeps the windows that did not simply follow the reference display. If that display moved from x
// 0 to 1920, a window saved at x 2000 is expected at 3920; found there it is left out, found
// elsewhere it is recorded with its current frame. With another reference display the shift has no
// meaning, and the snapshot comes back unchanged.
Snapshot recordingDisplaced(const Snapshot& snapshot, const Anchor& anchor, const std::vector<Window>& current) {
    if (anchor.uuid != snapshot.anchor.uuid) return snapshot;
    const double dx = anchor.frame.x - snapshot.anchor.frame.x;
    const double dy = anchor.frame.y - snapshot.anchor.frame.y;
    std::vector<Window> displaced;
    for (const auto& [i, j] : match(snapshot.windows, current))
        if (!sitsAt(current[j].frame, snapshot.windows[i].frame, dx, dy)) displaced.push_back(current[j]);
    Snapshot out = snapshot;
    out.displaced = std::move(displaced);
    out.displacedAnchor = anchor;
    return out;
}

std::optional<std::string> encode(const Snapshot& s) {
    // JSON has no form for NaN or infinity and the library would write null, which load could not
    // read back as a number.
    if (!finite(s.display) || !finite(s.anchor.frame)) return std::nullopt;
    auto allFinite = [](const std::vector<Window>& ws) {
        for (const auto& w : ws)
            if (!finite(w.frame)) return false;
        return true;
    };
    if (!allFinite(s.windows) || (s.displaced && !allFinite(*s.displaced)) ||
        (s.displacedAnchor && !finite(s.displacedAnchor->frame)))
        return std::nullopt;
    json o{{"version", s.version}, {"display", frameJSON(s.display)}, {"anchor", anchorJSON(s.anchor)},
           {"windows", windowsJSON(s.windows)}};
    // Left out rather than written empty, so that loading can tell nothing recorded yet from
    // recorded with no window displaced.
    if (s.displaced) o["displaced"] = windowsJSON(*s.displaced);
    if (s.displacedAnchor) o["displacedAnchor"] = anchorJSON(*s.displacedAnchor);
    return o.dump();
}

std::optional<Snapshot> load(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    const auto read = readJsonRecord(*bytes, [](const JsonObjectReader& o) {
        Snapshot s{o.required<int64_t>("version"), readFrame(o.requiredObject("display")),
                   readAnchor(o.requiredObject("anchor")), readWindows(o.requiredObjectArray("windows")), std::nullopt,
                   std::nullopt};
        if (o.optionalValue("displaced")) s.displaced = readWindows(o.requiredObjectArray("displaced"));
        if (const auto a = o.optionalObject("displacedAnchor")) s.displacedAnchor = readAnchor(*a);
        return s;
    });
    if (!read) return std::nullopt;
    const Snapshot& s = *read;
    // One failing field or window rejects the whole record, so later steps never work from a
    // partly valid layout.
    if (s.version != 1 || !s.display.isUsable() || !anchorPasses(s.anchor)) return std::nullopt;
    for (const auto& w : s.windows)
        if (!windowPasses(w)) return std::nullopt;
    if (s.displaced)
        for (const auto& w : *s.displaced)
            if (!windowPasses(w)) return std::nullopt;
    if (s.displacedAnchor && !anchorPasses(*s.displacedAnchor)) return std::nullopt;
    return s;
}

std::vector<Move> plan(const Snapshot& s, const Anchor& anchor, const std::vector<Window>& current, bool mouseHeld,
                       const Frame& display) {
    // Without a recorded displacement against this same reference display, there is no way to tell
    // whether the person has moved a window since.
    if (mouseHeld || !display.isUsable() || !anchor.frame.isUsable() || !s.displaced || !s.displacedAnchor ||
        anchor.uuid != s.displacedAnchor->uuid)
        return {};
    const double sx = anchor.frame.x - s.displacedAnchor->frame.x;
    const double sy = anchor.frame.y - s.displacedAnchor->frame.y;
    std::vector<Move> moves;
    for (const auto& [i, j] : match(s.windows, current)) {
        const Window& w = s.windows[i];
        const Window& c = current[j];
        const Window* d = nullptr;
        for (const auto& entry : *s.displaced)
            if (entry.id == c.id && entry.pid == c.pid && entry.bundle == c.bundle) {
                d = &entry;
                break;
            }
        // Moves a window just when it is off the display and still where the displacement put it,
        // allowing for a shift of the reference display. One the person has moved since then stays
        // where it is.
        if (!d || c.frame.liesOn(display) || !sitsAt(c.frame, d->frame, sx, sy)) continue;
        // The offset within the display is kept: saved at x 2020 on a display at 1920, a window
        // goes to -1820 when the display is now at -1920.
        const Frame destination{display.x + (w.frame.x - s.display.x), display.y + (w.frame.y - s.display.y),
                                w.frame.width, w.frame.height};
        // On a smaller display the old offset can fall outside. Offset 1700 and width 300 put the
        // centre at 1850, beyond a width of 1280, so that window is skipped.
        if (!destination.isUsable() || !destination.liesOn(display)) continue;
        moves.push_back(Move{c, destination});
    }
    return moves;
}

// Hashing gives a name of fixed length, 64 hex digits and the suffix, whatever characters the key
// contains.
std::string layoutFileName(const std::string& key) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    std::string name;
    // Two hex digits and the terminating zero; the byte 10 becomes 0a.
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        name += pair;
    }
    return name + ".json";
}

}  // namespace tarnwick::TarnWindowLayout
