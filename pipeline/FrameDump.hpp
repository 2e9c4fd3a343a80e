#pragma once
// The frame dump: the next few captured frames written byte for byte, with a
// JSON manifest, for a developer to study what the capture delivered. A text
// file "frame-dump" holding a frame count (1 to 60) arms it; the dump looks for
// that file at most once a second of its clock, consumes it and writes the
// following frames as "001.raw", "002.raw", … and "frames.json" into a new
// folder "frames-<ms>-<8 hex>" of the dump folder. Folders are made owner-only
// (0700) and every file is owner-only (0600).
//
// arm() runs on one queue at a time (the pipeline's tile queue) and alone
// touches the arming state; copies run on the copy queue and every write, in
// frame order, on the write queue, so the pipeline never waits for the disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pipeline/CapturedFrame.hpp"

namespace tarnwick {

class DispatchQueue;

class FrameDump {
public:
    struct Services {
        std::filesystem::path flag;  // the switch file
        std::filesystem::path logs;  // where dump folders go
        std::function<void(const std::string&)> log;
        std::function<double()> clock;  // uptime seconds
        std::function<bool(const std::filesystem::path&)> flagExists;
        std::function<uint64_t()> wallMs;  // names the dump folder
        std::shared_ptr<DispatchQueue> copyQueue;
        std::shared_ptr<DispatchQueue> writeQueue;
    };

    explicit FrameDump(Services services);
    // The app's dump: the switch in the application-support folder, dumps in
    // the app's log folder, utility queues of its own.
    static std::shared_ptr<FrameDump> standard();

    // Offers one captured frame with its capture time (wall-clock ns), its
    // sequence number and the tile format code; cheap while nothing is armed.
    void arm(const PixelBuffer& pixels, uint64_t captureNs, uint32_t sequence, std::optional<uint8_t> tileFormat);
    // Frames still to take (0: not armed).
    int remaining() const { return remaining_; }

private:
    struct Session;
    void lookForSwitch();

    Services services_;
    std::shared_ptr<Session> session_;
    int remaining_ = 0;
    std::optional<double> lastFlagPollAt_;
};

}  // namespace tarnwick
