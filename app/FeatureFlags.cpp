/*
 * Reads the beta switch from the user defaults when constructed, and writes it back only through
 * setBetaChannelEnabled. A launch option passes through launchArgumentValue and parseSwitchValue
 * into that same setter, so it is stored as well as published.
 */
#include "app/FeatureFlags.hpp"

#include <algorithm>
#include <cctype>

#include "app/TextTrim.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

// betaChannelEnabled is declared before defaults_, so it is initialised first and reads the
// pointer before the move empties it.
FeatureFlags::FeatureFlags(std::shared_ptr<UserDefaults> defaults)
    : betaChannelEnabled(defaults->boolForKey(kBetaChannelKey)), defaults_(std::move(defaults)) {}

FeatureFlags& FeatureFlags::shared() {
    static FeatureFlags flags(UserDefaults::standard());
    return flags;
}

void FeatureFlags::setBetaChannelEnabled(bool enabled) {
    if (betaChannelEnabled.get() == enabled) return;
    betaChannelEnabled.set(enabled);
    defaults_->set(kBetaChannelKey, DefaultsValue(enabled));
}

bool FeatureFlags::applyLaunchArguments(const std::vector<std::string>& arguments) {
    const auto value = launchArgumentValue("beta-channel", arguments);
    if (!value) return false;
    // A bare option or "--beta-channel=" gives "" and switches on; "--beta-channel=off", or a word
    // parseSwitchValue doesn't list, switches off.
    setBetaChannelEnabled(value->empty() || parseSwitchValue(*value));
    return true;
}

std::optional<std::string> launchArgumentValue(std::string_view name, const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    const std::string option = "--" + std::string(name);
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == option) {
            if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) return arguments[i + 1];
            return std::string();
        }
        // The "=" keeps a longer option name with the same beginning from matching.
        if (argument.starts_with(option + "=")) return argument.substr(option.size() + 1);
    }
    return std::nullopt;
}

bool parseSwitchValue(std::string_view text) {
    std::string lower(trimWhitespace(text));
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "on" || lower == "1" || lower == "yes" || lower == "true";
}

}  // namespace tarnwick
