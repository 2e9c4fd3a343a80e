#pragma once
// Where the panel reads watching on the iMac: the feature switch, the watch
// (its phase, name and whether the feature is on) and the session it works
// with. The stand-in answers "nothing" until that feature comes.

#include <functional>
#include <optional>

#include "ui/panel/PanelActions.hpp"
#include "ui/panel/PanelBody.hpp"

namespace tarnwick {

struct PanelWatchPort {
    std::function<bool()> featureSwitch = [] { return false; };
    std::function<std::optional<PanelWatch>()> watch = [] { return std::optional<PanelWatch>(); };
    std::function<std::optional<PanelSessionID>()> target = [] { return std::optional<PanelSessionID>(); };
};

}  // namespace tarnwick
