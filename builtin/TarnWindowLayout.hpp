#pragma once
// Where other apps' windows sat on the virtual display of one receiver, and the
// pure steps on that record: taking a snapshot from a window list, matching
// saved windows with the ones that exist now, recording where the desktop put
// them when the virtual display went, checking a loaded file and planning the
// moves that put them back. Nothing here touches the desktop.
//
// Frames are in the desktop's global coordinates: origin at the top-left of
// the screen, y growing downward.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::TarnWindowLayout {

struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Frame&) const = default;

    // Finite, and both sides over 40.
    bool isUsable() const;
    // The centre lies inside `display` (half-open on the right and bottom).
    bool liesOn(const Frame& display) const;
};

struct Window {
    uint32_t id = 0;  // the window's number
    int32_t pid = 0;
    std::string bundle;
    std::string title;
    Frame frame;
    bool operator==(const Window&) const = default;
};

// A reference display other than the virtual one.
struct Anchor {
    std::string uuid;
    Frame frame;
    bool operator==(const Anchor&) const = default;
};

struct Snapshot {
    int64_t version = 1;
    Frame display;
    Anchor anchor;
    std::vector<Window> windows;
    std::optional<std::vector<Window>> displaced;
    std::optional<Anchor> displacedAnchor;
    bool operator==(const Snapshot&) const = default;
};

struct Move {
    Window window;  // as it is now
    Frame destination;
    bool operator==(const Move&) const = default;
};

Snapshot makeSnapshot(const Frame& display, const Anchor& anchor, const std::vector<Window>& candidates);
// Saved position -> current position.
std::map<size_t, size_t> match(const std::vector<Window>& saved, const std::vector<Window>& current);
Snapshot recordingDisplaced(const Snapshot& snapshot, const Anchor& anchor, const std::vector<Window>& current);
// Compact JSON; nothing when a number is not finite.
std::optional<std::string> encode(const Snapshot& snapshot);
// Nothing when absent, unreadable or failing the checks.
std::optional<Snapshot> load(const std::optional<std::string>& bytes);
std::vector<Move> plan(const Snapshot& snapshot, const Anchor& anchor, const std::vector<Window>& current,
                       bool mouseHeld, const Frame& display);

// The snapshot file's name for a key: lower-case hex SHA-256 of the key, ".json".
std::string layoutFileName(const std::string& key);

}  // namespace tarnwick::TarnWindowLayout
