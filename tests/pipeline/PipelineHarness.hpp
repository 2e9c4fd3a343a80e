#pragma once
// A video pipeline on pumped queues with a manual clock, a recording sealed
// write and the receiver's picture model, for the pipeline's unit tests.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/VideoPipeline.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/peer/TileReceiverModel.hpp"
#include "tests/tiles/ScenarioFrames.hpp"

namespace tarnwick::testing {

PixelBuffer pixelsOf(const Frame& frame);

// The kind of the packets that carry tiles.
inline constexpr uint8_t kTilePacketKind = 0x24;

// Display 7, "Test iMac", 640×400 unless another size is given.
inline VideoPipelineConfig testDisplay(int width = 640, int height = 400) {
    VideoPipelineConfig config;
    config.displayID = 7;
    config.displayName = "Test iMac";
    config.width = width;
    config.height = height;
    return config;
}

// A 640×400 desktop with `characters` typed, the text cursor showing when the count is even.
inline Frame typedDesktop(int characters) {
    Frame frame = desktopFrame(640, 400);
    typeOn(frame, characters, characters % 2 == 0);
    return frame;
}

class PipelineHarness {
public:
    // encryptedLink: as an encrypted secure session seals, which fails (and
    // closes the link) for a raw frame.
    enum class WriteMode { completeAtOnce, hold, sealingFails, heldBack, encryptedLink };

    struct Written {
        uint8_t kind = 0;
        Bytes packet;
    };

    using EncoderFactory =
        std::function<std::unique_ptr<VideoEncoder>(VideoCodec, const VideoEncoderSettings&, VideoEncoderOutput)>;
    // `encoders` stands in for the video route's encoder; none: the app's own.
    explicit PipelineHarness(VideoPipelineConfig config, std::map<std::string, std::string> environment = {},
                             std::shared_ptr<FrameTrace> trace = nullptr, EncoderFactory encoders = nullptr);

    VideoPipeline& pipeline() { return *pipeline_; }
    std::shared_ptr<VideoPipeline>& pipelinePtr() { return pipeline_; }
    UserDefaults& settings() { return *settings_; }
    PumpedQueue& tileQueue() { return *tileQueue_; }
    ReceiverModel& model() { return model_; }

    // Offers one frame and runs the tile queue until idle.
    void submit(const Frame& frame, std::vector<PixelRect> dirty = {});
    void pump() { tileQueue_->runUntilIdle(); }
    void advance(double seconds) { tileQueue_->advance(seconds); }

    WriteMode writeMode = WriteMode::completeAtOnce;
    // Called at the start of every sealed write with the packet's kind (from
    // the writing thread).
    std::function<void(uint8_t kind)> onWrite;
    // Host-clock time every sealed write takes (the tile queue's clock stands).
    double writeSeconds = 0;
    CaptureTuning::Values capture;
    EncoderTuning::Values encoder;
    bool screenLocked = false;
    TarnPredict::Switch predict;  // off
    LastScrollEvent scrollEvent;  // none
    std::shared_ptr<ScrollEventRing> scrollRing = std::make_shared<ScrollEventRing>();
    // The display times the pipeline published as frames entered.
    std::vector<uint64_t> publishedDisplayTimes;
    // The harness's wall clock in milliseconds at uptime `seconds`.
    static double wallMsAt(double seconds) { return 1.7e12 + seconds * 1000; }
    // Late-catch attribution runs here, in the test's own thread.
    LateCatchDesktop desktop;
    // Sees every frame the pipeline takes in (as the HDR probe would); empty: none.
    std::function<void(const HDRProbeFrame&, std::optional<uint64_t>)> observeFrame;
    // Completes the held writes in order (as the connection would).
    void completeHeld();
    size_t heldCount() const { return held_.size(); }

    const std::vector<Written>& written() const { return written_; }
    size_t count(uint8_t kind) const;
    // Every tile packet written so far applied to the receiver model, in order.
    std::vector<ReceivedPacket> applyTilePackets();
    int cancels = 0;
    std::vector<TarnClockRegime::Verdict> verdicts;
    // The clock rows of the health log, for the session "health-session".
    std::vector<HealthClockEvent> clockRows;
    std::vector<std::optional<ConnectionError>> completions;
    double uptime() const { return tileQueue_->now(); }

private:
    std::shared_ptr<PumpedQueue> tileQueue_;
    std::shared_ptr<UserDefaults> settings_;
    std::atomic<double> writeClock_{0};  // host-clock seconds spent in writes
    std::vector<Written> written_;
    size_t applied_ = 0;
    std::vector<SendCompletion::Callback> held_;
    ReceiverModel model_;
    std::shared_ptr<VideoPipeline> pipeline_;
};

}  // namespace tarnwick::testing
