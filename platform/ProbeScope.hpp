#pragma once
// A probe asks whether a device or a library's feature opens on this machine
// (a hardware encoder, a decoder's device); its failure is an answer, not a
// fault. While a scope lives on a thread, the lines that libraries log by
// themselves on that thread (FFmpeg's) are kept in the log at debug level
// instead of showing as errors.

namespace tarnwick {

class ProbeScope {
public:
    ProbeScope();
    ~ProbeScope();
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;

    // Whether a scope lives on the calling thread.
    static bool active();
};

}  // namespace tarnwick
