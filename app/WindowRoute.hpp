#pragma once
// The windows a "tarnwick://" URL opens: hosts "main", "panel", "about",
// "settings" (with an optional "tab") and "setup" (with an optional "step"
// and "close=1"). Any other URL is not a window route.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct WindowRoute {
    enum class Kind { main, panel, about, settings, setup };
    Kind kind = Kind::main;
    std::string settingsTab;      // settings: the tab named, or empty
    std::optional<int> setupStep;  // setup: the step given, as written
    bool closeSetup = false;       // setup: "close" equal to "1"
    bool operator==(const WindowRoute&) const = default;
};

std::optional<WindowRoute> windowRouteFor(std::string_view url);

// The pointer-home help's own address: the home window's pointer-home page.
inline constexpr std::string_view kPointerHomeURL = "tarnwick://pointer-home";

// The first-run step stored for a setup route: clamped to 0 ... 7.
int clampedSetupStep(int step);

}  // namespace tarnwick
