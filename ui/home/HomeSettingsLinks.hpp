#pragma once
// Opens the desktop's settings at one of a fixed set of panels (displays,
// network, privacy, Bluetooth): GNOME Settings' "launch-panel" action over the session
// bus, asked on a queue of its own so the main queue never waits. Where no
// settings app answers, a log line says so. The panel names are fixed here;
// nothing from outside chooses what is opened.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // "display", "network", "privacy" or "bluetooth".
    static std::string_view panelName(HomeSettingsPanel panel);

private:
    std::optional<std::string> address_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace tarnwick
