#pragma once
// What an iMac's connection page reads and asks for: the session's facts now,
// its actions, and the set-up check, which lives with the session rather than
// the page so that it survives the page being rebuilt.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "autoconfig/ConfigurationCheck.hpp"
#include "discovery/LastConnected.hpp"
#include "protocol/TarnPermission.hpp"

namespace tarnwick {

struct HomeConnectionFacts {
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    std::string name;
    bool live = false;
    TarnHomeCable cable = TarnHomeCable::thunderbolt3;
    std::optional<bool> paired = false;  // none: the keyring cannot tell now (locked, or its prompt open)
    bool encrypted = false;
    std::optional<double> connectedSeconds;  // none: the stream clock has no start
    std::optional<double> cableTestResult;   // Gbit/s
    bool cableTesting = false;
    bool sleepWithMac = true;
    bool checkRan = false;                   // the set-up check has run for this iMac
    std::vector<ConfigurationCheck> checks;  // computed now once it has run
};

struct HomeConnectionFeed {
    std::function<HomeConnectionFacts()> facts;
    std::function<void()> startCableTest;
    std::function<void(bool)> setSleepWithMac;
    // Auto-connect and the links are looked at again, then the check runs.
    std::function<void()> runCheck;
    // True once when the request bus asked for this iMac's check (it is taken).
    std::function<bool()> takeCheckRequest;
    std::function<void(TarnPermission)> openSettings;
    // The key of a permission's explanation, the settings button's help.
    std::function<std::string(TarnPermission)> permissionDetailKey;
    std::function<void(TarnPermission)> openOnIMac;
    std::function<void()> pairAgain;
    std::function<void()> restartPicture;
    // While live: the picture is struggling (its cadence reads so), and the
    // watch of those figures (the returned object ends it when dropped).
    std::function<bool()> pictureStruggling;
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchPicture;
};

}  // namespace tarnwick
