#pragma once
// What the home window asks of the service beyond its readings: the cable
// actions, the set-up check's refresh, the desktop's settings panels, the
// link refresh and stop-all of the This Mac page, forgetting an iMac and
// adding one. The composition fills them; each may be empty (does nothing).
// Main queue only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "links/LocalLinkInterface.hpp"
#include "platform/Published.hpp"
#include "ui/home/HomeCableAction.hpp"
#include "ui/home/HomeNavigation.hpp"

namespace tarnwick {

struct HomeAddedSession {
    HomeSessionId id = 0;
    std::string pairingKey;  // the iMac key the setup guide opens for
};

struct HomeServiceActions {
    // Connect again, or open the detected VPN's app (else the network settings).
    std::function<void(HomeSessionId, HomeCableAction)> sessionAction;
    // Stops the session at the person's request (the connect key).
    std::function<void(HomeSessionId)> stop;
    // Auto-connect and the service look at the links again.
    std::function<void()> refreshForSetupCheck;
    std::function<void(HomeSettingsPanel)> openSettings;
    // The desktop's display settings; `done` hears on the main queue whether some opened.
    std::function<void(std::function<void(bool opened)> done)> openDisplaySettings;
    // The desktop's network settings, the same way.
    std::function<void(std::function<void(bool opened)> done)> openNetworkSettings;
    std::function<void()> refreshLinks;
    std::function<void()> stopAll;
    // Some session is connected or streaming.
    std::function<bool()> anyActive;
    std::function<std::vector<LocalLinkInterface>()> interfaces;
    // Calls back when the interfaces change.
    std::function<Subscription(std::function<void()>)> watchInterfaces;
    // Calls back when auto-connect's published state changes (waiting for the
    // person, the cable-wake state, the iMac's busy and replug answers).
    std::function<Subscription(std::function<void()>)> watchAutoConnect;
    // Stops the session and removes its pairing and saved entries.
    std::function<void(HomeSessionId)> forget;
    // The same, telling `done` whether the pairing items went.
    std::function<void(HomeSessionId, std::function<void(bool pairingRemoved)> done)> forgetPairing;
    // The status page's connect: the matching receiver is chosen, then the session connects.
    std::function<void(HomeSessionId)> connectFromStatus;
    // Auto-connect on the cable (the service's preference).
    std::function<bool()> autoConnectOnCable;
    std::function<void(bool)> setAutoConnectOnCable;
    // The pairing line's actions: the pairing-code window for the block, and
    // trying again (auto-connect acts at once, the block and the fault count clear).
    std::function<void(HomeSessionId)> openPairing;
    std::function<void(HomeSessionId)> tryPairingAgain;
    // Adds a network session: the last of the list afterwards.
    std::function<std::optional<HomeAddedSession>()> addSession;
    std::function<void(const std::string& pairingKey)> openGuide;
    // Asks the iMac to open its privacy pane for the permission it lacks, when it still lacks one and can.
    std::function<void(HomeSessionId)> openIMacPermission;
};

}  // namespace tarnwick
