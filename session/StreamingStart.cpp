#include "session/StreamingStart.hpp"

#include <fmt/format.h>

namespace tarnwick {
namespace {

constexpr const char* kInternalStop = "sender_internal_stop";
constexpr const char* kUserStop = "sender_user_stop";

using Status = DisplaySenderStatusState;

// The capture start answered false: a missing permission suspends automatic
// reconnection and stops as the user would; anything else is an internal stop.
void stopAfterCaptureRefusal(const StreamingStartSteps& steps) {
    if (steps.takeRefusedForScreenRecording()) {
        steps.suspendAutoReconnect("Screen Recording permission is required");
        steps.teardown(std::nullopt, false, kUserStop);
    } else {
        steps.teardown(std::nullopt, true, kInternalStop);
    }
}

}  // namespace

bool profileOffersTiles(const MonitorDisplayProfile& profile) {
    return profile.tileProtocol.value_or(0) >= 1;
}

bool refuseWithoutTiles(const MonitorDisplayProfile& profile, const StreamingStartSteps& steps) {
    if (profileOffersTiles(profile)) return false;
    steps.logError(fmt::format("capture: Tarnwick Display offers no tiles (tileProtocol {}): this build sends tiles "
                               "only, never video, so no picture",
                               profile.tileProtocol.value_or(0)));
    steps.setStatus(Status::of(Status::Case::noFirstFrame));
    return true;
}

namespace {

// Everything after the display and its mirror: the capture and the first-frame wait.
StreamingStartOutcome startCapture(const MonitorDisplayProfile& profile, const StreamingStartSteps& steps) {
    steps.resetFirstFrame();
    steps.setStatus(Status::startingCapture(titleAndDetail(steps.preset).title, steps.source));
    if (!steps.startCapturePipeline(profile)) {
        stopAfterCaptureRefusal(steps);
        return StreamingStartOutcome::stopped;
    }

    steps.afterCaptureStarted();
    steps.setStatus(Status::of(Status::Case::captureStartedWaitingFirstFrame));
    steps.armFirstFrameTimeout();
    steps.restartVirtualClockGuard();
    return StreamingStartOutcome::streaming;
}

// The display step answered: none when the connection changed meanwhile.
void continueAfterDisplay(const MonitorDisplayProfile& profile, std::shared_ptr<const StreamingStartSteps> steps,
                          std::optional<bool> created, std::function<void(StreamingStartOutcome)> done) {
    const auto finish = [&done](StreamingStartOutcome outcome) {
        if (done) done(outcome);
    };
    if (!created) return finish(StreamingStartOutcome::connectionChanged);
    if (!*created) {
        steps->setStatus(Status::of(Status::Case::virtualDisplayCreationFailed));
        steps->teardown(std::nullopt, true, kInternalStop);
        return finish(StreamingStartOutcome::stopped);
    }
    const auto& next = steps->afterDisplayCreated;
    next([profile, steps, done = std::move(done)] {
        const auto outcome = startCapture(profile, *steps);
        if (done) done(outcome);
    });
}

}  // namespace

void runStreamingStart(const MonitorDisplayProfile& profile, std::shared_ptr<const StreamingStartSteps> steps,
                       std::function<void(StreamingStartOutcome)> done) {
    const auto finish = [&done](StreamingStartOutcome outcome) {
        if (done) done(outcome);
    };
    if (steps->runRequestedCableTest && steps->runRequestedCableTest(profile)) return finish(StreamingStartOutcome::stopped);
    if (refuseWithoutTiles(profile, *steps)) {
        steps->teardown(std::nullopt, true, kInternalStop);
        return finish(StreamingStartOutcome::stopped);
    }

    steps->beginStreamingActivity(true);
    steps->setStatus(Status::of(Status::Case::creatingVirtualDisplay));
    steps->beginStreamingSession(profile, [profile, steps, done = std::move(done)](std::optional<bool> created) {
        continueAfterDisplay(profile, steps, created, done);
    });
}

}  // namespace tarnwick
