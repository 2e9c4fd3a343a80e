#pragma once
// What the home window says of one session: its name, its summary for the
// sidebar and headings, its status line with the connecting steps, and its
// cable's label.

#include <optional>
#include <string>
#include <vector>

#include "discovery/LastConnected.hpp"
#include "pairing/PairingPolicy.hpp"
#include "protocol/TarnPermission.hpp"
#include "ui/home/HomeNavigation.hpp"
#include "ui/home/HomeStatusLines.hpp"

namespace tarnwick {

struct HomeSessionLine {
    HomeSessionId id = 0;
    std::string name;
    HomeSummary summary;
    std::string statusLine;
    std::vector<HomeStep> steps;  // only while connecting
    std::string cableLabel;
    // What the toolbar heading reads besides.
    PanelPhase phase = PanelPhase::idle;
    bool readyOnCable = false;
    bool updating = false;            // its iMac app is being updated
    bool lidClosedIMacOnly = false;   // the lid is shut and the session runs iMac only
    bool thunderboltNotHolding = false;
    TarnHomeCable cable = TarnHomeCable::thunderbolt2;
    // What the sidebar and the pages read besides.
    bool liveOrProblem = false;  // its group stands open by itself
    std::optional<CableGuide::Issue> issue;
    HomeHeaderButton button = HomeHeaderButton::none;
    std::string buttonTitle;
    std::string explanation;  // the problem's explanation, when no cable issue explains it
    // What the connect key reads besides.
    bool busy = false;            // streaming, connected or connecting by its status
    bool hasReceiver = false;
    bool waitingForUser = false;  // auto-connect waits for the person
    // What the iMac's status page reads besides.
    std::optional<PairingBlock> pairingBlock;     // only under the mandatory pairing policy
    std::optional<LastConnected> lastConnected;   // the stored record of this iMac
    std::string lastConnectedText;                // its summary line, when there is one
    bool autoConnectWatchesAnother = false;       // auto-connect watches a session, not this one
    // What the iMac's pages read besides: the permission its app still lacks there.
    std::optional<TarnPermission> iMacPermissionMissing;
    bool operator==(const HomeSessionLine&) const = default;
};

}  // namespace tarnwick
