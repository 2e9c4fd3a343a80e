#pragma once
// Turns half-float HDR frames into 10-bit SDR frames: everywhere the picture is
// clipped and sRGB-encoded into 10-bit codes; inside one region (the HDR window
// the automatic controller chose) its brightness is first compressed with a curve
// built for the window's peak. Runs on the CPU across a few long-lived worker
// threads of its own, started with its first large frame.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "display/DisplayGeometry.hpp"
#include "display/PixelBuffer.hpp"

namespace tarnwick {

class WorkerPool;

// Gains for input levels i × peak / (count − 1), i = 0 … count − 1 (BT.2390 EETF
// in PQ space from peak × white nits onto white nits).
std::vector<float> makeGainTable(int count, double peak, double referenceWhiteNits);

// SMPTE ST 2084: luminance as a fraction of 10,000 nits → signal, and back.
double pqEncode(double luminanceFraction);
double pqDecode(double signal);
// round(1023 × sRGB(clamp(x, 0, 1))): the 10-bit code of a linear value.
uint32_t srgb10(float linear);

class HDRToneMapper {
public:
    struct Region {
        DisplayRect rect;
        std::optional<double> peak;
        bool operator==(const Region&) const = default;
    };

    // `threads` = 0 picks the machine's cores (at most 8).
    static std::shared_ptr<HDRToneMapper> make(unsigned threads = 0);
    explicit HDRToneMapper(unsigned threads);
    ~HDRToneMapper();

    // One 'l10r' frame for an 'RGhA' frame; nothing for any other format.
    std::shared_ptr<PixelBuffer> map(const PixelBuffer& input);

    void setRegion(const DisplayRect& rect, double peak);
    void clearRegion();
    Region region() const;

    // Frames in the output pool (at least 10 once a frame was mapped).
    size_t poolCount() const { return pool_.size(); }

private:
    struct Parameters {
        uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float peak = 1.0f;
        bool useRegion = false;
    };
    std::shared_ptr<PixelBuffer> takeOutput(int width, int height);
    void mapRows(const PixelBuffer& in, PixelBuffer& out, int y0, int y1, const Parameters& p) const;

    unsigned threads_;
    std::unique_ptr<WorkerPool> workers_;
    std::vector<std::shared_ptr<PixelBuffer>> pool_;
    int poolWidth_ = 0, poolHeight_ = 0;
    std::vector<float> table_;
    double tablePeak_ = 0;
    mutable std::mutex lock_;
    Region region_;
};

}  // namespace tarnwick
