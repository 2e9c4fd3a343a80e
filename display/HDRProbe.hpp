#pragma once
// A developer diagnostic: while the marker file "Tarnwick.hdrprobe" exists in
// the app's log folder, one run takes an HDR screenshot and a 2-second second capture of the
// captured display with the system's HDR stream preset, measures how much of the
// picture is brighter than SDR white, compares HDR frames with the SDR frames of
// the main capture for the same display time, logs one summary line and deletes
// the marker. Where the platform has no HDR presets (X11) no run starts.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "display/DisplayGeometry.hpp"
#include "display/HDRProbeFrame.hpp"

namespace tarnwick {

struct PixelBuffer;

// The four characters of a pixel-format code when all are printable, else the number.
std::string fourCCText(uint32_t code);

class HDRProbe {
public:
    // One frame of the second stream, with the attachments the summary names.
    struct StreamFrame {
        std::shared_ptr<const PixelBuffer> image;  // null for non-screen samples
        std::optional<uint64_t> displayTime;
        std::optional<std::string> transferFunction;
        std::optional<std::string> colourPrimaries;
    };
    using ScreenshotResult = std::variant<std::shared_ptr<const PixelBuffer>, std::string>;  // image or error

    // The platform's HDR capture facilities. Left empty where there are none.
    struct Services {
        // True when the system offers the HDR stream and screenshot presets.
        std::function<bool()> presetsAvailable;
        // Adds the second stream (width, height, delivering frames on the probe's own
        // queue); an error text when it cannot. Also names the format and colour space.
        std::function<std::optional<std::string>(int width, int height, std::function<void(const StreamFrame&)> deliver)>
            addStream;
        std::function<std::string()> streamFormatDescription;  // "format %@, colour space %@"
        std::function<void(int width, int height, std::function<void(ScreenshotResult)> done)> screenshot;
        std::function<std::optional<std::string>()> startCapture;  // error text
        std::function<void()> stopCapture;
        // Runs `block` after `seconds` (the run's 2 s of streaming).
        std::function<void(double seconds, std::function<void()> block)> after;
        std::function<double()> now;
    };

    // The app's one probe, with the platform's facilities: X11 offers no HDR
    // stream or screenshot presets, so it never starts a run.
    static HDRProbe& shared();
    static Services withoutHDRPresets();
    explicit HDRProbe(Services services);

    void setServices(Services services);
    void setDisplay(std::optional<DisplayID> display);
    // Every captured frame of the main capture, after tone mapping. Allocates
    // nothing unless a run is active.
    void observeFrame(const HDRProbeFrame& frame, std::optional<uint64_t> displayTime);
    void observeFrame(const PixelBuffer& frame, std::optional<uint64_t> displayTime);
    // Frames of the second stream.
    void scanStreamFrame(const StreamFrame& frame);

    static std::vector<std::pair<int, int>> tileLocations(int width, int height);
    static std::string describeScreenshot(const ScreenshotResult& result);
    // "Tarnwick.hdrprobe" in the log folder.
    static std::filesystem::path markerFile();

    bool isActive() const;
    size_t cachedSDRSets() const;

private:
    using TileSet = std::vector<uint32_t>;  // 48 tiles × 64 × 64 words
    void startSessionLocked(int width, int height);
    void runSession();
    void finishSessionLocked(const std::optional<std::string>& error);

    mutable std::mutex mutex_;
    Services s_;
    std::optional<DisplayID> storedDisplay_;
    double lastTriggerCheckUptime_ = -1e300;
    bool isActiveSession_ = false;
    bool hasSecondaryStream_ = false;
    int captureWidth_ = 0, captureHeight_ = 0;
    std::vector<std::pair<int, int>> tileLocations_;
    std::map<uint64_t, std::shared_ptr<const TileSet>> sdrTileCache_;
    std::deque<uint64_t> sdrTimestampQueue_;
    double sessionStartUptime_ = 0;
    int64_t totalFramesReceived_ = 0, totalFramesScanned_ = 0, totalFramesPaired_ = 0;
    int64_t totalTilesExamined_ = 0, totalTilesAboveWhite_ = 0;
    float maxWhiteRatio_ = 0;
    int64_t totalPixelsCompared_ = 0, identicalCodeCount_ = 0, withinOneCodeCount_ = 0, maxCodeDelta_ = 0;
};

}  // namespace tarnwick
