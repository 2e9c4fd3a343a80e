#pragma once
// The run a session makes for its pair, in order: the master switch, the
// facts, the decision, the switch files and the application. The session owns
// the result; the re-application at the receiver's first report gives the
// lines to log and what the change asks of the running session.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "autoconfig/AutoConfigDecision.hpp"
#include "autoconfig/AutoConfigFacts.hpp"

namespace tarnwick {
class UserDefaults;
}

namespace tarnwick::TarnAutoConfig {

struct PairInputs {
    PairCapability mac;
    MonitorDisplayProfile profile;
    std::optional<PairProbeProfile> probe;
    std::optional<std::string> deepColourPreference;  // the person's stored preference
};

struct PairRun {
    std::vector<Decision> decisions;
    Application application;
};

// Nothing while the switch is off or the pair has no probe profile yet, and
// after an error, which is logged as "[auto] load/evaluation error: <why>;
// keeping today's values".
std::optional<PairRun> runForPair(const Engine& engine, const PairInputs& inputs, const UserDefaults& defaults,
                                  const std::filesystem::path& home, const EnvironmentMap& environment);

struct Reapplication {
    Application application;
    std::vector<std::string> lines;  // the applied summary, to log in order
    ChangeImpact impact = ChangeImpact::none;
};

// At the receiver's first report of its knobs, while the switch is on.
Reapplication reapply(const std::vector<Decision>& decisions, const ValueMap& now, const Registry& registry,
                      const UserDefaults& defaults, const std::filesystem::path& home,
                      const EnvironmentMap& environment);

}  // namespace tarnwick::TarnAutoConfig
