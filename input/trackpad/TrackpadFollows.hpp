#pragma once
// Trackpad follows for one session: while this computer's picture is live on
// the receiver, the receiver's Bluetooth trackpad or mouse is asked over and
// connected here, and given back when the picture stops, the computer sleeps
// or the cable link drops. The receiver agrees on each step through
// `pointerHome` requests and `pointerHomeStatus` answers. Lives on the main
// queue only: every entry point, scheduled step and Bluetooth completion runs
// there; scheduled steps and completions hold the controller weakly and
// check the pending move's id before acting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/trackpad/TrackpadBluetooth.hpp"
#include "input/trackpad/TrackpadFollowState.hpp"
#include "input/trackpad/TrackpadFollowsLab.hpp"
#include "input/trackpad/TrackpadFollowsWire.hpp"
#include "platform/Bytes.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;
class TrackpadFollows;

struct TrackpadFollowsHooks {
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<TrackpadBluetooth> bluetooth;
    std::function<double()> now;
    std::function<std::chrono::system_clock::time_point()> date = [] { return std::chrono::system_clock::now(); };
    // Runs the block once after `seconds` on the main queue.
    std::function<void(double seconds, std::function<void()> block)> schedule;
    std::function<bool()> pictureIsLive = [] { return false; };
    std::function<bool()> ridesCable = [] { return false; };
    std::function<std::optional<PointerHomeNudge::Device>()> pointerFromIMac = [] {
        return std::optional<PointerHomeNudge::Device>();
    };
    // Installs the sleep, wake, quit and link watches; the controller keeps them.
    std::function<std::vector<std::shared_ptr<void>>(TrackpadFollows&)> watchSystem =
        [](TrackpadFollows&) { return std::vector<std::shared_ptr<void>>(); };
    // Takes a delay lock on sleep and power-off (logind's "delay" inhibitor);
    // dropping the result lets them go on. Null: no lock to be had.
    std::function<std::shared_ptr<void>()> holdSleep = [] { return std::shared_ptr<void>(); };
    std::optional<TrackpadFollowsLab::Files> lab;
    std::function<void(const std::string& line)> log = [](const std::string&) {};
};

class TrackpadFollows : public std::enable_shared_from_this<TrackpadFollows> {
public:
    using Method = TrackpadFollowsWire::Method;
    using Device = TrackpadFollowsWire::Device;
    using Send = std::function<void(const Bytes& packet)>;
    enum class Op { release, takeBack, list };
    struct Outcome {
        bool ok = true;
        std::string reason;
    };
    struct Move {
        int64_t id = 0;
        TrackpadFollowsLab::Direction direction = TrackpadFollowsLab::Direction::toMac;
        Method method = Method::a;
        Device device;
        double startedAt = 0;
        bool fallsBack = false, isFallback = false, lab = false;
        std::function<void(const Outcome&)> completion;
        int64_t seq = 0;
        bool waitingForIMac = false;
    };

    struct LabRun {
        Device device;
        bool startsOnMac = false;
        std::vector<TrackpadFollowsLab::Direction> plan;
        size_t next = 0;
        bool corrected = false;
    };

    static std::shared_ptr<TrackpadFollows> make(TrackpadFollowsHooks hooks);
    TrackpadFollows(const TrackpadFollows&) = delete;
    TrackpadFollows& operator=(const TrackpadFollows&) = delete;

    Published<TrackpadFollowState> state{TrackpadFollowState::notPaired};
    Published<bool> canMove{true};
    Published<PointerHomeNudge::Device> deviceKind{PointerHomeNudge::Device::trackpad};
    TrackpadFollowFacts facts() const { return {state.get(), canMove.get(), deviceKind.get()}; }

    // ---- entry points (main queue)
    void attach(std::optional<int64_t> pointerHome, Send send);
    void pictureWentLive();
    void pictureStopped();
    void handleStatus(const Bytes& payload);
    void retryMove();
    void willSleep();
    // The computer woke: a hand-over given back for sleep starts again 3 s later.
    void didWake();
    void linkChanged(bool up);
    void giveBack(const std::string& reason, bool tellIMac, bool now);

