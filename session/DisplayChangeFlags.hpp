#pragma once
// The change flags of a display reconfiguration, their names for the log, and
// how a change of the desktop's display arrangement (as the X server lists its
// monitors) turns into one set of flags per display.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

enum class DisplayChangeFlag : uint32_t {
    beginConfiguration = 1,
    moved = 2,
    setMain = 4,
    setMode = 8,
    add = 16,
    remove = 32,
    enabled = 256,
    disabled = 512,
    mirror = 1024,
    unMirror = 2048,
    desktopShapeChanged = 4096,
};

inline constexpr uint32_t operator|(DisplayChangeFlag a, DisplayChangeFlag b) {
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b);
}
inline constexpr uint32_t operator|(uint32_t a, DisplayChangeFlag b) { return a | static_cast<uint32_t>(b); }

// The names of the flags that are set, in the log's fixed order (add, remove,
// enabled, disabled, mirror, unMirror, moved, setMain, setMode,
// beginConfiguration, desktopShapeChanged), joined with "|"; "none" for none.
std::string displayChangeFlagNames(uint32_t flags);

// One display of the arrangement: its id and rectangle, and whether it is the main one.
struct ArrangedDisplay {
    uint32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool main = false;
    bool operator==(const ArrangedDisplay&) const = default;
};

// The displays whose state differs between two arrangements, each with its
// flags, in the order of `after` and then the removed ones of `before`. Two
// displays with the same rectangle form a mirror set.
std::vector<std::pair<uint32_t, uint32_t>> displayChanges(const std::vector<ArrangedDisplay>& before,
                                                          const std::vector<ArrangedDisplay>& after);

}  // namespace tarnwick
