#pragma once
// The built-in panel over RandR: the first connected output that the panel
// rule accepts (by default a "ConnectorType" of "Panel", else a name starting
// "eDP", "LVDS" or "DSI"). Its display identifier is the atom of its name (the
// name of the monitor the server makes for it). A setting is one
// RRSetCrtcConfig of the output's CRTC (or of a free CRTC it may use).

#include <functional>
#include <memory>
#include <string>

#include "builtin/BuiltinPanel.hpp"

namespace tarnwick {

namespace x11 {
class Server;
}

struct PanelOutputFacts {
    std::string name;
    std::string connectorType;  // the output's "ConnectorType" property, empty when absent
};
using PanelRule = std::function<bool(const PanelOutputFacts&)>;
bool isPanelConnector(const PanelOutputFacts& facts);

class RandRBuiltinPanel : public BuiltinPanel {
public:
    // Null when the X server cannot be reached.
    static std::shared_ptr<RandRBuiltinPanel> connect(const std::string& displayName = {},
                                                       PanelRule rule = isPanelConnector);
    RandRBuiltinPanel(std::shared_ptr<x11::Server> server, PanelRule rule);

    std::optional<std::string> panelOutput() override;
    uint32_t displayID(const std::string& output) override;
    std::optional<PanelSetting> current(const std::string& output) override;
    std::vector<PanelMode> modes(const std::string& output) override;
    bool apply(const PanelSetting& setting) override;

private:
    std::shared_ptr<x11::Server> server_;
    PanelRule rule_;
};

}  // namespace tarnwick
