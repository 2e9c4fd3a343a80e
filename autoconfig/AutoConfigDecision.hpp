#pragma once
// One run of the automatic configuration for a pair: the master switch, the
// decision (conditional rules, then the first matching tier, then unconditional
// rules, then registry defaults), the application around a person's own
// settings, the readers the consumers use, the log lines and what a change
// requires of the running session.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "autoconfig/AutoConfigRules.hpp"

namespace tarnwick {
class UserDefaults;
}

namespace tarnwick::TarnAutoConfig {

using ValueMap = std::map<Knob, Value>;
using EnvironmentMap = std::map<std::string, std::string, std::less<>>;

struct Application {
    ValueMap fallbacks;    // decided values the sender takes where a person set nothing
    std::set<Knob> kept;   // sender knobs left as a person set them
    Registry registry;     // the registry that was used
    bool operator==(const Application&) const = default;
};

// What a change of the applied values asks of the running session. `reconnect`
// is the "reconnect needed" result: the session reconnects when its gate allows.
enum class ChangeImpact { none, retuneCapture, restartCapture, reconnect };
std::string_view toString(ChangeImpact impact);

// The master switch, read afresh at each call.
std::filesystem::path masterSwitchURL(const std::filesystem::path& home, const RegistryMap& registry);
std::string masterDefaultsKey(const RegistryMap& registry);
bool masterSwitchState(const std::optional<std::string>& fileText, std::optional<bool> userSetting,
                       const RegistryMap& registry);
bool isEnabled(const UserDefaults& defaults, const std::filesystem::path& home, const RegistryMap& registry);
// The same with the registry of the app's engine (see AutoConfigShared.hpp).
bool isEnabled(const UserDefaults& defaults, const std::filesystem::path& home);

// Exactly fourteen decisions in knob order, or LoadError ("unusable value for
// <knob>", "incomplete decision").
std::vector<Decision> decide(const Facts& facts, const RegistryMap& registry, const std::vector<Rule>& rules,
                             const std::vector<Tier>& tiers);

Application apply(const std::vector<Decision>& decisions, bool enabled, const UserDefaults& defaults,
                  const EnvironmentMap& environment, const std::set<Knob>& switchFiles, const Registry& registry);
// The variables of this process.
EnvironmentMap processEnvironment();

// Readers: a person's setting always wins over the decision.
std::optional<Value> decidedValue(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                  const RegistryMap& registry);
std::optional<std::string> effectiveString(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                           const RegistryMap& registry);
std::optional<bool> effectiveBool(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                  const RegistryMap& registry);
std::optional<double> effectiveNumber(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                      const RegistryMap& registry);

bool differsFromNow(Knob knob, const Value& value, const ValueMap& now);

// "[auto] <knob> = <v> (rule <rule>: <reason>) — now: <v or unreported>"
std::string logLine(const Decision& decision, const ValueMap& now);
std::vector<std::string> logSummary(const std::vector<Decision>& decisions, const ValueMap& now);
// "[auto] <knob> = <v> (rule <rule>: <reason>) — applied | kept as he set it | would apply (receiver only)"
std::string appliedLine(const Decision& decision, const std::set<Knob>& kept, const RegistryMap& registry);
std::vector<std::string> appliedSummary(const std::vector<Decision>& decisions, const ValueMap& now,
                                        const ValueMap& fallbacks, const std::set<Knob>& kept,
                                        const Registry& registry);

ChangeImpact changeImpact(const ValueMap& now, const ValueMap& fallbacks);

}  // namespace tarnwick::TarnAutoConfig
