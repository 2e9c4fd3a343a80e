#pragma once
// Where the time of one change goes on its way from the draw to the receiver
// peer's picture, for glass_to_peer_bench:
//   draw → damage seen (the capture tick that collected it) → captured (the
//   frame handed on) → pipeline intake (the tile route takes the frame) →
//   encoded → sealed and written (the frame's last packet sent) → peer read
//   (its last byte read) → peer applied.
// The capture's stamps come from a capture backend wrapped around the app's,
// the pipeline's from its frame trace, the peer's from the peer itself. All
// stamps are wall-clock nanoseconds.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/CaptureBackend.hpp"
#include "tests/peer/ReceiverPeer.hpp"

namespace tarnwick::bench {

uint64_t wallNowNs();

// The frames a capture delivered, as the wrapper saw them pass.
class CaptureStamps {
public:
    struct Frame {
        uint64_t damageSeenNs = 0;  // the tick that collected the damage
        uint64_t capturedNs = 0;    // handed to the app's output
        std::vector<DisplayRect> dirty;
    };
    void add(Frame frame);
    // The first frame handed on at or after `sinceNs` whose changed rectangles
    // meet the picture rectangle.
    std::optional<Frame> firstHolding(uint64_t sinceNs, const DisplayRect& rect) const;
    // How many frames were handed on from `fromNs` up to (not including) `toNs`.
    size_t capturedBetween(uint64_t fromNs, uint64_t toNs) const;

private:
    mutable std::mutex lock_;
    std::deque<Frame> frames_;
};

// `inner`, with every delivered screen frame noted in `stamps`.
std::shared_ptr<CaptureBackend> stampingCaptureBackend(std::shared_ptr<CaptureBackend> inner,
                                                       std::shared_ptr<CaptureStamps> stamps);

// The pipeline's frame trace, read back: per frame sequence, when the tile
// route took it, when its encode ended and when its last packet was written.
struct TracedFrame {
    double intakeMs = 0;
    double encodedMs = 0;
    std::optional<double> writtenMs;
};
std::map<uint32_t, TracedFrame> readFrameTrace(const std::filesystem::path& traceFile);

// The stages of one change, in milliseconds from the draw; none where a stamp is missing.
struct ChangeStages {
    static constexpr int count = 8;
    static constexpr const char* names[count] = {"damage", "captured", "intake", "encoded",
                                                 "written", "peer read", "applied", "seen"};
    std::optional<double> at[count];
};

// Everything stamped for one change drawn at `drawNs` (display coordinates
// `rect`) and seen in the peer's picture at `seenNs`.
ChangeStages stagesOf(uint64_t drawNs, uint64_t seenNs, const DisplayRect& rect, const CaptureStamps& capture,
                      const std::vector<peer::TileArrival>& arrivals, const std::map<uint32_t, TracedFrame>& trace);

// Per stage, the median and p99 of the step from the stage before it.
std::string stageTable(const std::vector<ChangeStages>& changes);

}  // namespace tarnwick::bench
