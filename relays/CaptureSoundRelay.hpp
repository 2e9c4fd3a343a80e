#pragma once
// The capture's own sound relayed to the iMac while the driver's device is not
// in use: each buffer of the capture sound source becomes one packed block of
// the iMac's sample type (one converter of each kind, kept across starts).
// Blocks reach `onBlock` on the source's recording thread. start and stop are
// called on one queue (the sound queue). A recording that ends without a stop
// (the sound server went away) tells `onLost` on the recording thread, with
// the number of its start; the owner then calls `lost` with it on its queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Bytes.hpp"

namespace tarnwick {

class CaptureSoundSource;
class SBAudioConverter;

class CaptureSoundRelay {
public:
    using BlockHandler = std::function<void(const Bytes& block, bool isFloat32)>;
    using LostHandler = std::function<void(uint64_t run)>;

    explicit CaptureSoundRelay(std::shared_ptr<CaptureSoundSource> source);
    ~CaptureSoundRelay();
    CaptureSoundRelay(const CaptureSoundRelay&) = delete;
    CaptureSoundRelay& operator=(const CaptureSoundRelay&) = delete;

    // Starts recording (a running one is restarted); false when it could not.
    bool start(bool isFloat32, BlockHandler onBlock, LostHandler onLost = {});
    void stop();
    // The recording of start `run` ended without a stop: true when that is the
    // one running now, which then no longer runs.
    bool lost(uint64_t run);
    bool running() const { return running_; }

private:
    std::shared_ptr<CaptureSoundSource> source_;
    std::shared_ptr<SBAudioConverter> float32_;
    std::shared_ptr<SBAudioConverter> int16_;
    bool running_ = false;
    uint64_t run_ = 0;  // the number of the last start
};

}  // namespace tarnwick
