#pragma once
// The plan of one frame encode and its named steps, shared by the files of the
// frame encode (FrameEncode, FrameShifts, FrameMotion, FramePackets). Internal
// to the tile encoder.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "tiles/TileFrameInputs.hpp"
#include "tiles/TileSearchProbes.hpp"

namespace tarnwick {

namespace framesteps {

using Steady = std::chrono::steady_clock;

inline double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Set bits of a 3-bit history: 0, 1, 1, 2, 1, 2, 2, 3.
inline int historyBits(uint8_t h) { return (0xE994 >> (2 * (h & 7))) & 3; }

}  // namespace framesteps

// Everything the frame decides, in the order the steps decide it.
struct FramePlan {
    explicit FramePlan(const TileEncoder::FrameInput& f) : frame(f) {}

    const TileEncoder::FrameInput& frame;
    framesteps::Steady::time_point start;
    uint64_t startWallNs = 0;
    TileEncoder::Stats stats = TileEncoder::Stats::forFrame();
    bool wasFirst = false;
    std::optional<TileEncoder::ScreenEntry> screens;

    // Link and budget.
    bool usbScaling = false;
    bool allowLower = false;
    bool overBudget = false;

    // Candidates.
    int tileCount = 0;
    bool dirtyInfo = false;
    TileFrameInputs in;
    std::vector<TileEncoder::CandidateReason> reasons;
    int candidateCount = 0;

    // Motion rules.
    bool exactMotion = false;
    HorizontalShift::Mode hshift = HorizontalShift::Mode::off;
    TileResidual::Mode residualMode = TileResidual::Mode::off;

    // Worker pool.
    std::unique_ptr<PoolWorkInterval> poolWork;
    std::optional<SampleRunner> runner;
    const SampleRunner* runnerPtr() const { return runner ? &*runner : nullptr; }

    // Shifts.
    // The last frame's scroll, when this frame's changed rows show it too.
    std::optional<int> predictedDy;
    std::optional<int> residualShift;
    int frameDx = 0;
    int frameDy = 0;
    bool bigChange = false;

    // Bands and packets.
    std::vector<IndexRange> bands;
    bool cut = false;
    bool pipelined = false;
    uint8_t flags = 0;
    bool poolBuffers = true;
    bool emitted = false;
};

struct TileEncoder::FrameSteps {
    TileEncoder& e;
    FramePlan& plan;

    ShiftSearchFrames searchFrames() const {
        return {plan.frame.pixels,
                plan.frame.bytesPerRow,
                reinterpret_cast<const uint32_t*>(e.prev_.data()),
                e.width,
                e.height,
                e.tile,
                e.cols};
    }

    void beginFrame();
    void chooseCandidates();
    void chooseMotionRules();
    void joinWorkerPool();
    void checkPredictedScroll();
    void voteResidualShift();
    void preparePatchRecords();
    void findScrollCopies();
    int checkCopies(int dx, int dy);
    void keepCopies(int dx, int dy, int copies);
    void dropCopies(int dx);
    void writeCopiesToReference();
    void formResidualWords();
    void detectBigChange();
    void markSmallMotionRegions();
    void deferMotionOverBandwidth();
    void cutBands();
    void runBands();
    BandPacketInputs packetInputs(int firstSlot, int endSlot) const;
    void assembleBand(int band);
    void timeExactForChain();
    void noteMissesAndLateHits();
    void widenWatch(int index);
    Packet assembleFramePacket();
    void finishFrame();
};

}  // namespace tarnwick
