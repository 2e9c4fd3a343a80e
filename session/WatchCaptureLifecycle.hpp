#pragma once
// The session's capture across a watch-on-iMac episode: paused (capture
// stopped, pipeline drained) while the iMac shows its own picture, then a
// fresh capture that counts as streaming again only once its first
// self-contained picture went out and the iMac reported showing it, within a
// 5 s deadline. Everything it does to the session goes through the
// operations it is given. Each pause, resume and session stop moves the
// generation on; a late step or confirmation of an older generation does
// nothing. A failure stops the capture, drains it and gives the session up.
// Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class WatchCaptureLifecycle : public std::enable_shared_from_this<WatchCaptureLifecycle> {
public:
    enum class State { streaming, pausing, paused, rebuilding, awaitingPicture, failed };
    // An asynchronous step: it calls its completion once, with whether it succeeded.
    using Step = std::function<void(std::function<void(bool ok)>)>;
    // What a pause stops and drains: the objects running when the pause began.
    struct Targets {
        Step stopCapture;
        Step drain;
    };
    struct Operations {
        std::function<void()> stopProducers = [] {};
        Step stopCapture = [](std::function<void(bool)> done) { done(true); };
        Step drain = [](std::function<void(bool)> done) { done(true); };
        // Starts a new capture for the generation; false when none was started.
        std::function<void(uint64_t generation, std::function<void(bool started)>)> startFreshCapture =
            [](uint64_t, std::function<void(bool)> done) { done(false); };
        std::function<void()> restartAuxiliaries = [] {};
        // The one deadline timer: when it fires it calls resumeDeadlineExpired(generation).
        std::function<void(uint64_t generation, double seconds)> armResumeDeadline = [](uint64_t, double) {};
        std::function<void()> cancelResumeDeadline = [] {};
        std::function<void()> disconnect = [] {};
        std::function<std::optional<Targets>()> pauseTargets;  // unset: the operations' own stop and drain
    };

    static constexpr double kResumeSeconds = 5.0;

    static std::shared_ptr<WatchCaptureLifecycle> make(bool enabled, Operations operations);

    // Answers true once the capture is paused.
    void pause(std::function<void(bool paused)> done);
    // Answers true once a fresh capture started (its picture may still be awaited).
    void resume(std::function<void(bool started)> done);
    // The fresh capture's first picture of that generation went out.
    void pictureArrived(uint64_t generation, bool independent);
    // The iMac reported showing the fresh picture.
    void receiverConfirmed(uint64_t generation);
    void resumeDeadlineExpired(uint64_t generation);
    // The session is being torn down; its teardown stops the capture itself.
    void sessionStopped();

    State state() const { return state_; }
    uint64_t generation() const { return generation_; }
    bool enabled() const { return enabled_; }
    // The capture belongs to the episode: pausing, paused, rebuilding or awaiting the picture.
    bool holdsCapture() const;

private:
    WatchCaptureLifecycle(bool enabled, Operations operations);
    void fail(uint64_t generation);
    void settleIfConfirmed();
    void toStreaming();

    bool enabled_;
    Operations operations_;
    State state_ = State::streaming;
    uint64_t generation_ = 0;
    bool independentPicture_ = false;
    bool receiverConfirmed_ = false;
    // The rebuild under way and who waits for its end.
    std::optional<uint64_t> rebuilding_;
    std::vector<std::function<void()>> rebuildWaiters_;
};

}  // namespace tarnwick
