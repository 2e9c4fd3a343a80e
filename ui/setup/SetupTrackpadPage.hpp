#pragma once
// The trackpad page's motion: which moment its parts move in when the state
// it shows changes (the device arriving, the person keeping it with the iMac
// or taking it back, the page following the done page), the clock of that
// moment, the carry from a motion cut short, and the window height held until
// the old contents left. The page's widget draws `poses()` on every frame.
// Main queue only; the scheduled steps do nothing once a newer change came.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/setup/SetupTrackpadState.hpp"

namespace tarnwick {

// What the trackpad live page reads of the world for the walk's session, and
// the two ways it reaches beyond the walk. Every member may be absent: no
// session, nothing attached, nothing to open.
struct SetupTrackpadLiveSources {
    // The device the iMac's pointer drives the session with (none: no offer
    // to make), and the way it would join this computer.
    std::function<std::optional<PointerHomeNudge::Device>()> device;
    std::function<PointerHomeNudge::ConnectionMethod()> helpMethod;
    // Trackpad follows for the session (absent: not paired, cannot move, a trackpad).
    std::function<TrackpadFollowFacts()> facts;
    // "command", "control" or anything else (absent: "option").
    std::function<std::string()> swipeKey;
    // Reads this computer's Bluetooth pointing device off the main queue and
    // answers on it: whether one is attached, and its product name.
    std::function<void(std::function<void(bool attached, std::optional<std::string> name)> answer)> readPointer;
    // The iMac's pointer drives the session now.
    std::function<bool()> remoteDriving;
    // The person turned trackpad follows on.
    std::function<bool()> trackpadFollowsOn;
    // Bluetooth use is refused to this app (restricted or denied).
    std::function<bool()> bluetoothRefused;
    std::function<void()> requestBluetoothAccess;
    std::function<void()> openBluetoothSettings;
};

class SetupTrackpadPageMotion : public std::enable_shared_from_this<SetupTrackpadPageMotion> {
public:
    struct Ports {
        // A monotonic clock in seconds.
        std::function<double()> now;
        // Runs the block on the main queue after `seconds` (0: the next turn).
        std::function<void(double seconds, std::function<void()> block)> after;
        std::function<TWKitMotionMode()> mode;
        // Lets the walk window take the height it was told to wait with.
        std::function<void()> releaseHeight;
        // The page has something new to draw (a moment began, swapped or ended).
        std::function<void()> changed;
    };

    static std::shared_ptr<SetupTrackpadPageMotion> make(SetupTrackpadState state, Ports ports);

    // The page came on screen; following the done page, it plays its entry.
    void appear(bool entersFromDone);
    // The state to show changed.
    void setState(const SetupTrackpadState& state);

    // The poses at this instant.
    SetupTrackpadPoses poses() const;
    double milliseconds() const;
    bool moving() const { return moment_.has_value(); }
    const SetupTrackpadState& shown() const { return shown_; }
    const std::optional<SetupTrackpadState>& previous() const { return previous_; }
    const std::optional<SetupTrackpadMoment>& moment() const { return moment_; }
    bool switched() const { return switched_; }
    uint64_t generation() const { return generation_; }
    const std::optional<SetupTrackpadCarry>& carry() const { return carry_; }

private:
    SetupTrackpadPageMotion(SetupTrackpadState state, Ports ports);
    void show(SetupTrackpadMoment moment, std::optional<SetupTrackpadState> from, const SetupTrackpadState& to);
    void jump(const SetupTrackpadState& to);
    void release();
    void changed();
    TWKitMotionMode mode() const;
    // Runs `step` after `seconds` while no newer change came.
    void later(double seconds, std::function<void(SetupTrackpadPageMotion&)> step);

    Ports ports_;
    SetupTrackpadState shown_;
    std::optional<SetupTrackpadState> previous_;
    std::optional<SetupTrackpadMoment> moment_;
    bool switched_ = true;
    uint64_t generation_ = 0;
    std::optional<SetupTrackpadCarry> carry_;
    std::optional<double> startedAt_;
    double end_ = 0;
};

}  // namespace tarnwick
