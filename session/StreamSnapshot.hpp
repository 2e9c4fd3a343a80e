#pragma once
// The stream snapshot: one diagnostic line every 60 s while verbose display
// logging is on, telling whether the session streams, at what rate it sends,
// whether its virtual display is online, the pipeline's frame ledger, the
// union of dirty regions since the previous snapshot, the present-lock
// figures and the frame latency.

#include <cstdint>
#include <optional>
#include <string>

#include "tiles/PixelRect.hpp"

namespace tarnwick {

// What the running pipeline tells the snapshot; the dirty union is taken and
// reset by the read, so each snapshot shows the regions since the last one.
struct StreamSnapshotFigures {
    int pending = 0;
    int inFlight = 0;
    int64_t ptsSeq = 0;
    int captured = 0;
    int droppedPacing = 0;
    int droppedPre = 0;
    int droppedPost = 0;
    std::optional<PixelRect> dirtyUnion;
    std::string frameLatency = "frames=0";  // the pipeline's latency summary
};

struct StreamSnapshot {
    bool streaming = false;
    int fps = 0;
    uint32_t virtualID = 0;
    bool online = false;
    // None without a pipeline: zeros, "none" and an empty latency summary.
    std::optional<StreamSnapshotFigures> pipeline;
    std::string presentLock;
};

// "none", else x,y,width,height each rounded half away from zero ("0,0,1280,720").
std::string dirtyRectText(const std::optional<PixelRect>& rect);
std::string streamSnapshotLine(const StreamSnapshot& snapshot);

}  // namespace tarnwick
