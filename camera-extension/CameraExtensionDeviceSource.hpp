#pragma once
// The "iMac Camera" device: a source stream that camera apps read and a sink
// stream "iMac Camera Feed" that the app feeds. A 30 Hz consume timer runs
// while the sink is started: each tick takes the sink client's next buffer
// and passes it to the source stream while some app watches, else counts it
// as dropped; either way the sink hears that the buffer was output, so its
// queue stays drained. Only the app may feed the sink (the server tells which
// client is the app). One lock guards the pump and the sink client; it is
// never held while calling out.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "relays/CameraDeviceWire.hpp"

namespace tarnwick {

inline constexpr const char* kCameraDeviceName = "iMac Camera";
inline constexpr const char* kCameraDeviceUIDText = "app.tarnwick.imaccamera.device";
inline constexpr const char* kCameraSourceStreamName = "iMac Camera";
inline constexpr const char* kCameraSinkStreamNameText = "iMac Camera Feed";
inline constexpr const char* kCameraWatchingKey = "4cc_wtch_glob_0000";
inline constexpr std::size_t kSinkBufferQueueSize = 2;

struct CameraRelay {
    bool watching = false;
    bool feeding = false;
    bool operator==(const CameraRelay&) const = default;
};

struct CameraSourcePump {
    CameraRelay relay;
    int64_t sent = 0;
    int64_t dropped = 0;
};

class CameraExtensionDeviceSource {
public:
    using ClientID = uint64_t;
    using Picture = CameraDeviceWire::PictureBody;

    struct Outputs {
        // The watching property's new text, posted to the sink stream's listeners.
        std::function<void(const std::string&)> notifyWatching;
        // A buffer for the apps reading the source stream, with the host time it left.
        std::function<void(const Picture&, uint64_t hostNanoseconds)> sendToSource;
        // The sink's buffer of that sequence number was output.
        std::function<void(uint64_t sequence, uint64_t hostNanoseconds)> scheduledOutput;
        // Starts (true) or stops the 30 Hz consume timer.
        std::function<void(bool)> consumeTimer;
        std::function<uint64_t()> hostClock;
    };

    // Object identifiers are `base`, `base + 1` (source) and `base + 2` (sink).
    CameraExtensionDeviceSource(uint32_t base, Outputs outputs);

    uint32_t deviceID() const { return base_; }
    uint32_t sourceStreamID() const { return base_ + 1; }
    uint32_t sinkStreamID() const { return base_ + 2; }

    std::string watchingValue() const;  // "1" or "0"
    void setWatching(bool on);

    // The sink is kept for `client` only when it is the app; answers whether it was.
    bool authorizeSink(ClientID client, bool isApp);
    // 0, or the start error (1) without an authorized client.
    int32_t startSink();
    void stopSink();
    // Puts a buffer into the sink client's queue: 0, kStatusFull when it holds
    // two, the start error for any other client.
    int32_t enqueueFromClient(ClientID client, Picture picture);
    // A client went away: a sink it held stops.
    void clientGone(ClientID client);

    void consumeSinkBuffer();  // each tick of the consume timer
    CameraSourcePump pump() const;

private:
    struct SinkBuffer {
        uint64_t sequence = 0;
        Picture picture;
    };
    void relaySinkBuffer(const SinkBuffer& buffer);

    const uint32_t base_;
    const Outputs outputs_;
    mutable std::mutex lock_;
    CameraSourcePump pump_;                     // guarded by lock_
    std::optional<ClientID> authorized_;        // guarded by lock_: the client kept by the sink
    std::optional<ClientID> sinkClient_;        // guarded by lock_: the client whose buffers are consumed
    std::deque<SinkBuffer> sinkQueue_;          // guarded by lock_
    uint64_t nextSequence_ = 0;                 // guarded by lock_
};

}  // namespace tarnwick
