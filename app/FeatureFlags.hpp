#pragma once
// App-wide switches that turn features on for a person who opts in. One switch:
// the beta channel, stored under "app.tarnwick.betaChannel" and settable at
// launch with "--beta-channel[=value]". Lives on the main queue.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

class FeatureFlags {
public:
    static constexpr const char* kBetaChannelKey = "app.tarnwick.betaChannel";

    explicit FeatureFlags(std::shared_ptr<UserDefaults> defaults);
    // Made on first use from the standard user defaults.
    static FeatureFlags& shared();

    // Set directly, it changes the running process only.
    Published<bool> betaChannelEnabled;

    // Publishes and stores a different value; an equal one changes nothing.
    void setBetaChannelEnabled(bool enabled);
    // Applies "--beta-channel" when present; answers whether it was.
    bool applyLaunchArguments(const std::vector<std::string>& arguments);

private:
    std::shared_ptr<UserDefaults> defaults_;
};

// The value of "--name": the next argument unless it begins with "--" (then
// ""), or the text after "--name=". Nothing when absent; the first argument is
// the program path and never counts.
std::optional<std::string> launchArgumentValue(std::string_view name, const std::vector<std::string>& arguments);
// "on", "1", "yes", "true" after trimming and lower-casing.
bool parseSwitchValue(std::string_view text);

}  // namespace tarnwick
