#pragma once
// The record of stored actions the panel's views call, and what they name: a
// session by its id (the session's `wiring.id`, looked up again when an
// action runs) and an arrangement. Built once by the status item controller.

#include <functional>
#include <string>

#include "protocol/SharedChoices.hpp"
#include "protocol/TarnPermission.hpp"

namespace tarnwick {

using PanelSessionID = std::string;

enum class PanelArrangement { extend, mirror, imacOnly };
inline constexpr PanelArrangement kPanelArrangements[] = {PanelArrangement::extend, PanelArrangement::mirror,
                                                          PanelArrangement::imacOnly};

// The stored actions of the panel. The watch actions take the watch card's
// action by name ("watch", …).
struct PanelActions {
    std::function<void(const PanelSessionID&)> watchOnIMac;
    std::function<void(const PanelSessionID&, const std::string& action)> watchAction;
    std::function<void(const PanelSessionID&)> connect;
    std::function<void(const PanelSessionID&)> disconnect;
    std::function<void(const PanelSessionID&, double)> setBrightness;
    std::function<void(const PanelSessionID&, bool)> setBrightnessEditing;
    std::function<void(const PanelSessionID&, double)> setVolume;
    std::function<void(const PanelSessionID&, LightMode)> setBrightnessMode;
    std::function<void(const PanelSessionID&, LightMode)> setColourMode;
    std::function<void(const PanelSessionID&, double)> setWarmth;
    std::function<void(const PanelSessionID&, bool)> setWarmthEditing;
    std::function<void(const PanelSessionID&)> openHalvane;
    std::function<void(const PanelSessionID&, const std::string& toggle, bool on)> setToggle;
    std::function<void(const PanelSessionID&, PanelArrangement)> setArrangement;
    std::function<void(const PanelSessionID&)> runSetupCheck;
    std::function<void()> openNetworkSettings;
    std::function<void()> openVPN;
    std::function<void()> addIMac;
    std::function<void()> showHowItWorks;
    std::function<void(TarnPermission)> openPermissionSettings;
    std::function<void(const PanelSessionID&)> allowIMacInput;
    std::function<void()> openApp;
    std::function<void()> openDrive;
    std::function<void()> finishSetup;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

}  // namespace tarnwick
