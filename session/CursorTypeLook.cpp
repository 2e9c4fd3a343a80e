/*
 * Finds the type code for the cursor on show, first by its theme name in a fixed table and then by
 * its geometry. The answer is cached under the cursor's serial, so the table is searched only when
 * the serial changes. The cache therefore depends on a changed cursor arriving with a changed
 * serial.
 */
#include "session/CursorTypeLook.hpp"

#include <array>
#include <utility>

#include "session/CursorPicture.hpp"

namespace tarnwick {

namespace {

// The names view string literals, which lets the whole table be built at compile time.
struct NamedCursor {
    std::string_view name;
    int type;
};

// The X cursor font's names, the freedesktop cursor names and the names
// toolkits load (Qt's and GTK's), each to its shape's code.
constexpr std::array kNamedCursors = {
    NamedCursor{"left_ptr", 0},           NamedCursor{"default", 0},
    NamedCursor{"arrow", 0},              NamedCursor{"top_left_arrow", 0},
    NamedCursor{"xterm", 1},              NamedCursor{"text", 1},
    NamedCursor{"ibeam", 1},              NamedCursor{"vertical-text", 1},
    NamedCursor{"hand1", 2},              NamedCursor{"hand2", 2},
    NamedCursor{"pointer", 2},            NamedCursor{"pointing_hand", 2},
    NamedCursor{"sb_h_double_arrow", 3},  NamedCursor{"h_double_arrow", 3},
    NamedCursor{"ew-resize", 3},          NamedCursor{"col-resize", 3},
    NamedCursor{"e-resize", 3},           NamedCursor{"w-resize", 3},
    NamedCursor{"left_side", 3},          NamedCursor{"right_side", 3},
    NamedCursor{"size_hor", 3},           NamedCursor{"split_h", 3},
    NamedCursor{"sb_v_double_arrow", 4},  NamedCursor{"v_double_arrow", 4},
    NamedCursor{"ns-resize", 4},          NamedCursor{"row-resize", 4},
    NamedCursor{"n-resize", 4},           NamedCursor{"s-resize", 4},
    NamedCursor{"top_side", 4},           NamedCursor{"bottom_side", 4},
    NamedCursor{"size_ver", 4},           NamedCursor{"split_v", 4},
    NamedCursor{"openhand", 5},           NamedCursor{"closedhand", 5},
    NamedCursor{"grab", 5},               NamedCursor{"grabbing", 5},
    NamedCursor{"crosshair", 6},          NamedCursor{"cross", 6},
    NamedCursor{"tcross", 6},             NamedCursor{"nwse-resize", 7},
    NamedCursor{"size_fdiag", 7},         NamedCursor{"bd_double_arrow", 7},
    NamedCursor{"nw-resize", 7},          NamedCursor{"se-resize", 7},
    NamedCursor{"top_left_corner", 7},    NamedCursor{"bottom_right_corner", 7},
    NamedCursor{"nesw-resize", 8},        NamedCursor{"size_bdiag", 8},
    NamedCursor{"fd_double_arrow", 8},    NamedCursor{"ne-resize", 8},
    NamedCursor{"sw-resize", 8},          NamedCursor{"top_right_corner", 8},
    NamedCursor{"bottom_left_corner", 8},
};

}  // namespace

std::optional<int> cursorTypeFromName(std::string_view name) {
    for (const auto& entry : kNamedCursors)
        if (entry.name == name) return entry.type;
    // No match is kept apart from 0, because 0 is the arrow's own code and would stop the caller
    // from trying the geometry.
    return std::nullopt;
}

// The geometry is computed even when the name is known, since the fallback is an ordinary
// argument; it has no side effects. An unnamed 24 by 24 cursor with its hot spot at 12, 12 comes
// out as 3.
int CursorTypeLook::currentCursorType(const std::optional<SessionCursorImage>& cursor) {
    // With no cursor the cached pair stays, so the same cursor coming back is answered without a
    // new search.
    if (!cursor) return 0;
    // The seed starts out empty, so the first cursor is looked up even if its serial is 0.
    if (seed_ == cursor->serial) return type_;
    seed_ = cursor->serial;
    // This desktop's cursor pixels count as points.
    type_ = cursorTypeFromName(cursor->name)
                .value_or(cursorTypeFromGeometry(cursor->width, cursor->height, cursor->hotX, cursor->hotY));
    return type_;
}

}  // namespace tarnwick
