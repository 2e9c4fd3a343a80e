#pragma once
// The menu-bar panel's value model: one PanelSession per session (plain
// values, compared field by field), the quick toggles and a missing
// permission. Nothing here owns anything.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autoconnect/CableMonitor.hpp"
#include "protocol/SharedChoices.hpp"
#include "protocol/TarnPermission.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/LinkReach.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/panel/PanelActions.hpp"
#include "ui/panel/PanelPhase.hpp"

namespace tarnwick {


struct PanelToggle {
    std::string id;  // "follow", "pink", "sound", "keyboard"
    std::string title;
    std::string symbol;
    bool isOn = false;
    bool operator==(const PanelToggle&) const = default;
};

// A permission missing on this computer, worded for the panel.
struct PanelPermissionIssue {
    std::string title, detail, fix;
    TarnPermission permission = TarnPermission::screenRecording;
    bool operator==(const PanelPermissionIssue&) const = default;
};

// One row of the panel.
struct PanelSession {
    PanelSessionID id;
    std::string name;
    std::string subtitle;
    PanelPhase phase = PanelPhase::idle;
    std::string detail;
    std::optional<int64_t> fps;
    std::optional<int64_t> cadencePercent;
    std::optional<double> glassMs;
    std::optional<double> frameVarianceMs;
    std::optional<double> inputLatencyMs;
    bool isInputRelayActive = false;
    std::optional<std::string> inputControlStatusLine;
    std::optional<IMacInputPermissionIssue> iMacInputPermissionIssue;
    double brightness = 0;
    double volume = 0;
    bool showsControls = false;
    std::vector<PanelToggle> toggles;
    LightMode brightnessMode = LightMode::manual;
    bool supportsAutoBrightness = false;
    LightMode colourMode = LightMode::manual;
    bool supportsNightShift = false;
    bool supportsNightShiftStrength = false;
    bool nightShift = false;
    double warmth = 0;
    bool supportsTrueTone = false;
    bool trueTone = false;
    bool supportsHalvane = false;
    bool canHalvane = false;
    bool halvane = false;
    bool halvaneInstalled = false;
    bool canCalibrateHalvane = false;
    int connectingStep = 0;
    bool waitingForKeyring = false;  // connecting waits for the person at the keyring's prompt
    std::optional<PanelArrangement> arrangement;
    bool lidClosed = false;
    bool warmPreview = false;
    bool edgeTintPreview = false;
    std::optional<double> firstPictureAt;
    std::optional<std::string> problemHeadline;
    std::optional<std::string> problemAdvice;
    std::optional<std::string> problemDetails;
    std::optional<double> problemSince;
    std::optional<CableGuide::Issue> cableIssue;
    // How far the latest attempt came, and whether it runs over the network
    // (no cable): what the problem card may say of it.
    LinkReach reach = LinkReach::unreached;
    bool overNetwork = false;
    bool isReconnecting = false;
    int64_t failedRetries = 0;
    std::optional<std::string> cameraInUseBy;
    bool driveInFinder = false;
    bool driveFilesOpen = false;
    uint8_t receiverCondition = 0;  // bit 0: the iMac is locked; bit 1: muted
    bool iMacAsking = false;
    bool operator==(const PanelSession&) const = default;

    bool iMacLocked() const { return (receiverCondition & 0x01) != 0; }
};


}  // namespace tarnwick
