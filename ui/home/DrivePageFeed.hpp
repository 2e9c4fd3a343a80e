#pragma once
// What the drive page of a session's iMac reads: its page state, the facts
// and actions the home window hands it, the language, and a watch that calls
// back on every change of the drive or the session.

#include <functional>
#include <memory>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "drive/DrivePageState.hpp"
#include "ui/home/DrivePageContent.hpp"

namespace tarnwick {

struct DrivePageFeed {
    std::function<DrivePageState()> state;
    std::function<DrivePageActions()> actions;
    std::function<DisplaySenderLanguage()> language;
    // The returned object ends the watch when dropped.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
};

}  // namespace tarnwick
