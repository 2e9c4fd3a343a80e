#pragma once
// The driver's capture device as most stand-ins need it: there, named as asked,
// without the remote volume control; a test overrides what it watches.

#include "relays/AudioCaptureDevice.hpp"

namespace tarnwick::testing {

class PlainCaptureDevice : public AudioCaptureDevice {
public:
    bool present() override { return true; }
    bool setOutputName(const std::string&) override { return true; }
    bool hasRemoteVolume() override { return false; }
    std::optional<bool> setRemoteVolume(bool) override { return std::nullopt; }
    AudioCaptureStart start(CycleHandler, LostHandler) override { return {true, 0, 0}; }
    void stop() override {}
};

}  // namespace tarnwick::testing
