#pragma once
// What the pointer-home views need of the app's pointer-home nudge, without
// its controller: whether the help sheet is up and how it opens (the
// trackpad-follow form, the method), the device the iMac's pointer drives
// each session with, and the actions (open the help for a session, close it).
// Filled by the app; every closure runs on the main thread.

#include <functional>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "input/trackpad/TrackpadFollowState.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

struct PointerHomeHelpPort {
    std::function<bool()> showingHelp = [] { return false; };
    std::function<bool()> helpPairs = [] { return false; };
    std::function<PointerHomeNudge::ConnectionMethod()> helpMethod = [] {
        return PointerHomeNudge::ConnectionMethod::cable;
    };
    // The sheet went away (its done button or any other close).
    std::function<void()> helpClosed = [] {};
    // Calls `changed` after any of the three help values changed (they hold
    // their new values by then).
    std::function<Subscription(std::function<void()> changed)> watchHelp = [](std::function<void()>) {
        return Subscription();
    };
    // The device the iMac's pointer drives a session with, none when the
    // session is not nudged; and whether its trackpad follows could move it.
    std::function<std::optional<PointerHomeNudge::Device>(const std::string& sessionID)> device =
        [](const std::string&) { return std::optional<PointerHomeNudge::Device>(); };
    std::function<bool(const std::string& sessionID)> pairs = [](const std::string&) { return false; };
    // A home page's help button for its session.
    std::function<void(const std::string& sessionID)> openHelp = [](const std::string&) {};
    // The home window carries out the pointer-home request (the notice's
    // action): the help for the session the notice was posted for.
    std::function<void()> openHelpFromNotice = [] {};
    // The session the last pointer-home notice was posted for, if any.
    std::function<std::optional<std::string>()> notificationSessionID = [] { return std::optional<std::string>(); };
    std::function<DisplaySenderLanguage()> language = [] { return DisplaySenderLanguage::english; };
};

}  // namespace tarnwick
