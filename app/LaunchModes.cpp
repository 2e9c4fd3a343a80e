/*
 * Builds and prints the permission status line for a launch that asks for it, and passes the
 * arguments of a possible watchdog launch on to runIMacOnlyWatchdog.
 */
#include "app/LaunchModes.hpp"

#include <algorithm>
#include <charconv>

#include "app/BuiltInWiring.hpp"
#include "app/TarnPermission.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

std::string permissionStatusLine(bool screenRecording, bool accessibility, bool inputMonitoring) {
    auto flag = [](bool on) { return on ? "1" : "0"; };
    return std::string("TK_PERMISSION_STATUS:screen_recording=") + flag(screenRecording) +
           ":accessibility=" + flag(accessibility) + ":input_monitoring=" + flag(inputMonitoring);
}

std::optional<int> printPermissionStatusIfAsked(const std::vector<std::string>& arguments, std::ostream& out) {
    if (std::find(arguments.begin(), arguments.end(), "--permission-status") == arguments.end()) return std::nullopt;
    using TarnPermissions::State;
    const auto probes = TarnPermissions::Probes::linux();
    // Any state other than granted is printed as 0, so the line does not tell the other states
    // apart.
    out << permissionStatusLine(probes.screenRecording() == State::granted, probes.accessibility() == State::granted,
                                probes.inputMonitoring() == State::granted)
        << '\n';
    out.flush();
    // This is an optional that holds 0: callers must test whether there is a value, not whether it
    // is nonzero.
    return 0;
}

std::optional<int> imacOnlyWatchdogMain(const std::vector<std::string>& arguments) {
    return runIMacOnlyWatchdog(arguments);
}

}  // namespace tarnwick
