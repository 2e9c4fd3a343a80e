#pragma once
// Opens the desktop's settings at one of a fixed set of panels (displays,
// network, privacy, Bluetooth), asked on a queue of its own so the main queue
// never waits. Privacy and Bluetooth go to GNOME Settings' "launch-panel"
// action over the session bus. The displays open in the display settings of
// the desktop in use (by XDG_CURRENT_DESKTOP: GNOME, KDE Plasma, Xfce,
// Cinnamon, MATE, LXQt, LXDE, Budgie), else GNOME Settings where it answers
// on the bus, else arandr or lxrandr where installed; the network the same
// way (GNOME, KDE Plasma, Cinnamon, Budgie), else nm-connection-editor. The
// caller hears whether one opened. Where none answers, a log line says so.
// The panel names and programs are fixed here and run with argument vectors;
// nothing from outside chooses what is opened.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/home/HomeCableAction.hpp"

namespace tarnwick {

class DispatchQueue;

class HomeSettingsLinks {
public:
    // `busAddress`: the bus to use; none: the person's session bus.
    explicit HomeSettingsLinks(std::optional<std::string> busAddress = std::nullopt);
    ~HomeSettingsLinks();
    HomeSettingsLinks(const HomeSettingsLinks&) = delete;
    HomeSettingsLinks& operator=(const HomeSettingsLinks&) = delete;

    void open(HomeSettingsPanel panel);
    // The display settings; `done` (on the links' queue) hears whether some opened.
    void openDisplays(std::function<void(bool opened)> done);
    // The network settings, the same way; `done` as above.
    void openNetwork(std::function<void(bool opened)> done);
    // "display", "network", "privacy" or "bluetooth".
    static std::string_view panelName(HomeSettingsPanel panel);
    // The display settings programs of a desktop, as XDG_CURRENT_DESKTOP names
    // it (a colon-separated list, any case), in the order they are tried
    // before GNOME Settings on the bus; none for a desktop without its own.
    static std::vector<std::vector<std::string>> displaySettingsTools(std::string_view currentDesktop);
    // The programs tried last on any desktop.
    static std::vector<std::vector<std::string>> standaloneDisplayTools();
    // The network settings programs of a desktop and those tried last, as above.
    static std::vector<std::vector<std::string>> networkSettingsTools(std::string_view currentDesktop);
    static std::vector<std::vector<std::string>> standaloneNetworkTools();

private:
    std::optional<std::string> address_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace tarnwick
