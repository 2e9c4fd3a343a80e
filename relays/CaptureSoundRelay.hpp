#pragma once
// The capture's own sound relayed to the iMac while the driver's device is not
// in use: each buffer of the capture sound source becomes one packed block of
// the iMac's sample type (one converter of each kind, kept across starts).
// Blocks reach `onBlock` on the source's recording thread. start and stop are
// called on one queue (the sound queue).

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

    explicit CaptureSoundRelay(std::shared_ptr<CaptureSoundSource> source);
    ~CaptureSoundRelay();
    CaptureSoundRelay(const CaptureSoundRelay&) = delete;
    CaptureSoundRelay& operator=(const CaptureSoundRelay&) = delete;

    // Starts recording (a running one is restarted); false when it could not.
    bool start(bool isFloat32, BlockHandler onBlock);
    void stop();
    bool running() const { return running_; }

private:
    std::shared_ptr<CaptureSoundSource> source_;
    std::shared_ptr<SBAudioConverter> float32_;
    std::shared_ptr<SBAudioConverter> int16_;
    bool running_ = false;
};

}  // namespace tarnwick
