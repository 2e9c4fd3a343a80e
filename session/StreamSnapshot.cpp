#include "session/StreamSnapshot.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tarnwick {

std::string dirtyRectText(const std::optional<PixelRect>& rect) {
    if (!rect) return "none";
    return fmt::format("{},{},{},{}", std::lround(rect->x), std::lround(rect->y), std::lround(rect->width),
                       std::lround(rect->height));
}

std::string streamSnapshotLine(const StreamSnapshot& s) {
    const StreamSnapshotFigures figures = s.pipeline.value_or(StreamSnapshotFigures{});
    return fmt::format(
        "Tarnwick: stream snapshot streaming={} fps={} virtualID={} online={} pendingPackets={} inFlightEncode={} "
        "ptsSeq={} captured={} droppedPacing={} droppedPre={} droppedPost={} dirtyPx={} {} frameLatency={}",
        s.streaming ? "yes" : "no", s.fps, s.virtualID, s.online ? "yes" : "no", figures.pending, figures.inFlight,
        figures.ptsSeq, figures.captured, figures.droppedPacing, figures.droppedPre, figures.droppedPost,
        dirtyRectText(figures.dirtyUnion), s.presentLock, figures.frameLatency);
}

}  // namespace tarnwick
