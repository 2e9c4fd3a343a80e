#include "app/LaunchModes.hpp"

#include <algorithm>
#include <charconv>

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
    out << permissionStatusLine(probes.screenRecording() == State::granted, probes.accessibility() == State::granted,
                                probes.inputMonitoring() == State::granted)
        << '\n';
    out.flush();
    return 0;
}

std::optional<int> imacOnlyWatchdogMain(const std::vector<std::string>& arguments) {
    auto option = std::find(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end(),
                            std::string("--imac-only-watchdog"));
    if (option == arguments.end() || option + 1 == arguments.end()) return std::nullopt;
    const std::string& parent = *(option + 1);
    int pid = 0;
    auto [end, ec] = std::from_chars(parent.data(), parent.data() + parent.size(), pid);
    if (ec != std::errc() || end != parent.data() + parent.size() || pid <= 0) return std::nullopt;
    Log("app").error("the iMac-only watchdog is not available in this build (parent pid {})", pid);
    return 1;
}

}  // namespace tarnwick
