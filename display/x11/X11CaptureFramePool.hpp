#pragma once
// The capture's few picture buffers, brought up to date with only what changed.
//
// Every buffer remembers the picture rectangles that changed since it was last
// written (its stale rectangles). To make the next picture, a free buffer (one
// nobody downstream still holds) first takes its stale rectangles from the
// newest picture, which is always whole, and then the changed rectangles are
// fetched from the display and converted into it. So a small change costs a
// small fetch, and every buffer handed out shows exactly the display as it was
// at its tick. A change of size makes every buffer stale as a whole.
//
// Used from the capture thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "display/CaptureBackend.hpp"
#include "display/x11/X11CaptureConversion.hpp"

namespace tarnwick::x11 {

class CaptureFramePool {
public:
    // Fetches display rectangles ahead, so that the server copies the next
    // ones while the pool converts the one before, and answers several asks
    // each time it runs: `request` asks for one (at most fetchSlots are
    // outstanding or being converted), `take` waits for the oldest outstanding
    // one (nothing when the server refused). Taken pixels stay valid until the
    // fetchSlots-th request after it.
    struct Fetch {
        std::function<void(const PixelRect& source)> request;
        std::function<std::optional<SourcePixels>()> take;
    };
    // Draws over the picture once its changed rectangles are fresh (the pointer).
    using Overlay = std::function<void(CaptureSurface& picture)>;

    struct Request {
        ScaleMap map;
        std::vector<PixelRect> sourceDamage;  // display pixels
        std::vector<PixelRect> outputDamage;  // picture pixels (the pointer's old and new places)
        // The picture rectangle the overlay draws over: fetched afresh whenever a
        // change meets it, so that the overlay never blends over itself.
        std::optional<PixelRect> overlayRect;
        Overlay overlay;
        // The pictures hold 10-bit words ('l10r') instead of BGRA.
        bool deep = false;
    };

    enum class Outcome { delivered, noFreeBuffer, fetchFailed };
    struct Result {
        Outcome outcome = Outcome::noFreeBuffer;
        std::shared_ptr<const CaptureSurface> picture;
        std::vector<PixelRect> dirty;  // picture pixels
    };

    // More rectangles than this are fetched as their bounding box.
    static constexpr size_t maximumRectangles = 32;
    // Rectangles are fetched in bands of at most this many display bytes (or
    // one row of the picture where that is more), small enough to stay in the
    // cache between the server's copy and the conversion.
    static constexpr size_t bandBytes = 1u << 20;
    // Bands of the fetch at a time: one converted while the others are fetched.
    static constexpr size_t fetchSlots = 4;

    void setDepth(int depth);
    Result assemble(const Request& request, const Fetch& fetch);

    // The picture rectangles a request touches, as assemble() fetches them.
    static std::vector<PixelRect> dirtyRectangles(const Request& request);
    // The picture rectangles cut into bands of at most bandBytes of display pixels.
    static std::vector<PixelRect> bands(const ScaleMap& map, const std::vector<PixelRect>& rects);

private:
    struct Buffer {
        std::shared_ptr<CaptureSurface> picture;
        std::vector<PixelRect> stale;
    };
    Buffer* freeBuffer(uint32_t width, uint32_t height);
    void resize(uint32_t width, uint32_t height, bool deep);
    static bool fetchInto(CaptureSurface& picture, const ScaleMap& map, const std::vector<PixelRect>& rects,
                          const Fetch& fetch);
    void markStaleExcept(const Buffer& written, const std::vector<PixelRect>& dirty);

    int depth_ = 3;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool deep_ = false;
    std::vector<Buffer> buffers_;
    std::optional<size_t> newest_;  // index of the newest whole picture
};

}  // namespace tarnwick::x11
