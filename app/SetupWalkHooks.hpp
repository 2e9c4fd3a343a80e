#pragma once
// The setup walk's hooks over one sender session: its pairing policy, link,
// code and enrolment, the code's answers (confirm, cancel, a new code), the
// picture and the companion colour app. `current` names the session each
// call reads; without one every hook answers as for a gone service.
// `announce` tells the session's observers that it changed (a confirmed code).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/SetupTrackpadPage.hpp"

namespace tarnwick {

class DisplaySenderSession;
class DispatchQueue;
class DisplaySenderService;
struct ServiceSeams;
class TrackpadWiring;
class PointerHomeNudgeController;
class TrackpadBluetooth;
class UserDefaults;
class HomeSettingsLinks;

SetupAssistantHooks setupWalkSessionHooks(std::function<std::shared_ptr<DisplaySenderSession>()> current,
                                          std::function<void()> announce = {});

// The hooks as the walk may call them: on the main queue only. A call from
// another thread is a misuse: it is logged as a fault (a debug build stops
// there) and refused, the hook answering as for a gone service.
SetupAssistantHooks onMainQueueOnly(SetupAssistantHooks hooks, const std::shared_ptr<DispatchQueue>& main);

// The session a walk made for the iMac `key` acts on: that iMac's own while it
// lives, and none once it is forgotten: another iMac's state is never this
// walk's. A walk without a key takes the service's first.
std::function<std::shared_ptr<DisplaySenderSession>()> walkSessionOf(const std::weak_ptr<DisplaySenderService>& service,
                                                                      const std::optional<std::string>& key);

// What the walk's trackpad page reads for the current session: the nudge
// controller's device, method and trackpad-follow facts, the iMac's pointer
// driving, the session's swipe key, this computer's Bluetooth pointer and
// Bluetooth access (both read on `scan` in one pass, answered on `main`), the
// trackpad-follows switch; and where its Bluetooth settings button leads (the
// desktop's Bluetooth panel; none: nowhere).
struct SetupWalkTrackpadParts {
    std::shared_ptr<PointerHomeNudgeController> nudge;
    std::shared_ptr<UserDefaults> defaults;
    std::function<std::shared_ptr<TrackpadBluetooth>()> bluetooth;
    std::shared_ptr<DispatchQueue> scan;
    std::shared_ptr<DispatchQueue> main;
    std::shared_ptr<HomeSettingsLinks> settingsLinks;
};
SetupTrackpadLiveSources setupWalkTrackpadSources(std::function<std::shared_ptr<DisplaySenderSession>()> current,
                                                  SetupWalkTrackpadParts parts);

// Fills `seams.setupTrackpadSources` for the walk's session; every look holds
// the service weakly.
void wireSetupTrackpadSources(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                              const std::shared_ptr<TrackpadWiring>& trackpad);

}  // namespace tarnwick
