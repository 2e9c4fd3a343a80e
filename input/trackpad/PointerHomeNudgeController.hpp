#pragma once
// Notices when the receiver's own mouse or trackpad drives this computer
// (a session whose input role is receiverMaster forwards its pointer events)
// while this computer has no Bluetooth pointer of its own, decides which
// device it is and how it would join this computer (cable or Bluetooth),
// publishes that per session, and posts one notice per device kind per run.
// Sessions that trackpad follows can move are left to it. Main queue only;
// the Bluetooth-pointer scan runs off the main queue, one at a time.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "input/trackpad/TrackpadFollowState.hpp"
#include "platform/Published.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

struct PointerHomeEvidence {
    std::optional<double> lastPointerEvent;
    PointerHomeNudge::Device device = PointerHomeNudge::Device::mouse;
    PointerHomeNudge::ConnectionMethod connectionMethod = PointerHomeNudge::ConnectionMethod::cable;
    bool operator==(const PointerHomeEvidence&) const = default;
};

class PointerHomeNudgeController : public std::enable_shared_from_this<PointerHomeNudgeController> {
public:
    using Device = PointerHomeNudge::Device;
    using Method = PointerHomeNudge::ConnectionMethod;
    struct Ports {
        std::function<double()> now = [] { return 0.0; };
        // Runs the block once after `seconds` on the main queue.
        std::function<void(double seconds, std::function<void()> block)> schedule = [](double, std::function<void()>) {};
        // Scans for a Bluetooth pointer off the main queue and answers on it; null: no scan.
        std::function<void(std::function<void(bool found)> done)> readBluetoothPointer;
        std::function<void(Device device, bool pairs)> notify = [](Device, bool) {};
        std::function<void()> clearNotification = [] {};
    };
    static constexpr double kWindow = 30.0;
    static constexpr double kRereadAfter = 2.0;
    static constexpr double kPollInterval = 1.0;

    static std::shared_ptr<PointerHomeNudgeController> make(Ports ports);

    Published<std::map<std::string, Device>> devices;
    Published<bool> showingHelp{false};
    Published<Method> helpMethod{Method::cable};
    Published<bool> helpPairs{false};
    Published<std::map<std::string, TrackpadFollowFacts>> follows;
    std::function<void()> requestBluetoothAccess = [] {};
    std::function<void(const std::string& sessionID)> retryTrackpadMove = [](const std::string&) {};

    void observe(const MonitorInputEvent& event, const std::string& sessionID, InputControlRole role);
    void roleChanged(InputControlRole role, const std::string& sessionID);
    void setFollowFacts(std::optional<TrackpadFollowFacts> facts, const std::string& sessionID);
    void openHelp(const std::optional<std::string>& sessionID);
    std::optional<TrackpadFollowFacts> followFacts(const std::optional<std::string>& sessionID) const;
    Method methodSeen(const std::optional<std::string>& sessionID) const;
    bool isIMacPointerActive(const std::string& sessionID) const;
    std::optional<bool> hasLocalBluetoothPointer() const { return hasLocalBluetoothPointer_; }
    // The session the last notice was posted for.
    const std::optional<std::string>& notificationSessionID() const { return notificationSessionID_; }
    // The localisation key of a help step.
    static std::string stepKey(int step, Method method);
    // The evidence rule: whether the event counts, updating `entry` when it does.
    static bool noteEvent(const MonitorInputEvent& event, InputControlRole role, double now, PointerHomeEvidence& entry);

private:
    explicit PointerHomeNudgeController(Ports ports);
    bool recent(const PointerHomeEvidence& e, double now) const;
    void refreshRegistry();
    void recompute();
    void pollLater();

    Ports ports_;
    std::optional<std::string> notificationSessionID_;
    Method notificationHelpMethod_ = Method::cable;
    std::map<std::string, PointerHomeEvidence> evidence_;
    std::map<std::string, InputControlRole> roles_;
    std::set<Device> notified_;
    std::optional<bool> hasLocalBluetoothPointer_;
    bool reading_ = false;
    std::optional<double> lastRegistryRead_;
    bool polling_ = false;
};

}  // namespace tarnwick
