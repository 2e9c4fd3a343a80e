/*
 * Plans rectangles for the displays from their asked places and from the rectangles already taken,
 * using only values passed in. layOutDisplays records the screens as taken first, then runs place
 * on one display after another and adds a non-mirror result to the taken set before the next one
 * is placed. This happens in unshifted coordinates, and the shift is added to the displays in one
 * pass at the end. chosenAt and start are counterparts: the first stores a standing display as
 * offsets, the second turns those offsets back into a rectangle for whatever size the display has
 * then.
 */
#include "display/DisplayLayout.hpp"

#include <algorithm>

namespace tarnwick {

// Stores the edge that faces the main display, not the origin, so a later change of size keeps
// that edge in place. With main at (0, 0) and a 1280 wide display on its left at (-1280, 100),
// along is 0 and across is 100; start with a width of 1000 then gives x = -1000, still touching
// main.
AskedPlace AskedPlace::chosenAt(const DisplayRect& display, const DisplayRect& main) {
    const DisplaySide side = sideOf(display, main);
    AskedPlace place;
    if (side == DisplaySide::same) return place;
    place.kind = Kind::chosen;
    place.side = side;
    switch (side) {
        case DisplaySide::right: place.along = display.x - main.x; break;
        case DisplaySide::left: place.along = display.x + display.width - main.x; break;
        case DisplaySide::below: place.along = display.y - main.y; break;
        case DisplaySide::above: place.along = display.y + display.height - main.y; break;
        case DisplaySide::same: break;
    }
    place.across = side == DisplaySide::right || side == DisplaySide::left ? display.y - main.y : display.x - main.x;
    return place;
}

DisplayRect AskedPlace::start(double width, double height, const DisplayRect& main) const {
    switch (kind) {
        case Kind::beside: return {main.x + main.width, main.y, width, height};
        case Kind::mirror: return main;
        case Kind::chosen: break;
    }
    switch (side) {
        case DisplaySide::right: return {main.x + along, main.y + across, width, height};
        case DisplaySide::left: return {main.x + along - width, main.y + across, width, height};
        case DisplaySide::below: return {main.x + across, main.y + along, width, height};
        case DisplaySide::above: return {main.x + across, main.y + along - height, width, height};
        case DisplaySide::same: break;
    }
    return {main.x + main.width, main.y, width, height};
}

namespace {

struct Taken {
    std::vector<DisplayRect> rects;
    std::vector<DisplayID> ids;

    void add(DisplayID id, const DisplayRect& rect) {
        rects.push_back(rect);
        ids.push_back(id);
    }
    std::optional<DisplayID> firstUnder(const DisplayRect& rect) const {
        // Screens are added before displays, so a screen is reported ahead of a display that
        // overlaps the same place.
        for (size_t i = 0; i < rects.size(); ++i)
            if (overlaps(rect, rects[i])) return ids[i];
        return std::nullopt;
    }
};

// One display's place, unshifted: away from the main display until free, then
// back towards it over a gap.
LaidOutDisplay place(const LayoutDisplay& display, const DisplayRect& main, const Taken& taken) {
    LaidOutDisplay out;
    out.id = display.id;
    const DisplayRect start = display.asked.start(display.width, display.height, main);
    // A mirror is meant to lie on its screen, so it skips the collision steps and leaves inTheWay
    // empty and aside false.
    if (display.asked.kind == AskedPlace::Kind::mirror) {
        out.rect = start;
        return out;
    }
    const DisplaySide away = display.asked.sideOfMain();
    out.inTheWay = taken.firstUnder(start);
    DisplayRect rect = start;
    const DisplayPoint free = freePlaceTowards(rect, taken.rects, away);
    rect.x = free.x;
    rect.y = free.y;
    const DisplayPoint closed = closedUpPlace(rect, taken.rects, oppositeSide(away));
    rect.x = closed.x;
    rect.y = closed.y;
    out.rect = rect;
    out.aside = rect != start;
    return out;
}

}  // namespace

DisplayLayout layOutDisplays(const std::vector<LayoutScreen>& screens, DisplayID main,
                             const std::vector<LayoutDisplay>& displays) {
    DisplayRect mainRect;
    Taken taken;
    for (const auto& screen : screens) {
        if (screen.id == main) mainRect = screen.rect;
        taken.add(screen.id, screen.rect);
    }
    DisplayLayout layout;
    // Starting from 0 keeps the shift from going negative: a desk that begins right of or below
    // the origin is not pulled back. A display at x = -1280 gives a shift of 1280.
    double left = 0, top = 0;
    for (const auto& screen : screens) {
        left = std::min(left, screen.rect.x);
        top = std::min(top, screen.rect.y);
    }
    for (const auto& display : displays) {
        DisplayRect shown = mainRect;
        // An id that matches no screen leaves shown at the main display's rectangle.
        if (display.asked.kind == AskedPlace::Kind::mirror && display.asked.mirrors != 0)
            for (const auto& screen : screens)
                if (screen.id == display.asked.mirrors) shown = screen.rect;
        LaidOutDisplay out = place(display, display.asked.kind == AskedPlace::Kind::mirror ? shown : mainRect, taken);
        if (display.asked.kind != AskedPlace::Kind::mirror) taken.add(display.id, out.rect);
        left = std::min(left, out.rect.x);
        top = std::min(top, out.rect.y);
        layout.displays.push_back(out);
    }
    layout.shift = {-left, -top};
    // Must wait until the last display is placed, since taken and the asked places are unshifted.
    for (auto& out : layout.displays) {
        out.rect.x += layout.shift.x;
        out.rect.y += layout.shift.y;
    }
    return layout;
}

}  // namespace tarnwick
