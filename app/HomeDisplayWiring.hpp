#pragma once
// The home window's display page for each iMac, read from its session: the
// facts the page shows (with the window's own line for the phase and the
// status), the session's display, colour and brightness operations, the
// colour profile files read for their names, and the watch over the
// displays' colour profiles. Main queue only; it must not outlive the seams.

#include <functional>
#include <memory>

namespace tarnwick {

class DispatchQueue;
class DisplaySenderService;
struct ServiceSeams;

struct HomeDisplayPorts {
    // Calls back when a display's colour profile changed (none: no watch).
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchProfiles;
    // The system-wide reduce-motion setting: the drawn sunrise plays only without it.
    std::function<bool()> reduceMotion;
    // Where colour profile files are read for their names (none: a queue of
    // its own on the shared pool).
    std::shared_ptr<DispatchQueue> profileReads;
};

// This desktop's: the X server's colour profile properties and the desktop's
// reduce-motion setting.
HomeDisplayPorts desktopHomeDisplayPorts(std::shared_ptr<DispatchQueue> mainQueue);

void wireHomeDisplayPage(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                         HomeDisplayPorts ports);

}  // namespace tarnwick
