#pragma once
// Keeps the sender's frame timing in a fixed phase to the receiver's refresh:
// fed one window of presentation feedback at a time, it steps the phase back from
// the latency at which frames turn late, and forward while they are calm.

#include <optional>

namespace tarnwick {

struct GenlockController {
    double phaseNs = 0;
    double periodNs = 0;
    std::optional<double> edgeMs;
    int resyncs = 0;
    double marginMs = 0.75;
    int shiftedRun = 0;
    double calmSince = 0;
    double lastChange = -1;
    double lastResync = -10;
    double lastStep = 0;
    double lastP2g = 0;

    // One feedback window; now in seconds of system uptime. True when the phase or
    // the period changed.
    bool update(int frames, int lateFrames, double p2gMs, double periodMs, double now);

    bool operator==(const GenlockController&) const = default;
};

}  // namespace tarnwick