    // ---- operations of the hand-over
    std::optional<Device> currentDevice() const;
    bool isPairedOnMac(const Device& device) const;
    void refreshAccess(std::function<void()> then);
    std::optional<int64_t> sendRequest(Op op, const std::optional<Device>& device, Method method);
    std::optional<int64_t> sendMoveRequest(Op op, const std::optional<Device>& device, Method method);
    void publishFacts();
    // Whether the delay lock on sleep and power-off is held now.
    bool holdsSleepLock() const { return sleepLock_ && *sleepLock_; }
    void startMoveToMac(bool retry);
    bool movePending() const { return move_.has_value(); }
    bool releasedForSleep() const { return releasedForSleep_; }
    bool nightTestRuns() const { return labRun_.has_value(); }
    // One results row: UTC stamp, direction, method, milliseconds, outcome.
    static std::string resultRow(std::chrono::system_clock::time_point date, TrackpadFollowsLab::Direction direction,
                                 Method method, int64_t elapsedMs, const std::optional<std::string>& failure);

private:
    // Seconds a move of the device may take, also in the night test.
    static constexpr double kMoveLimit = 10.0;

    explicit TrackpadFollows(TrackpadFollowsHooks hooks);
    bool readSwitch();
    bool basicGuard() const;
    bool liveGuard() const { return basicGuard() && pictureLive_; }
    void watchOnce();
    void tick();
    // Holds the sleep lock while a device is held or moving, lets it go otherwise.
    void keepSleepLock();
    // Lets the sleep lock go once the device's drop has had its time.
    void releaseSleepLockAfterDrop();
    void checkHeldWentBack();
    void handleMoveStatus(const TrackpadFollowsWire::Status& status);
    void openOnMac(int64_t moveID);
    void pairFinished(bool ok, int64_t moveID, const Device& device);
    void openFinished(bool ok, int64_t moveID, const Device& device);
    void moveTimedOut(int64_t moveID);
    void finishMove(const Move& move, const std::optional<std::string>& failure);
    void failHandOver(const Move& move, const std::string& failure);
    void startFallback(const Move& move);
    void lateArrival(const Device& device, const std::string& what);
    void markReleasedOnMac(const Device& device, bool removed);
    std::optional<int64_t> sendFramed(Op op, const std::optional<Device>& device, Method method, bool forMove);
    bool pendingWith(int64_t moveID) const { return move_ && move_->id == moveID; }
    void after(double seconds, std::function<void(TrackpadFollows&)> step);
    void beginMove(Move next);
    // ---- the night test
    void checkNightTestTrigger();
    void startNightTest(int count);
    void nightTestNext();
    void runLeg(TrackpadFollowsLab::Direction direction, const Device& device);
    void takeBackAfterRelease(int64_t moveID, const Device& device, Method method);
    void recordNightTestRow(const Move& move, const std::optional<std::string>& failure);
    void writeLabRow(TrackpadFollowsLab::Direction direction, Method method, const std::string& failure);
    void endNightTest(const std::optional<std::string>& reason);

    TrackpadFollowsHooks hooks_;
    bool switchOn_ = false;
    Send send_;
    std::optional<int64_t> pointerHome_;
    bool pictureLive_ = false;
    bool ridesCable_ = true;
    std::vector<Device> imacDevices_;
    bool listKnown_ = false;
    std::map<std::string, bool> macDevices_;
    bool macKnown_ = false;
    BluetoothAccess access_ = BluetoothAccess::notDetermined;
    std::optional<Device> held_;
    Method heldBy_ = Method::a;
    bool failed_ = false;
    std::optional<Move> move_;
    int64_t generation_ = 0;
    int64_t seq_ = 0;
    bool releasedForLink_ = false;
    bool releasedForSleep_ = false;
    std::optional<std::vector<std::shared_ptr<void>>> watching_;
    bool ticking_ = false;
    // Engaged from the first try to take the lock until it is let go (null
    // inside: logind refused it).
    std::optional<std::shared_ptr<void>> sleepLock_;
    std::optional<LabRun> labRun_;
};

}  // namespace tarnwick
