#pragma once
// What each body card of the menu panel says and what its one button does:
// plain values from the body, the panel's texts and the moment the panel
// reads as now, so the view only lays them out. Every placeholder of a card
// is filled in one pass, so an iMac's name that holds one stays as it is.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/KitLayout.hpp"
#include "ui/panel/PanelBody.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"

namespace tarnwick {

struct PanelCard {
    // What the card's button does.
    enum class Action { none, addIMac, openPermission, setExtend, connect, runSetupCheck, disconnect };
    std::string title, detail;
    std::optional<std::string> more;
    bool showsTile = true;
    std::optional<TarnGlyph> glyph;
    std::string button;
    Action action = Action::none;
    bool buttonEnabled = true;
    // Return presses the button.
    bool defaultButton = false;
    std::optional<TarnPermission> permission;
    bool operator==(const PanelCard&) const = default;
};

struct PanelCardFacts {
    std::vector<PanelSession> sessions;
    std::optional<PanelPermissionIssue> permissionIssue;
    // The panel's now in wall-clock seconds, moved on by the problem card's ticker.
    double now = 0;
    // A wall-clock date as the locale's short time.
    std::function<std::string(double)> shortTime = [](double) { return std::string(); };
};

// The card for a body; none for the session section (connecting, live, ready).
std::optional<PanelCard> panelCard(const PanelBody& body, const PanelCopy& copy, const PanelCardFacts& facts);

// The status line under a session's name in its row.
std::string panelRowStatusLine(const PanelSession& session, PanelRowPhase phase, const PanelCopy& copy);

// How often the problem card moves the panel's now, in seconds.
inline constexpr double kPanelProblemTickSeconds = 15;
// How long a picture must have been stopped for the card to give its time.
inline constexpr double kPanelProblemTimeAfterSeconds = 60;

}  // namespace tarnwick
