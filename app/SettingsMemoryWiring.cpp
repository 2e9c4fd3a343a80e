#include "app/SettingsMemoryWiring.hpp"

#include "session/DisplaySenderSessionHost.hpp"
#include "ui/settings/ColourProfileChoices.hpp"

namespace tarnwick {

void wireSettingsMemory(DisplaySenderSessionHost& host) {
    auto& port = host.neighbours.settings;
    port.colourProfileMenuEnabled = [](const UserDefaults& defaults) { return colourProfileMenuEnabled(defaults); };
    port.loadColourProfile = [](const std::vector<std::string>& keys, UserDefaults& defaults) {
        return loadColourProfileForReceiver(keys, defaults);
    };
    port.storeColourProfile = [](const ColourProfileChoice& choice, const std::vector<std::string>& keys,
                                 UserDefaults& defaults) { storeColourProfileForReceiver(choice, keys, defaults); };
    port.isPresetColourSpaceName = [](const std::optional<std::string>& name) { return isPresetColourSpaceName(name); };
    port.resolveColourProfile = [](const std::optional<ColourProfileChoice>& stored, bool imacAllowed) {
        return resolvedColourProfileChoice(stored, imacAllowed);
    };
}

}  // namespace tarnwick
