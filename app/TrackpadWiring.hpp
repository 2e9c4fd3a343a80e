#pragma once
// Trackpad follows in the app: each session gets its own controller (made
// with the session, dropped with it) over BlueZ, fed by the session's
// receiver profile, picture, teardown and `pointerHomeStatus` packets, and
// watching logind's sleep, power-off and wake, the cable link and the app's quit. The facts of every
// session are kept here by session id for the pointer-home views. Main
// queue only.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "input/trackpad/TrackpadFollowState.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class AutoConnectWiring;
class DispatchQueue;
class DisplaySenderSession;
class TrackpadBluetooth;
class TrackpadFollows;
struct DisplaySenderSessionHost;

class TrackpadWiring : public std::enable_shared_from_this<TrackpadWiring> {
public:
    struct Parts {
        // A Bluetooth layer for one new controller.
        std::function<std::shared_ptr<TrackpadBluetooth>()> bluetooth;
        // Sleep (and power-off) and wake of the machine (logind); null: not watched.
        std::function<std::shared_ptr<void>(std::function<void()> willSleep, std::function<void()> didWake)> watchPower =
            [](std::function<void()>, std::function<void()>) { return std::shared_ptr<void>(); };
        // The cable state's bridge and USB addresses, in that order.
        std::function<std::vector<std::string>()> cableAddresses = [] { return std::vector<std::string>(); };
        // Whether the cable link to the iMac is up now (auto-connect's cable
        // state); none: not watched.
        std::function<std::optional<bool>()> cableLinkUp = [] { return std::optional<bool>(); };
        // A delay lock on sleep and power-off, held while a device is here;
        // dropping the result lets it go. Null: none.
        std::function<std::shared_ptr<void>()> holdSleep;
        bool nightTest = true;
        // Installs the app-quit watch; dropping the result ends it.
        std::function<std::shared_ptr<void>(std::function<void()> quitting)> watchQuit =
            [](std::function<void()>) { return std::shared_ptr<void>(); };
        // The pointer-home nudge's scan, notice and withdrawal (its clock
        // and timer come from the main queue).
        PointerHomeNudgeController::Ports nudge;
        // This computer's trackpad preferences (by the macOS-style domain and
        // key the choices are named by); none reads every choice as absent.
        std::function<std::optional<int64_t>(std::string_view domain, std::string_view key)> preferences;
        static Parts onLinux(std::shared_ptr<DispatchQueue> mainQueue, std::shared_ptr<AutoConnectWiring> autoConnect);
        // Under a test harness: nothing touches Bluetooth and no night test runs.
        static Parts inert();
    };

    static std::shared_ptr<TrackpadWiring> install(DisplaySenderSessionHost& host, Parts parts);

    // The follow facts of each session whose controller runs with the switch on.
    Published<std::map<std::string, TrackpadFollowFacts>> follows;
    // The app's one pointer-home nudge, fed by every session.
    std::shared_ptr<PointerHomeNudgeController> nudge;
    // The controller of a session, none when it has none.
    std::shared_ptr<TrackpadFollows> controllerFor(const std::string& sessionID) const;
    // The user asks for the hand-over of that session again.
    void retryMove(const std::string& sessionID);
    // The pointer-home controller's record of the device kind driving a session.
    std::optional<PointerHomeNudge::Device> pointerFromIMac(const std::string& sessionID) const;

    void setFacts(const std::string& sessionID, std::optional<TrackpadFollowFacts> facts);
    void remember(const std::string& sessionID, const std::shared_ptr<TrackpadFollows>& controller);
    const Parts& parts() const { return parts_; }

private:
    explicit TrackpadWiring(Parts parts) : parts_(std::move(parts)) {}
    Parts parts_;
    std::map<std::string, std::weak_ptr<TrackpadFollows>> controllers_;
};

// Whether a session rides the cable: a Thunderbolt-bridge or USB-cable link,
// or a network link whose local address is one of the cable's.
bool sessionRidesCable(const DisplaySenderSession& session, const std::vector<std::string>& cableAddresses);

// The kernel's list of input devices, or the file a test names in its place
// ("TK_INPUT_DEVICES", an absolute path).
std::filesystem::path inputDevicesFile();

}  // namespace tarnwick
