#include "pipeline/VideoPipelineServices.hpp"

#include "pipeline/FrameDump.hpp"
#include "pipeline/FrameTrace.hpp"
#include "pipeline/PipelineThreadQueue.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

VideoPipelineServices VideoPipelineServices::standard() {
    VideoPipelineServices s;
    s.queue = makePipelineThreadQueue("app.tarnwick.monitor.sender.pipeline");
    s.tileQueue = makePipelineThreadQueue("app.tarnwick.monitor.sender.tiles");
    s.hostNowNs = [] { return uptimeNanoseconds(); };
    s.wallNowNs = [] { return uint64_t(wallClockSeconds() * 1e9); };
    s.uptime = [] { return uptimeSeconds(); };
    s.settings = UserDefaults::standard();
    s.environment = [](std::string_view name) { return Environment::get(name); };
    s.trace = std::make_shared<FrameTrace>(HomePaths::logs());
    s.frameDump = FrameDump::standard();
    s.observeFrame = observeFrameWithSharedHDRProbe;
    auto utility = DispatchQueue::make("app.tarnwick.monitor.sender.utility");
    s.utilityWork = [utility](std::function<void()> work) { utility->async(std::move(work)); };
    s.encoderTuning = [] { return EncoderTuning::current(); };
    s.captureTuning = [] { return CaptureTuning::current(); };
    s.stepAsideHeld = [] { return false; };
    return s;
}

}  // namespace tarnwick
