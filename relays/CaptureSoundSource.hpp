#pragma once
// This computer's own sound as a screen capture would record it, for when the
// driver's device is not in use: what the default output plays, in the
// output's own format. X11 capture records no sound of its own, so the Linux
// backend records the default output's monitor on the sound server.
//
// `start` waits for the sound server (a few seconds at most) and returns
// whether recording began; each recorded buffer then reaches `onBuffer` on the
// recording thread, at most kMaxCaptureSoundFrames at a time. `onBuffer` must
// not call back into the source. `stop` ends the recording; after it returns
// `onBuffer` is not called any more. A recording that ends without a stop
// (the sound server went away) tells `onLost` once, on the recording thread,
// and nothing more comes; `onLost` must not call back into the source either.
// Nothing here throws.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "relays/SBAudioConverter.hpp"

namespace tarnwick {

inline constexpr size_t kMaxCaptureSoundFrames = 2048;

class CaptureSoundSource {
public:
    using BufferHandler = std::function<void(const AudioSampleBuffer& buffer)>;
    using LostHandler = std::function<void()>;

    virtual ~CaptureSoundSource() = default;
    virtual bool start(BufferHandler onBuffer, LostHandler onLost) = 0;
    virtual void stop() = 0;
};

// The Linux backend: the default sink's monitor over libpulse. `server` as
// libpulse takes it; empty for the default server.
std::shared_ptr<CaptureSoundSource> makePulseCaptureSoundSource(std::string server = "");

}  // namespace tarnwick
