#pragma once
// The small cursor type code the receiver draws its own pointer by: 0 arrow,
// 1 I-beam, 2 pointing hand, 3 left-right resize, 4 up-down resize, 5 open or
// closed hand, 6 crosshair, 7 north-west/south-east resize, 8 north-east/
// south-west resize. On this desktop the cursor theme's name of the shown
// cursor tells it; a cursor without a name (or with one the table does not
// know) is read off its size and hot spot.
//
// One look per pointer reader; not thread-safe (its owner locks).

#include <cstdint>
#include <optional>
#include <string_view>

#include "session/SessionNeighbours.hpp"

namespace tarnwick {

// The code for a cursor theme name (the X cursor font's names and the
// freedesktop ones, "xterm", "text", "pointer", "ew-resize"...); none for a
// name the table does not hold. Names are compared exactly.
std::optional<int> cursorTypeFromName(std::string_view name);

class CursorTypeLook {
public:
    // The type of the cursor shown now: none gives 0 and leaves the cache
    // alone; a cursor whose serial equals the last one's keeps its answer.
    int currentCursorType(const std::optional<SessionCursorImage>& cursor);

private:
    std::optional<uint32_t> seed_;
    int type_ = 0;
};

}  // namespace tarnwick
