#pragma once
// The port of this machine's built-in panel as the display server sees it: the
// panel's output, its modes, where it stands and whether it is on. A setting
// is applied whole or not at all. The RandR backend (builtin/x11) takes the
// connected output whose connector is a panel; tests use FakeBuiltinPanel.
// Callers use it from one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct PanelMode {
    uint32_t width = 0;
    uint32_t height = 0;
    double refresh = 0;  // Hz, 0 when unknown
    bool operator==(const PanelMode&) const = default;
};

struct PanelSetting {
    std::string output;
    bool enabled = true;  // false: the panel's CRTC is switched off
    PanelMode mode;
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PanelSetting&) const = default;
};

class BuiltinPanel {
public:
    virtual ~BuiltinPanel() = default;
    // The built-in panel's output name; none when this machine has none.
    virtual std::optional<std::string> panelOutput() = 0;
    // The display identifier the output shows as while it is on.
    virtual uint32_t displayID(const std::string& output) = 0;
    virtual std::optional<PanelSetting> current(const std::string& output) = 0;
    virtual std::vector<PanelMode> modes(const std::string& output) = 0;
    // False when the display server refused it (nothing changed then).
    virtual bool apply(const PanelSetting& setting) = 0;
};

}  // namespace tarnwick
