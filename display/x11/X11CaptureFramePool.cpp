#include "display/x11/X11CaptureFramePool.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#include "display/PixelBuffer.hpp"

namespace tarnwick::x11 {
namespace {

PixelRect boundingBox(const std::vector<PixelRect>& rects) {
    PixelRect box;
    for (const auto& r : rects) box = unite(box, r);
    return box;
}

void copyRect(const CaptureSurface& from, CaptureSurface& to, const PixelRect& r) {
    assert(from.width == to.width && from.height == to.height && r.right() <= to.width && r.bottom() <= to.height);
    for (uint32_t y = r.y; y < r.bottom(); ++y)
        std::memcpy(to.pixels.data() + size_t(y) * to.bytesPerRow + size_t(r.x) * 4,
                    from.pixels.data() + size_t(y) * from.bytesPerRow + size_t(r.x) * 4, size_t(r.width) * 4);
}

}  // namespace

void CaptureFramePool::setDepth(int depth) { depth_ = std::max(1, depth); }

std::vector<PixelRect> CaptureFramePool::dirtyRectangles(const Request& request) {
    const ScaleMap& map = request.map;
    const PixelRect picture{0, 0, map.outputWidth, map.outputHeight};
    std::vector<PixelRect> dirty;
    for (const auto& r : request.sourceDamage)
        if (auto o = map.outputFor(r); !o.empty()) dirty.push_back(o);
    for (const auto& r : request.outputDamage)
        if (auto o = intersection(r, picture); !o.empty()) dirty.push_back(o);
    if (dirty.size() > maximumRectangles) dirty = {boundingBox(dirty)};
    if (request.overlayRect) {
        const PixelRect overlay = intersection(*request.overlayRect, picture);
        if (std::any_of(dirty.begin(), dirty.end(), [&](const PixelRect& r) { return r.intersects(overlay); }))
            dirty.push_back(overlay);
    }
    return dirty;
}

CaptureFramePool::Result CaptureFramePool::assemble(const Request& request, const Fetch& fetch) {
    const uint32_t width = request.map.outputWidth, height = request.map.outputHeight;
    if (width != width_ || height != height_ || request.deep != deep_) resize(width, height, request.deep);
    Buffer* buffer = freeBuffer(width, height);
    if (!buffer) return {Outcome::noFreeBuffer, nullptr, {}};

    Request effective = request;
    // Without a whole picture to copy from, what the buffer lacks comes from the display.
    const bool canCopy = newest_ && &buffers_[*newest_] != buffer;
    if (!canCopy && !buffer->stale.empty()) {
        effective.outputDamage.insert(effective.outputDamage.end(), buffer->stale.begin(), buffer->stale.end());
        buffer->stale.clear();
    }
    std::vector<PixelRect> dirty = dirtyRectangles(effective);
    if (canCopy) {
        // A stale rectangle that this fetch writes over as a whole is not copied first.
        for (const auto& r : buffer->stale)
            if (std::none_of(dirty.begin(), dirty.end(), [&](const PixelRect& d) { return d.contains(r); }))
                copyRect(*buffers_[*newest_].picture, *buffer->picture, r);
        buffer->stale.clear();
    }
    if (!fetchInto(*buffer->picture, request.map, dirty, fetch)) {
        // Part of it may be written: what the fetch touched is stale in this buffer.
        buffer->stale = dirty.size() > maximumRectangles ? std::vector<PixelRect>{boundingBox(dirty)} : dirty;
        if (newest_ && &buffers_[*newest_] == buffer) newest_.reset();  // no longer whole
        return {Outcome::fetchFailed, nullptr, {}};
    }
    // The overlay goes over its rectangle only when that was fetched afresh;
    // elsewhere the buffer already shows it.
    if (request.overlay && request.overlayRect) {
        const PixelRect overlay = intersection(*request.overlayRect, {0, 0, width, height});
        if (std::find(dirty.begin(), dirty.end(), overlay) != dirty.end()) request.overlay(*buffer->picture);
    }
    markStaleExcept(*buffer, dirty);
    newest_ = static_cast<size_t>(buffer - buffers_.data());
    return {Outcome::delivered, buffer->picture, std::move(dirty)};
}

void CaptureFramePool::resize(uint32_t width, uint32_t height, bool deep) {
    // Pictures still held downstream stay theirs; the pool starts afresh.
    buffers_.clear();
    newest_.reset();
    width_ = width;
    height_ = height;
    deep_ = deep;
}

CaptureFramePool::Buffer* CaptureFramePool::freeBuffer(uint32_t width, uint32_t height) {
    // A buffer is free when nobody downstream holds it any longer (the video
    // pipeline reads the pictures in place, on other threads); the newest
    // picture needs no refresh, so it goes first. The fence orders the last
    // holder's reads before this thread writes the buffer again.
    const auto released = [](const Buffer& buffer) {
        if (buffer.picture.use_count() != 1) return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    };
    if (newest_ && released(buffers_[*newest_])) return &buffers_[*newest_];
    for (auto& buffer : buffers_)
        if (released(buffer)) return &buffer;
    if (static_cast<int>(buffers_.size()) >= depth_) return nullptr;
    auto picture = std::make_shared<CaptureSurface>();
    picture->width = width;
    picture->height = height;
    picture->bytesPerRow = width * 4;
    if (deep_) picture->pixelFormat = kPixelFormatL10R;

    picture->pixels.assign(size_t(width) * height * 4, 0);
    // Growing the list moves the buffers: keep the newest by index.
    buffers_.push_back({std::move(picture), {PixelRect{0, 0, width, height}}});
    return &buffers_.back();
}

std::vector<PixelRect> CaptureFramePool::bands(const ScaleMap& map, const std::vector<PixelRect>& rects) {
    std::vector<PixelRect> out;
    for (const auto& r : rects) {
        const PixelRect source = map.sourceFor(r);
        const size_t bytesPerRow = source.area() * 4 / std::max(r.height, 1u);
        uint32_t rows = static_cast<uint32_t>(std::clamp<size_t>(bandBytes / std::max<size_t>(bytesPerRow, 1), 1, r.height));
        for (uint32_t y = r.y; y < r.bottom(); y += rows) {
            PixelRect band{r.x, y, r.width, std::min(rows, r.bottom() - y)};
            // Rounding may ask a few more display rows: never more than a band's bytes.
            while (band.height > 1 && map.sourceFor(band).area() * 4 > bandBytes) band.height /= 2;
            rows = band.height;
            out.push_back(band);
        }
    }
    return out;
}

bool CaptureFramePool::fetchInto(CaptureSurface& picture, const ScaleMap& map, const std::vector<PixelRect>& rects,
                                 const Fetch& fetch) {
    const auto convert = [&](const SourcePixels& pixels, const PixelRect& part) {
        if (picture.pixelFormat == kPixelFormatL10R)
            convertRectToDeep(pixels, map, part, picture);
        else
            convertRect(pixels, map, part, picture);
    };
    // Bands in the black bars alone read nothing of the display.
    std::vector<PixelRect> parts;
    for (const auto& part : bands(map, rects)) {
        if (map.sourceFor(part).empty()) convert(SourcePixels{}, part);
        else parts.push_back(part);
    }
    // The server copies the next bands while band i is converted.
    size_t requested = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        for (; requested < std::min(parts.size(), i + fetchSlots); ++requested) fetch.request(map.sourceFor(parts[requested]));
        auto pixels = fetch.take();
        if (!pixels) {
            for (size_t k = i + 1; k < requested; ++k) fetch.take();  // leave nothing outstanding
            return false;
        }
        convert(*pixels, parts[i]);
    }
    return true;
}

void CaptureFramePool::markStaleExcept(const Buffer& written, const std::vector<PixelRect>& dirty) {
    for (auto& buffer : buffers_) {
        if (&buffer == &written) {
            buffer.stale.clear();
            continue;
        }
        buffer.stale.insert(buffer.stale.end(), dirty.begin(), dirty.end());
        if (buffer.stale.size() > maximumRectangles) buffer.stale = {boundingBox(buffer.stale)};
    }
}

}  // namespace tarnwick::x11
