/*
 * Joins facts, decisions and settings into one step for a Mac and display pair. runForPair gathers
 * the facts, decides every knob afresh and applies the result; reapply takes decisions already
 * made and applies them against the current settings. Both look up the switch files at the time of
 * the call, so a file added since the last one counts.
 */
#include "autoconfig/AutoConfigRun.hpp"

#include "platform/Error.hpp"
#include "platform/Log.hpp"

namespace tarnwick::TarnAutoConfig {

std::optional<PairRun> runForPair(const Engine& engine, const PairInputs& inputs, const UserDefaults& defaults,
                                  const std::filesystem::path& home, const EnvironmentMap& environment) {
    const auto& registry = engine.registry.byID;
    // Without a probe there is nothing to decide from, so the run ends before any facts are
    // gathered.
    if (!isEnabled(defaults, home, registry) || !inputs.probe) return std::nullopt;
    try {
        auto pairFacts = facts(inputs.mac, inputs.profile, inputs.probe,
                               sessionDeepColourSetting(inputs.profile, inputs.deepColourPreference),
                               inputs.profile.panelDepth, inputs.profile.panelP3);
        auto decisions = decide(pairFacts, registry, engine.rules, engine.tiers);
        auto application =
            apply(decisions, true, defaults, environment, switchFileNotes(home, registry), engine.registry);
        return PairRun{std::move(decisions), std::move(application)};
    } catch (const TarnwickError& error) {
        Log("autoconfig").error("[auto] load/evaluation error: {}; keeping today's values", error.what());
    }
    return std::nullopt;
}

Reapplication reapply(const std::vector<Decision>& decisions, const ValueMap& now, const Registry& registry,
                      const UserDefaults& defaults, const std::filesystem::path& home,
                      const EnvironmentMap& environment) {
    Reapplication out;
    // Must come first: the summary and the impact below both read the fallbacks it produces. There
    // is no catch here, so an exception passes to the caller.
    out.application = apply(decisions, true, defaults, environment, switchFileNotes(home, registry.byID), registry);
    out.lines = appliedSummary(decisions, now, out.application.fallbacks, out.application.kept, registry);
    out.impact = changeImpact(now, out.application.fallbacks);
    return out;
}

}  // namespace tarnwick::TarnAutoConfig
