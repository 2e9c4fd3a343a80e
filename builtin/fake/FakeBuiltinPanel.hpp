#pragma once
// A built-in panel in memory for tests: one output with a mode list, its
// current setting, and a switch that makes every change refused.

#include <string>
#include <vector>

#include "builtin/BuiltinPanel.hpp"

namespace tarnwick {

class FakeBuiltinPanel : public BuiltinPanel {
public:
    std::string output = "eDP-1";
    bool present = true;
    uint32_t id = 1;
    PanelSetting setting{"eDP-1", true, {1440, 900, 120}, 0, 0};
    std::vector<PanelMode> modeList{{1440, 900, 120}, {1440, 900, 60}, {1920, 1080, 60}};
    bool refuse = false;
    std::vector<PanelSetting> applied;

    std::optional<std::string> panelOutput() override { return present ? std::optional<std::string>(output) : std::nullopt; }
    uint32_t displayID(const std::string&) override { return id; }
    std::optional<PanelSetting> current(const std::string& name) override {
        if (!present || name != output) return std::nullopt;
        return setting;
    }
    std::vector<PanelMode> modes(const std::string& name) override {
        return present && name == output ? modeList : std::vector<PanelMode>{};
    }
    bool apply(const PanelSetting& wanted) override {
        if (refuse || !present || wanted.output != output) return false;
        applied.push_back(wanted);
        setting = wanted;
        return true;
    }
};

}  // namespace tarnwick
