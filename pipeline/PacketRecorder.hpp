#pragma once
// The packet recorder: while the switch file "Tarnwick.record.on" exists in
// the logs folder, the packets the pipeline sends are written with their
// wall-clock times to a new "tkrecord/<seconds>.tkr" file there, for the
// number of seconds the switch holds (1 to 120; 20 when it holds no number).
// The file is "TKR1" followed by records of an 8-byte time in nanoseconds
// since 1970, a 4-byte length (both little-endian) and the packet's bytes.
// A recorder given a first-record rule drops the packets of a recording that
// come before the first packet the rule accepts (the pipeline asks for a whole
// picture when a recording starts, and the rule names its first packet), so
// that a recording never opens on a picture half sent.
// The recording ends when the switch goes or its time is up; the switch is
// then removed. Files are the person's own (0600, in a 0700 folder); file
// errors are swallowed. Thread-safe: one lock guards the state, and the
// writes run in order on the recorder's own queue.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/Bytes.hpp"

namespace tarnwick {

class DispatchQueue;

class PacketRecorder {
public:
    using FirstRecordRule = std::function<bool(ByteView packet)>;

    PacketRecorder(std::filesystem::path logsFolder, std::shared_ptr<DispatchQueue> queue,
                   std::function<double()> wallNow, FirstRecordRule firstRecord = {});
    ~PacketRecorder();
    PacketRecorder(const PacketRecorder&) = delete;
    PacketRecorder& operator=(const PacketRecorder&) = delete;

    // Starts or stops a recording after the switch and the deadline, at most
    // once a second of `uptime`; true exactly when this call started one.
    bool pollSwitch(double uptime);
    // Queues one record while recording; nothing otherwise.
    void record(ByteView packet);
    bool isRecording() const;

    // The switch's text as seconds: 1 to 120, 20 when it is not a number.
    static double durationOf(std::string_view text);

private:
    const std::filesystem::path logs_;
    const std::shared_ptr<DispatchQueue> queue_;
    const std::function<double()> wallNow_;
    const FirstRecordRule firstRecord_;
    mutable std::mutex lock_;
    std::shared_ptr<std::FILE> handle_;  // guarded by lock_
    double until_ = 0;                    // guarded by lock_
    double lastPoll_ = -1;                // guarded by lock_
    uint64_t bytes_ = 0;                  // guarded by lock_
    bool awaitingFirst_ = false;          // guarded by lock_
};

}  // namespace tarnwick
