/*
 * Turns the facts about a pair into one value for each knob and works out which of those values
 * may take effect. The list from decide goes to apply, which sorts sender knobs into fallbacks and
 * kept ones. The effective readers then look at the stored defaults first and the fallbacks
 * second, while changeImpact compares the fallbacks with the current values to say how far the
 * session is disturbed. Nothing is cached here: state comes in as arguments, except for the shared
 * engine's registry and the process environment.
 */
#include "autoconfig/AutoConfigDecision.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "autoconfig/AutoConfigShared.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/TileEncoderSettings.hpp"

extern char** environ;

namespace tarnwick::TarnAutoConfig {

namespace {

constexpr std::string_view emDash = " \u2014 ";

const KnobSpec* entryByID(std::string_view id, const RegistryMap& registry) {
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : &it->second;
}

// True for an empty list, which is why decide tests for an empty condition separately.
bool allHold(const std::vector<Comparison>& comparisons, const Facts& facts) {
    return std::all_of(comparisons.begin(), comparisons.end(), [&](const Comparison& c) { return c.matches(facts); });
}

bool tierMatches(const Tier& tier, const Facts& facts) {
    // Every side must match; within a side one group is enough, and within a group every
    // comparison must hold. A side with no groups fails the tier, while a tier with no sides
    // always matches.
    for (const auto& [side, groups] : tier.sides) {
        if (!std::any_of(groups.begin(), groups.end(), [&](const auto& group) { return allHold(group, facts); }))
            return false;
    }
    return true;
}

std::optional<std::string> storedText(const DefaultsValue& value) {
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    // Prints up to six significant digits without trailing zeros: 60.0 becomes "60" and 2.5 stays
    // "2.5".
    if (auto* d = std::get_if<double>(&value)) return fmt::format("{:g}", *d);
    if (auto* b = std::get_if<bool>(&value)) return *b ? "1" : "0";
    return std::nullopt;
}

std::string decisionHead(const Decision& d) {
    return fmt::format("[auto] {} = {} (rule {}: {})", toString(d.knob), d.value.description(), d.rule, d.reason);
}

}  // namespace

std::string_view toString(ChangeImpact impact) {
    switch (impact) {
        case ChangeImpact::none: return "none";
        case ChangeImpact::retuneCapture: return "retuneCapture";
        case ChangeImpact::restartCapture: return "restartCapture";
        case ChangeImpact::reconnect: return "reconnect";
    }
    return "none";
}

std::filesystem::path masterSwitchURL(const std::filesystem::path& home, const RegistryMap& registry) {
    // The registry's switch file comes first; the fixed path serves when the registry yields none.
    if (auto url = switchFileURL(std::string_view("autoConfig"), home, registry)) return *url;
    return HomePaths::inHome(home, "Library/Application Support/Tarnwick/auto-config");
}

std::string masterDefaultsKey(const RegistryMap& registry) {
    if (auto* entry = entryByID("autoConfig", registry); entry && entry->defaultsKey) return *entry->defaultsKey;
    return "app.tarnwick.preferences.autoConfig";
}

bool masterSwitchState(const std::optional<std::string>& fileText, std::optional<bool> userSetting,
                       const RegistryMap& registry) {
    // A file that was read settles the matter alone. Any text other than "on", an empty file
    // included, means off even when the stored setting is true.
    if (fileText) return trimmedLowercase(*fileText) == "on";
    if (userSetting) return *userSetting;
    // With neither file nor setting the registry default counts, and a missing entry or a default
    // that is not a boolean means off.
    auto* entry = entryByID("autoConfig", registry);
    if (entry && entry->defaultValue.asBool()) return *entry->defaultValue.asBool();
    return false;
}

bool isEnabled(const UserDefaults& defaults, const std::filesystem::path& home, const RegistryMap& registry) {
    return masterSwitchState(readUTF8File(masterSwitchURL(home, registry)),
                             defaults.storedBool(masterDefaultsKey(registry)), registry);
}

bool isEnabled(const UserDefaults& defaults, const std::filesystem::path& home) {
    return isEnabled(defaults, home, shared().engine.registry.byID);
}

std::vector<Decision> decide(const Facts& facts, const RegistryMap& registry, const std::vector<Rule>& rules,
                             const std::vector<Tier>& tiers) {
    DecisionMap decisions;
    // Rules without conditions are skipped here and wait for the third pass; allHold would
    // otherwise accept them ahead of the tiers.
    for (const auto& rule : rules)
        if (!rule.when.empty() && allHold(rule.when, facts))
            applySet(rule.set, rule.id, rule.reason, rule.evidence, decisions, facts);
    // Only the first matching tier in list order is applied, so a narrow tier must stand before a
    // broader one that also matches. Its decisions carry the tier's id with the prefix "tier." as
    // their rule.
    for (const auto& tier : tiers) {
        if (!tierMatches(tier, facts)) continue;
        applySet(tier.set, "tier." + tier.id, tier.reason, tier.evidence, decisions, facts);
        break;
    }
    for (const auto& rule : rules)
        if (rule.when.empty()) applySet(rule.set, rule.id, rule.reason, rule.evidence, decisions, facts);
    // Registry defaults fill only the knobs still undecided. One with no entry, or with a default
    // that accepts() refuses, stays out of the map, and the count below then throws instead of
    // returning a short list.
    for (Knob knob : allKnobs()) {
        if (decisions.contains(knob)) continue;
        auto* entry = entryByID(toString(knob), registry);
        if (entry && accepts(knob, entry->defaultValue))
            decisions.emplace(knob, Decision{knob, entry->defaultValue, "registry.default",
                                             "Registry baseline default.", entry->evidence});
    }
    if (decisions.size() < static_cast<size_t>(knobCount)) throw LoadError("incomplete decision");
    std::vector<Decision> list;
    for (auto& [knob, decision] : decisions) list.push_back(decision);
    return list;
}

EnvironmentMap processEnvironment() {
    EnvironmentMap out;
    // Tolerates a null environ, and otherwise stops at the null pointer that ends the array.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". If a
        // name occurs twice, emplace keeps the first.
        auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return out;
}

Application apply(const std::vector<Decision>& decisions, bool enabled, const UserDefaults& defaults,
                  const EnvironmentMap& environment, const std::set<Knob>& switchFiles, const Registry& registry) {
    Application application{{}, {}, registry};
    // Switched off, both sets stay empty: the readers then return stored settings alone and
    // appliedSummary writes no lines.
    if (!enabled) return application;
    for (const auto& decision : decisions) {
        // A knob without a sender entry goes into neither set; appliedLine reports it as receiver
        // only.
        const KnobSpec* entry = senderEntry(decision.knob, registry.byID);
        if (!entry) continue;
        // The presence of a variable counts, not its content, so one set to an empty string still
        // keeps the knob from being changed.
        const bool setInEnvironment = std::any_of(entry->environment.begin(), entry->environment.end(),
                                                  [&](const std::string& name) { return environment.contains(name); });
        // An entry from senderEntry must carry a defaultsKey, since it is dereferenced directly
        // here and in the readers below.
        if (defaults.contains(*entry->defaultsKey) || switchFiles.contains(decision.knob) || setInEnvironment)
            application.kept.insert(decision.knob);
        else
            application.fallbacks.insert_or_assign(decision.knob, decision.value);
    }
    return application;
}

std::optional<Value> decidedValue(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                  const RegistryMap& registry) {
    const KnobSpec* entry = senderEntry(knob, registry);
    // Nothing is returned when a setting is stored, so callers read the defaults themselves first.
    // Knobs that apply kept for a variable or switch file also give nothing, being absent from the
    // fallbacks.
    if (!entry || defaults.contains(*entry->defaultsKey)) return std::nullopt;
    auto it = fallbacks.find(knob);
    if (it == fallbacks.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> effectiveString(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                           const RegistryMap& registry) {
    const KnobSpec* entry = senderEntry(knob, registry);
    if (!entry) return std::nullopt;
    // A stored value ends the search even when storedText cannot express it; the result is then
    // empty and the decision is not consulted.
    if (auto stored = defaults.value(*entry->defaultsKey)) return storedText(*stored);
    auto decided = decidedValue(knob, defaults, fallbacks, registry);
    if (!decided) return std::nullopt;
    if (auto* s = decided->asString()) return *s;
    // Only this knob has a decided boolean spelled out as text. For others, a decided value that
    // is not a string gives nothing.
    if (auto* b = decided->asBool(); b && knob == Knob::sidewaysCopies) return *b ? "on" : "off";
    return std::nullopt;
}

std::optional<bool> effectiveBool(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                  const RegistryMap& registry) {
    const KnobSpec* entry = senderEntry(knob, registry);
    if (!entry) return std::nullopt;
    // Once the key is stored, whatever storedBool returns is the answer, an empty result included;
    // the decision is not a second try.
    if (defaults.contains(*entry->defaultsKey)) return defaults.storedBool(*entry->defaultsKey);
    auto decided = decidedValue(knob, defaults, fallbacks, registry);
    if (decided && decided->asBool()) return *decided->asBool();
    return std::nullopt;
}

std::optional<double> effectiveNumber(Knob knob, const UserDefaults& defaults, const ValueMap& fallbacks,
                                      const RegistryMap& registry) {
    const KnobSpec* entry = senderEntry(knob, registry);
    if (!entry) return std::nullopt;
    // As with the boolean reader, a stored key shuts out the decision, whatever number comes back.
    if (defaults.contains(*entry->defaultsKey)) return defaults.doubleForKey(*entry->defaultsKey);
    auto decided = decidedValue(knob, defaults, fallbacks, registry);
    if (decided && decided->asNumber()) return *decided->asNumber();
    return std::nullopt;
}

bool differsFromNow(Knob knob, const Value& value, const ValueMap& now) {
    auto it = now.find(knob);
    // A knob with no current value counts as different, so changeImpact treats it as a change.
    return it == now.end() || !(it->second == value);
}

std::string logLine(const Decision& decision, const ValueMap& now) {
    auto it = now.find(decision.knob);
    return decisionHead(decision) + std::string(emDash) + "now: " +
           (it == now.end() ? std::string("unreported") : it->second.description());
}

std::vector<std::string> logSummary(const std::vector<Decision>& decisions, const ValueMap& now) {
    std::vector<std::string> lines;
    // Unreported knobs are counted apart from differing ones here, unlike in differsFromNow. With
    // 14 decisions, 2 differing and 1 unreported, the last line reads "[auto] 14 knobs, 2 differ
    // from now, 1 unreported".
    size_t differ = 0, unreported = 0;
    for (const auto& decision : decisions) {
        lines.push_back(logLine(decision, now));
        auto it = now.find(decision.knob);
        if (it == now.end()) ++unreported;
        else if (!(it->second == decision.value)) ++differ;
    }
    std::string summary = fmt::format("[auto] {} knobs, {} differ from now", decisions.size(), differ);
    if (unreported != 0) summary += fmt::format(", {} unreported", unreported);
    lines.push_back(std::move(summary));
    return lines;
}

std::string appliedLine(const Decision& decision, const std::set<Knob>& kept, const RegistryMap& registry) {
    std::string status = "applied";
    // Tested before the kept set, so a knob the sender does not own is never shown as kept or
    // applied.
    if (!senderEntry(decision.knob, registry)) status = "would apply (receiver only)";
    else if (kept.contains(decision.knob)) status = "kept as he set it";
    return decisionHead(decision) + std::string(emDash) + status;
}

std::vector<std::string> appliedSummary(const std::vector<Decision>& decisions, const ValueMap& now,
                                        const ValueMap& fallbacks, const std::set<Knob>& kept,
                                        const Registry& registry) {
    // Nothing applied and nothing kept, as when the switch is off, gives no lines at all, not even
    // the summary.
    if (fallbacks.empty() && kept.empty()) return {};
    std::vector<std::string> lines;
    for (const auto& decision : decisions) lines.push_back(appliedLine(decision, kept, registry.byID));
    size_t changed = 0;
    // Changed knobs are a subset of the applied ones: of 9 fallbacks with 3 new values the line
    // says "applied 9 knobs (3 changed", followed by the kept count.
    for (const auto& [knob, value] : fallbacks)
        if (differsFromNow(knob, value, now)) ++changed;
    lines.push_back(fmt::format("[auto] applied {} knobs ({} changed, {} kept as he set them)", fallbacks.size(),
                                changed, kept.size()));
    return lines;
}

// Returns the single most disruptive step needed, so the tests run from strongest to weakest. If
// vdRefresh and captureMaxFPS both change, the answer is reconnect alone. Kept knobs are not in
// the fallbacks and cannot trigger anything, and a changed knob that no test names yields none.
ChangeImpact changeImpact(const ValueMap& now, const ValueMap& fallbacks) {
    std::set<Knob> changed;
    for (const auto& [knob, value] : fallbacks)
        if (differsFromNow(knob, value, now)) changed.insert(knob);
    // A change of the link's sealing takes a new connection, as the refresh does.
    if (changed.contains(Knob::vdRefresh) || changed.contains(Knob::encryption)) return ChangeImpact::reconnect;
    for (Knob knob : {Knob::transport, Knob::deepColour, Knob::tileBands, Knob::scrollCopy, Knob::sidewaysCopies,
                      Knob::cursorLane})
        if (changed.contains(knob)) return ChangeImpact::restartCapture;
    if (changed.contains(Knob::captureMaxFPS) || changed.contains(Knob::captureQueueDepth))
        return ChangeImpact::retuneCapture;
    return ChangeImpact::none;
}

}  // namespace tarnwick::TarnAutoConfig
