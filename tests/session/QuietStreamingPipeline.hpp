#pragma once
// A streaming pipeline that does nothing: tests derive from it and record the
// calls they look at.

#include <memory>
#include <vector>

#include "session/linux/X11StreamingPipeline.hpp"

namespace tarnwick::testing {

struct QuietStreamingPipeline : StreamingPipeline {
    void submit(std::shared_ptr<const CaptureSurface>, const std::vector<DisplayRect>&) override {}
    int64_t sentFrames() const override { return 0; }
    void applyPresentFeedback(const MonitorPresentFeedback&, double) override {}
    void setGenlock(double, double) override {}
    void addGenlockSkip() override {}
    void snapshotFigures(StreamSnapshotFigures&) const override {}
    void sentFramesSince(uint64_t, std::vector<PresentReplayFrame>&) const override {}
    void stop() override {}
};

}  // namespace tarnwick::testing
