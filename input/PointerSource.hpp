#pragma once
// Where the pointer is and what it looks like, from the window system.
//
// start() watches pointer motion: every motion (raw motion from the input
// extension, coalesced per batch of events; else a poll of the pointer 120
// times a second) is handed to `onMotion` on `queue`, with the pointer's
// position after the motion. stop() ends the watch; no motion is handed on
// after it returns, except one already queued. position() and cursorImage()
// may be called from any thread. Nothing here throws; a display that cannot
// be reached answers nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class DispatchQueue;

// Bit n of the mask is set while mouse button n is down: 0 the left (primary)
// button, 1 the right (secondary) one, 2 the middle one.
struct PointerPosition {
    int32_t x = 0;  // root-window pixels
    int32_t y = 0;
    uint8_t buttons = 0;
    uint64_t eventUs = 0;  // when it was seen, µs since 1970
    bool operator==(const PointerPosition&) const = default;
};

struct CursorImage {
    uint32_t serial = 0;  // changes whenever the cursor's shape changes
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t hotX = 0;
    uint16_t hotY = 0;
    std::vector<uint32_t> argb;  // width × height premultiplied ARGB pixels
    std::string name = {};       // the cursor's name in its theme ("xterm", "pointer"); empty: unnamed
};

class PointerSource {
public:
    virtual ~PointerSource() = default;

    // False when the display cannot be reached or the watch already runs.
    virtual bool start(std::shared_ptr<DispatchQueue> queue, std::function<void(const PointerPosition&)> onMotion) = 0;
    virtual void stop() = 0;
    // True while motion comes from raw input events (false: the poll).
    virtual bool watchesRawMotion() const = 0;
    virtual std::optional<PointerPosition> position() = 0;
    // The cursor shown now; a source that hears of changes reads the picture
    // only once per change.
    virtual std::optional<CursorImage> cursorImage() = 0;
    // How often the picture was read from the window system so far.
    virtual uint64_t cursorReads() const { return 0; }
};

// The X11 source: XInput2 raw motion, the pointer query as fallback, and the
// cursor image, its serial and its name through XFixes. `displayName` as for xcb
// (empty: $DISPLAY).
std::shared_ptr<PointerSource> makeX11PointerSource(std::string displayName);

}  // namespace tarnwick
