#pragma once
// The cursor lane's fast writer: while a stream runs it samples the pointer on
// the streamed display and the pressed buttons at a fixed rate (240 a second
// unless TK_CURSOR_HZ says otherwise) on its own serial queue and, whenever a
// sample differs from the last one sent, writes one lane datagram ("TKC1",
// "TKC2" or "TKC3" for the lane version), sealed for the secure session's
// phase. With the idle slow-down on, 60 unchanged samples in a row drop it to
// 20 a second (with an installed move tap, samples off the streamed display
// count as unchanged); the next change, or a pointer event from the move tap,
// brings the full rate back at once. Its sequence is the session's: each datagram
// takes the next number from the same counter as the `cursor` messages.
//
// Thread-safe: start() and stop() from any thread; ticks, the start reset and
// tap wake-ups all run on `queue`. The lock is never held while a handler runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "input/CursorMoveTap.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

class UserDefaults;

class DispatchQueue;
class SecureSessionTransport;

// A tick source. start() on a running clock keeps its handler and only
// changes the pace.
class CursorSamplerClock {
public:
    virtual ~CursorSamplerClock() = default;
    virtual bool isRunning() const = 0;
    virtual void start(int hz, uint64_t leewayNanoseconds, std::function<void()> handler) = 0;
    virtual void stop() = 0;
};

// Ticks as timed blocks of `queue` itself at deadlines 1 / hz s apart on the
// queue's clock, each scheduling the next: one wake-up a tick, and a queue
// that stalled takes up again with one tick, never a burst of those it missed.
std::shared_ptr<CursorSamplerClock> makeQueueSamplerClock(std::shared_ptr<DispatchQueue> queue);

// TK_CURSOR_HZ as a base-10 whole number clamped to 0...1000; 240 when absent,
// empty or not a number. 0 means no sampler.
int cursorSampleRate(const std::optional<std::string>& value);
// TK_CURSOR_IDLE: "1", "true" or "yes" in any case turn the slow-down on, any
// other value off; absent, the stored setting decides.
bool cursorIdleEnabled(const std::optional<std::string>& environment, bool storedSetting);
// The stored setting: the Bool "TK_CURSOR_IDLE" or "app.tarnwick.preferences.cursorIdle"
// when either is true; else the first of the two stored as text, read as the
// environment value is; else off.
bool cursorIdleEnabled(const std::optional<std::string>& environment, const UserDefaults& defaults);
// The same, but none when neither the environment nor the settings say
// anything (a Bool stored false says off).
std::optional<bool> cursorIdleSetting(const std::optional<std::string>& environment, const UserDefaults& defaults);

struct CursorLanePoint {
    double x = 0;
    double y = 0;
};
struct CursorLaneBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What the sampler reads of the world and where it writes.
struct CursorLaneSamplerPorts {
    // The pointer now (desktop pixels); none when it cannot be read.
    std::function<std::optional<CursorLanePoint>()> pointer;
    std::function<uint8_t()> buttons;
    // The streamed display's rectangle on the desktop; none: gone.
    std::function<std::optional<CursorLaneBounds>()> displayBounds;
    // Seconds since the pointer last moved; none when unknown.
    std::function<std::optional<double>()> secondsSinceMotion = [] { return std::optional<double>(); };
    // The next number of the session's shared cursor sequence.
    std::function<uint32_t()> nextSequence;
    // Sends one (sealed) datagram on the lane; null: nothing is sent.
    std::function<void(ByteView)> send;
    // Wall clock, seconds since 1970.
    std::function<double()> wallClock;
    // The motion flag file asks for positions from the tap ("hidcursor").
    std::function<bool()> tapPositions = [] { return false; };
};

struct CursorLaneRun {
    int pixelWidth = 0;
    int pixelHeight = 0;
    int version = 1;
    int hz = 240;
    bool idleEnabled = false;
    std::shared_ptr<SecureSessionTransport> transport;  // null: datagrams in the clear
};

class CursorLaneSampler : public std::enable_shared_from_this<CursorLaneSampler> {
public:
    static constexpr int idleHz = 20;
    static constexpr int idleTicks = 60;
    static constexpr uint64_t idleLeewayNanoseconds = 5'000'000;

    // `makeTap` gives the move tap of each start (null: none).
    CursorLaneSampler(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<CursorSamplerClock> clock,
                      CursorLaneSamplerPorts ports,
                      std::function<std::shared_ptr<CursorMoveTap>(bool idleEnabled, std::function<void()> onMove)>
                          makeTap = nullptr);
    ~CursorLaneSampler();
    CursorLaneSampler(const CursorLaneSampler&) = delete;
    CursorLaneSampler& operator=(const CursorLaneSampler&) = delete;

    void start(CursorLaneRun run);
    void stop();

    // None while no move tap runs; else whether the last pointer event was
    // this computer's own (not injected by this app).
    std::optional<bool> lastMoveWasLocal() const;
    uint16_t generation() const { return generation_; }
    bool running() const;
    // Observes every datagram built (plaintext), for tests and the benchmark.
    void setOnDatagram(std::function<void(ByteView)> observer);

private:
    void tick();
    void wakeFromIdle();
    void restIfStill(const CursorLaneRun& run, const std::function<void()>& handler);

    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<CursorSamplerClock> clock_;
    const CursorLaneSamplerPorts ports_;
    const std::function<std::shared_ptr<CursorMoveTap>(bool, std::function<void()>)> makeTap_;
    const uint16_t generation_;

    mutable std::mutex mutex_;
    bool running_ = false;                           // guarded by mutex_
    CursorLaneRun run_;                              // guarded by mutex_
    std::function<void()> tickHandler_;              // guarded by mutex_
    std::shared_ptr<CursorMoveTap> moveTap_;         // guarded by mutex_
    std::function<void(ByteView)> onDatagram_;       // guarded by mutex_

    // Queue only.
    int64_t lastX_ = -1;
    int64_t lastY_ = -1;
    uint8_t lastButtons_ = 0;
    double flagReadAt_ = 0;
    int unchanged_ = 0;
    bool idle_ = false;
};

}  // namespace tarnwick
