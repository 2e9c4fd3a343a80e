#pragma once
// The backlight that drives this computer's panel, among the kernel's
// backlight interfaces in a folder (normally /sys/class/backlight). A laptop
// may list several for one panel; as the kernel advises, a "firmware"
// interface is preferred to a "platform" one, and that to a "raw" one. An
// interface that sysfs ties to a display connector other than the panel's
// drives another screen and is left out; among interfaces of one type, the one
// tied to the panel's connector comes first, then the folder name decides.
// Only interfaces whose brightness and maximum (above 0) read count. Pure
// reads of the folder; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

struct Backlight {
    std::filesystem::path device;          // its folder
    std::string name;                      // the folder's name, as logind's SetBrightness takes it
    std::string type;                      // "firmware", "platform", "raw", or empty when the kernel gives none
    std::optional<std::string> connector;  // the display connector sysfs ties it to ("eDP-1")
    int64_t brightness = 0;
    int64_t maximum = 1;

    double level() const;  // 0...1
    // "intel_backlight (raw, eDP-1)", for the log.
    std::string describe() const;
    bool operator==(const Backlight&) const = default;
};

// `panelOutput` is the panel's output as the display server names it ("eDP-1",
// "eDP1"), when known.
std::optional<Backlight> chooseBacklight(const std::filesystem::path& root,
                                         const std::optional<std::string>& panelOutput = std::nullopt);

}  // namespace tarnwick
