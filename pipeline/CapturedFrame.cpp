/*
 * Builds single-plane frames, either with zeroed storage of their own or over memory that an owner
 * keeps alive, and opens two-plane buffers as a luma and chroma view. The plane offsets count from
 * whichever memory the frame uses.
 */
#include "pipeline/CapturedFrame.hpp"

namespace tarnwick {

std::shared_ptr<FramePixels> FramePixels::packed(int width, int height, CapturePixelFormat format) {
    auto pixels = std::make_shared<FramePixels>();
    pixels->width = width;
    pixels->height = height;
    pixels->format = format;
    const size_t row = size_t(width) * 4;
    pixels->planes.push_back(FramePlane{0, row, width, height});
    pixels->storage.assign(row * size_t(height), 0);
    return pixels;
}

std::shared_ptr<FramePixels> FramePixels::borrowing(std::shared_ptr<const void> owner, const uint8_t* pixels, int width,
                                                    int height, size_t bytesPerRow, CapturePixelFormat format) {
    auto frame = std::make_shared<FramePixels>();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    frame->planes.push_back(FramePlane{0, bytesPerRow, width, height});
    frame->owner = std::move(owner);
    // A non-null pointer here makes plane() read from it instead of the empty storage, and makes
    // mutablePlane() return null.
    frame->borrowed = pixels;
    return frame;
}

NV12BufferView nv12Planes(PixelBuffer buffer) {
    NV12BufferView view;
    if (!buffer || buffer->planes.size() < 2) return view;
    view.luma = buffer->plane(0);
    view.chroma = buffer->plane(1);
    view.width = buffer->planes[0].width;
    view.height = buffer->planes[0].height;
    view.lumaBytesPerRow = buffer->planes[0].bytesPerRow;
    view.chromaBytesPerRow = buffer->planes[1].bytesPerRow;
    view.chromaHeight = buffer->planes[1].height;
    // Moved last, because the lines above still read through `buffer`; the plane pointers stay
    // valid as long as `keep` holds it.
    view.keep = std::move(buffer);
    return view;
}

}  // namespace tarnwick
