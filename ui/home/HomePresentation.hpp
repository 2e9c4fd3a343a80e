#pragma once
// The flat per-session record a caller may hand the home pages in place of a
// live session (fixture screenshots use it; the running home window passes
// none). A page reads each fact from it where it carries the fact, and from
// the session otherwise; choices are written to the service or the session,
// never here.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "autoconfig/ConfigurationCheck.hpp"
#include "discovery/LastConnected.hpp"
#include "drive/DrivePageState.hpp"
#include "drive/IMacDrive.hpp"
#include "protocol/SharedChoices.hpp"
#include "ui/home/CameraPageState.hpp"
#include "input/trackpad/TrackpadFollowState.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/panel/PanelPhase.hpp"
#include "ui/settings/DisplaySettingsSnapshot.hpp"

namespace tarnwick {

struct HomeMouseState {
    bool speedSupported = false;
    bool instantSupported = false;
    double gain = 1;
    bool instant = false;
    bool paused = false;
    bool operator==(const HomeMouseState&) const = default;
};

struct HomePresentation {
    struct PanelPixels {
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const PanelPixels&) const = default;
    };

    std::string name;
    PanelRowPhase phase = PanelRowPhase::ready;
    std::string state;
    TarnHomeCable cable = TarnHomeCable::thunderbolt3;
    std::optional<DisplayMode> displayMode;
    std::optional<DisplaySettingsSnapshot> displaySettings;
    std::optional<bool> followsBrightness;
    bool checksPassed = false;
    std::optional<CameraPageState> camera;
    std::optional<DrivePageState> drive;
    std::vector<IMacDrive::Mounted> driveMounted;
    DrivePageDisks driveDisks;
    std::optional<CableGuide::Issue> cableIssue;
    std::optional<bool> paired;
    std::optional<bool> encrypted;
    std::optional<double> connectedSeconds;
    std::optional<std::string> model;
    std::optional<PanelPixels> panelPixels;
    std::optional<int64_t> hertz;
    std::optional<LastConnected> lastConnected;
    bool onTheCable = false;
    bool thunderboltNotHolding = false;
    std::optional<std::vector<ConfigurationCheck>> inputChecks;
    std::optional<PointerHomeNudge::Device> nudge;
    std::optional<HomeMouseState> mouse;
    std::optional<TrackpadFollowFacts> trackpadFollow;
    std::optional<bool> nightShiftFollows;
    std::optional<bool> showsNightShiftWarmth;
};

}  // namespace tarnwick
