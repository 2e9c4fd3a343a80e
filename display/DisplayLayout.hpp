#pragma once
// Where the app's displays stand among the person's screens: a plan worked
// out afresh whenever the desk changes (a display of the app's comes, goes,
// mirrors or is moved; a screen grows, shrinks, comes or goes), which the X11
// backend then carries out. Pure.
//
// Each display of the app's is asked for a place to the main display: beside
// it (right of it on its row, the place a display has until someone chooses
// another), a place chosen on one side of it (the display's edge that faces
// the main display kept at its offset from it), or a screen's own rectangle
// (a mirror). The displays are laid out in the order they came, so one that
// came later never moves one that came earlier: each starts at the place it
// is asked for, slides away from the main display past whatever stands in
// its way (a screen, or a display laid out before it), then closes up towards
// the main display over a gap on its row (its column, above or below). The
// person's screens keep their own places; only where a display stands left
// of (above) them does the whole desk shift right (down) by as much, as an
// X screen begins at its top left.

#include <optional>
#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

struct AskedPlace {
    enum class Kind { beside, chosen, mirror };
    Kind kind = Kind::beside;
    // chosen: the side of the main display the display stands on, the
    // offset of its edge that faces the main display from the main display's
    // origin on that axis, and of its origin on the other axis.
    DisplaySide side = DisplaySide::right;
    double along = 0;
    double across = 0;
    // mirror: the screen it shows (0: the main display).
    DisplayID mirrors = 0;
    bool operator==(const AskedPlace&) const = default;

    static AskedPlace beside() { return {}; }
    static AskedPlace mirrorOf(DisplayID screen) { return {Kind::mirror, DisplaySide::right, 0, 0, screen}; }
    // The place of a display standing at `display` to a main display at `main`;
    // beside when it stands on the main display.
    static AskedPlace chosenAt(const DisplayRect& display, const DisplayRect& main);

    // Where a display of that size starts, to a main display at `main`.
    DisplayRect start(double width, double height, const DisplayRect& main) const;
    // The side of the main display the display stands on (right for beside and mirrors).
    DisplaySide sideOfMain() const { return kind == Kind::chosen ? side : DisplaySide::right; }
};

struct LayoutScreen {
    DisplayID id = 0;
    DisplayRect rect;  // at its own place, without the room made for the app's displays
};

struct LayoutDisplay {
    DisplayID id = 0;
    double width = 0;  // its own size (a mirror takes its screen's)
    double height = 0;
    AskedPlace asked;
};

struct LaidOutDisplay {
    DisplayID id = 0;
    DisplayRect rect;  // where it stands, shift included
    // It stands off the place it was asked for: slid aside or closed up.
    bool aside = false;
    // The first screen or display that stood where it was asked to, if any.
    std::optional<DisplayID> inTheWay;
    bool operator==(const LaidOutDisplay&) const = default;
};

struct DisplayLayout {
    // How far everything moves so that nothing stands left of (above) the
    // X screen's top left: the screens stand at their own places plus this.
    DisplayPoint shift;
    std::vector<LaidOutDisplay> displays;  // in the order given
    bool operator==(const DisplayLayout&) const = default;
};

// `displays` in the order they came. A main display that is not among the
// screens counts as an empty rectangle at the top left.
DisplayLayout layOutDisplays(const std::vector<LayoutScreen>& screens, DisplayID main,
                             const std::vector<LayoutDisplay>& displays);

}  // namespace tarnwick
