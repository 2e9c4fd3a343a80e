/*
 * Undoes screen changes an earlier run left behind and sees to it that a watcher process can do
 * the same for this run. guardTheScreen is the app's side; displayWatchdogMain is what the watcher
 * copy runs.
 */
#include "app/ScreenRestoreWiring.hpp"

#include "app/HeldInputWiring.hpp"
#include "app/SoundRestoreWiring.hpp"
#include "app/WatcherCopy.hpp"
#include "display/x11/X11DisplayWatchdog.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick {

void guardTheScreen() {
    if (isRunningUnderTestHost()) return;
    if (auto server = x11::sharedServer("")) {
        std::string unreadable;
        for (const auto& what : x11::putBackScreen(*server, {}, &unreadable))
            displayLog().notice("{}", putBackLine("after an earlier run ended", what));
        if (!unreadable.empty()) displayLog().notice("{}", unreadableScreenRecordLine(unreadable, "removed"));
    }
    // Registered after the old changes are undone, and also when no X server was reached above.
    x11::onFirstScreenChange([] { startWatcherCopyOnce(); });
}

std::optional<int> displayWatchdogMain(const std::vector<std::string>& arguments) {
    DisplayWatchdogParts parts;
    parts.alsoPutBack.push_back(letGoOfHeldInputAfter);  // the keys and buttons the relay held, first
    const auto status = displayWatchdogRun(arguments, std::move(parts));
    // A status means the arguments named a parent, which the unchecked dereference relies on. An
    // ordinary launch has no status and leaves the sound alone.
    if (status) putBackSoundAfter(*displayWatchdogParent(arguments));  // the sound server's outputs too
    return status;
}

}  // namespace tarnwick
