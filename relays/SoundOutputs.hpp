#pragma once
// The machine's sound outputs as the sound relay needs them: which output is
// the default, switching it, and one output's volume and mute. An output is
// named by its unique identifier (on Linux the sound server's sink name).
//
// Calls are synchronous and may wait for the sound service for a few seconds,
// so the app makes them on its sound queue, never on the main queue (see
// app/SoundWiring); each answers nothing (or false) when the sound service
// cannot be reached or refuses, and never throws. An implementation holds no state of the caller's.
// makePulseSoundOutputs gives the Linux backend; MemorySoundOutputs is the
// stand-in for tests and test hosts.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/AudioOutputDevice.hpp"

namespace tarnwick {

// The audio driver's output the person sees as the iMac's speakers.
inline constexpr const char* kIMacOutputUID = "TarnwickAudio_iMac";

// Tells, as the sound service reports it, that an output's volume or mute
// may have changed or that the default output changed. The calls come on the
// watch's own thread and must not wait; the listener reads the new state
// itself. Listening ends when the watch is destroyed, or when the service goes
// away: `serverLost` then tells so once, and a new watch is needed to hear
// the service that comes back.
class SoundOutputWatch {
public:
    struct Events {
        std::function<void()> outputChanged = [] {};
        std::function<void()> defaultChanged = [] {};
        std::function<void()> serverLost = [] {};
    };
    virtual ~SoundOutputWatch() = default;
};

class SoundOutputs {
public:
    virtual ~SoundOutputs() = default;

    // The default output's identifier; nothing when it cannot be read or there is none.
    virtual std::optional<std::string> defaultOutput() = 0;
    // Makes `uid` the default output for sound and for alert sounds; false when refused.
    virtual bool setDefaultOutput(const std::string& uid) = 0;
    virtual bool hasOutput(const std::string& uid) = 0;
    // The name the person sees for the output; nothing when it has none or is missing.
    virtual std::optional<std::string> outputName(const std::string& uid) = 0;
    // The volume scalar, 0...1 (the server's normal volume is 1).
    virtual std::optional<double> volume(const std::string& uid) = 0;
    virtual bool setVolume(const std::string& uid, double scalar) = 0;
    virtual std::optional<bool> muted(const std::string& uid) = 0;
    virtual bool setMuted(const std::string& uid, bool muted) = 0;
    // The output as the audio statistics name it; nothing when it is missing.
    virtual std::optional<AudioOutputDevice> outputDevice(const std::string& uid) = 0;
    // Starts listening to the service's changes; none when it cannot.
    virtual std::unique_ptr<SoundOutputWatch> watch(SoundOutputWatch::Events events) = 0;
};

// The Linux backend over libpulse (PulseAudio, or PipeWire's PulseAudio
// server). `server` is a server address as libpulse takes it ("unix:/path");
// empty for the default server. One threaded main loop and one connection,
// made again on the next call when the service went away. Thread-safe.
std::shared_ptr<SoundOutputs> makePulseSoundOutputs(std::string server = "");

// Outputs kept in memory. Thread-safe.
class MemorySoundOutputs final : public SoundOutputs {
public:
    struct Output {
        double volume = 1.0;
        bool muted = false;
    };
    void addOutput(const std::string& uid);
    void addOutput(const std::string& uid, Output output);
    void removeOutput(const std::string& uid);
    // The name the output shows (empty: none).
    void setOutputName(const std::string& uid, std::string name);

    std::optional<std::string> defaultOutput() override;
    bool setDefaultOutput(const std::string& uid) override;
    bool hasOutput(const std::string& uid) override;
    std::optional<std::string> outputName(const std::string& uid) override;
    std::optional<double> volume(const std::string& uid) override;
    bool setVolume(const std::string& uid, double scalar) override;
    std::optional<bool> muted(const std::string& uid) override;
    bool setMuted(const std::string& uid, bool muted) override;
    std::optional<AudioOutputDevice> outputDevice(const std::string& uid) override;
    // Hears every change made through this object (on the caller's thread).
    std::unique_ptr<SoundOutputWatch> watch(SoundOutputWatch::Events events) override;

    int defaultChanges() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Output> outputs_;       // guarded by mutex_
    std::map<std::string, std::string> names_;    // guarded by mutex_
    std::optional<std::string> defaultOutput_;    // guarded by mutex_
    int defaultChanges_ = 0;                      // guarded by mutex_
    struct Listener;
    std::vector<std::weak_ptr<Listener>> listeners_;  // guarded by mutex_
    void tell(bool defaultChanged);
};

}  // namespace tarnwick
