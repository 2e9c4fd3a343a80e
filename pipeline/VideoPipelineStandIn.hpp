#pragma once
// A pipeline that does nothing but count what it was asked, for sessions that
// run without a capture (tests, and until the pipeline is built).

#include <vector>

#include "pipeline/VideoPipelinePort.hpp"

namespace tarnwick {

class VideoPipelineStandIn final : public VideoPipelinePort {
public:
    void stop() override { ++stops; }
    void setMotionObserver(std::function<void()> observer) override { motionObserver = std::move(observer); }
    void resetClockRegime() override { ++clockResets; }
    void refreshForReceiver(RefreshReason reason) override { refreshes.push_back(reason); }

    int stops = 0;
    int clockResets = 0;
    std::vector<RefreshReason> refreshes;
    std::function<void()> motionObserver;
};

}  // namespace tarnwick
