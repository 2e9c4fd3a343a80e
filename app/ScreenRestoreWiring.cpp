#include "app/ScreenRestoreWiring.hpp"

#include "builtin/linux/WatchdogLaunch.hpp"
#include "display/x11/X11DisplayWatchdog.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick {

void guardTheScreen() {
    if (isRunningUnderTestHost()) return;
    if (auto server = x11::sharedServer(""))
        for (const auto& what : x11::putBackScreen(*server, {}))
            displayLog().notice("{}", putBackLine("after an earlier run ended", what));
    x11::onFirstScreenChange([] {
        launchWatchdogCopy("--display-watchdog", "Tarnwick: the display watcher",
                           [](const std::string& line) { displayLog().error("{}", line); });
    });
}

std::optional<int> displayWatchdogMain(const std::vector<std::string>& arguments) {
    return displayWatchdogRun(arguments);
}

}  // namespace tarnwick
