#pragma once
// One session's sound relay (its speaker volume and sound on the iMac) as the
// app runs it. The relay's objects live on the sound queue, where their calls
// to the sound server may wait; the packets they send and the last volume
// report reach the session on the session's own (serial) queue, in the order
// they were made. Without a sound queue (outputs kept in memory) everything
// runs at once on the caller's queue. With a capture device and a sound queue
// the relay also records the driver's capture device while it is started;
// its packed blocks reach the session on the session's queue. When the
// capture device is there but does not start, the capture's own sound is
// relayed instead (when a capture sound source is given), until the stop.
// The capture device (and with it the driver's iMac output) is made only
// while sound on the iMac is on: a relay started with the switch off waits
// for the switch, and turning it off gives the person's output back and
// takes the iMac output away. With a restore record the routing writes down
// the person's output before it makes the iMac output the default.
// A sound server that goes away mid-session takes the recordings and the
// watch with it: the relay asks for it every second, and once it answers
// makes them again (the iMac output where sound on the iMac is on, routed as
// the default output again, the person's output from before still the one
// given back), so the iMac hears this computer again. The routing acts only
// while this copy's iMac output stands, never on one of that name that
// another copy (under another home) made. (Without a sound queue a lost
// sound server is not followed.)

#include <memory>

#include "session/SessionServicesPort.hpp"

namespace tarnwick {

class AudioCaptureDevice;
class CaptureSoundSource;
class DispatchQueue;
class SoundOutputs;
class SoundRestoreRecord;

SessionSoundRelay makeSessionSoundRelay(std::shared_ptr<SoundOutputs> outputs, const SessionSoundRelayContext& context,
                                        std::shared_ptr<DispatchQueue> soundQueue = nullptr,
                                        std::shared_ptr<DispatchQueue> sessionQueue = nullptr,
                                        std::shared_ptr<AudioCaptureDevice> captureDevice = nullptr,
                                        std::shared_ptr<CaptureSoundSource> captureSound = nullptr,
                                        std::shared_ptr<SoundRestoreRecord> record = nullptr);

}  // namespace tarnwick
