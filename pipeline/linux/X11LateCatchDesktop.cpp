#include "pipeline/linux/X11LateCatchDesktop.hpp"

#include <fstream>

#include "display/X11WindowList.hpp"

namespace tarnwick {

std::optional<std::string> processName(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
    return name;
}

LateCatchDesktop x11LateCatchDesktop(std::string displayName,
                                     std::function<std::optional<DisplayRect>(uint32_t)> displayBounds) {
    LateCatchDesktop desktop;
    desktop.displayBounds = std::move(displayBounds);
    desktop.windows = [source = x11WindowListSource(std::move(displayName))] {
        std::vector<OwnedWindow> windows;
        for (const WindowInfo& info : source()) {
            // Windows above the normal layer (menus, tooltips) are not where content lives.
            if (!info.bounds || (info.layer && *info.layer != 0)) continue;
            windows.push_back(OwnedWindow{*info.bounds, info.pid ? processName(*info.pid) : std::nullopt});
        }
        return windows;
    };
    return desktop;
}

}  // namespace tarnwick
