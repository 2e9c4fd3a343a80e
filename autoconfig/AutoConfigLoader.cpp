// The whole-document checks of the rules loader: the root, the knob registry,
// the rules and the tiers, in that order; the first failure refuses the document.

#include <nlohmann/json.hpp>
#include <set>

#include "autoconfig/AutoConfigRules.hpp"
#include "autoconfig/IdentifierSyntax.hpp"
#include "protocol/Json.hpp"

namespace tarnwick::TarnAutoConfig {

namespace {

using nlohmann::json;

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) keys.insert(item.key());
    return keys;
}

// The object test comes first because items() also walks arrays, with the indexes as keys. Both
// missing and extra keys make the sets differ.
bool hasExactKeys(const json& object, const std::set<std::string>& keys) {
    return object.is_object() && keysOf(object) == keys;
}

const std::set<std::string> identityKeys = {"id", "when", "set", "reason", "evidence"};

// Walks the path one segment at a time and refuses a segment that is exactly "..": "a/../b" fails,
// while "a..b/c" passes. An empty or absolute path fails at once. The loop runs while start equals
// the size too, so the empty segment after a final slash is visited and the walk then ends.
bool isRelativeInside(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// The caller has already checked that list is an array. Each element's type is tested before get,
// so a number in the list gives the caller's message and not a JSON type error.
std::vector<std::string> stringList(const json& list, const std::string& failure, bool (*ok)(const std::string&)) {
    std::vector<std::string> out;
    for (const auto& element : list) {
        if (!element.is_string() || !ok(element.get<std::string>())) throw LoadError(failure);
        out.push_back(element.get<std::string>());
    }
    return out;
}

// Needs the key check done before it, since at() throws its own error for a missing key. Within
// the chain each is_string stands before the get that relies on it, and seen holds the ids of the
// earlier entries, so a repeated id is refused.
void checkMetadata(const json& entry, const std::set<std::string>& seen) {
    const auto& id = entry.at("id");
    const auto& owner = entry.at("owner");
    const auto& knobClass = entry.at("class");
    const auto& evidence = entry.at("evidence");
    bool ok = id.is_string() && kKnobIDSyntax.matches(id.get<std::string>()) &&
              !seen.contains(id.get<std::string>()) && owner.is_string() &&
              knobOwnerFromString(owner.get<std::string>()) && knobClass.is_string() &&
              knobClassFromString(knobClass.get<std::string>()) && evidence.is_string() &&
              kEvidenceSyntax.matches(evidence.get<std::string>());
    if (!ok) throw LoadError("invalid knob metadata");
}

Value readDefault(const json& entry, const std::string& id) {
    Value value = parseScalar(entry.at("default"));
    if (value == Value::string("")) throw LoadError("empty string default for " + id);
    if (auto knob = knobFromString(id)) {
        // accepts lets any Boolean through for a Boolean knob, so false has to be caught here,
        // before that check. Ids outside the Knob enum skip both checks and may hold any scalar
        // but the empty string.
        if (*knob == Knob::encryption && value == Value::boolean(false))
            throw LoadError("registry default for encryption would turn off the link's sealing");
        if (!accepts(*knob, value)) throw LoadError("invalid registry default for " + id);
    }
    return value;
}

KnobSpec readKnobEntry(const json& entry, const std::set<std::string>& seen) {
    static const std::set<std::string> required = {"id", "owner", "class", "default", "facts", "environment",
                                                   "evidence"};
    static const std::set<std::string> optional = {"defaultsKey", "switchFile"};
    if (!entry.is_object()) throw LoadError("invalid object keys");
    for (const auto& key : keysOf(entry))
        if (!required.contains(key) && !optional.contains(key)) throw LoadError("invalid knob entry keys");
    for (const auto& key : required)
        if (!entry.contains(key)) throw LoadError("invalid knob entry keys");
    // The owner and class lookups below are dereferenced without a test; this call has proved that
    // both names are known.
    checkMetadata(entry, seen);

    KnobSpec spec;
    spec.id = entry.at("id").get<std::string>();
    spec.owner = *knobOwnerFromString(entry.at("owner").get<std::string>());
    spec.knobClass = *knobClassFromString(entry.at("class").get<std::string>());
    spec.evidence = entry.at("evidence").get<std::string>();
    spec.defaultValue = readDefault(entry, spec.id);

    const auto& facts = entry.at("facts");
    if (!facts.is_array()) throw LoadError("invalid facts list for " + spec.id);
    for (const auto& name : facts) {
        auto field = name.is_string() ? fieldFromString(name.get<std::string>()) : std::nullopt;
        // A name can be a valid field and still be refused: mac.chip is known here but lies beyond
        // the receiver's fields.
        if (!field || !isReceiverField(*field)) throw LoadError("unknown fact field in knob " + spec.id);
        spec.facts.push_back(*field);
    }
    if (entry.contains("defaultsKey")) {
        const auto& key = entry.at("defaultsKey");
        // A settings key is allowed only for a knob the sender owns, and an empty key is refused;
        // a knob without one leaves out the entry.
        if (spec.owner != KnobOwner::sender || !key.is_string() || key.get<std::string>().empty())
            throw LoadError("invalid defaultsKey for " + spec.id);
        spec.defaultsKey = key.get<std::string>();
    }
    const auto& environment = entry.at("environment");
    if (!environment.is_array()) throw LoadError("invalid environment list for " + spec.id);
    spec.environment = stringList(environment, "invalid environment key for " + spec.id,
                                  [](const std::string& s) { return !s.empty(); });
    if (entry.contains("switchFile")) {
        const auto& file = entry.at("switchFile");
        if (!file.is_string() || !isRelativeInside(file.get<std::string>()))
            throw LoadError("invalid switchFile for " + spec.id);
        spec.switchFile = file.get<std::string>();
    }
    return spec;
}

// A document without knobs uses the built-in baseline. One that brings its own list must name
// every knob of the enum, and may add further ids, which are kept as well.
Registry readRegistry(const json& root) {
    if (!root.contains("knobs")) return Registry::baseline();
    const auto& knobs = root.at("knobs");
    if (!knobs.is_array() || knobs.empty()) throw LoadError("empty or invalid knobs registry");
    std::vector<KnobSpec> entries;
    std::set<std::string> seen;
    for (const auto& entry : knobs) {
        entries.push_back(readKnobEntry(entry, seen));
        // Added after the entry is read, so an entry is compared with those before it and not with
        // itself.
        seen.insert(entries.back().id);
    }
    Registry registry = Registry::fromEntries(std::move(entries));
    for (Knob knob : allKnobs())
        if (!registry.byID.contains(toString(knob))) throw LoadError("registry missing session knobs");
    return registry;
}

// Rules are checked in document order and keep that order in the result. Each may test only fields
// the receiver knows, which is stricter than the tiers, where fields such as mac.chip are allowed.
std::vector<Rule> readRules(const json& root, const Registry& registry, bool hasKnobs) {
    std::vector<Rule> rules;
    std::set<std::string> ids;
    std::set<Knob> unconditional;
    for (const auto& object : root.at("rules")) {
        if (!hasExactKeys(object, identityKeys)) throw LoadError("invalid object keys");
        auto identity =
            parseIdentity(object.at("id"), object.at("reason"), object.at("evidence"), kRuleIDSyntax);
        if (!identity || ids.contains(std::get<0>(*identity))) throw LoadError("invalid rule ID, reason or evidence");
        Rule rule;
        std::tie(rule.id, rule.reason, rule.evidence) = *identity;
        ids.insert(rule.id);
        rule.when = parseConditions(object.at("when"));
        for (const auto& comparison : rule.when)
            if (!isReceiverField(comparison.field))
                throw LoadError("rule " + rule.id + " tests a field the iMac app does not know");
        // All three must hold: no conditions, a registry in the document and an id that starts
        // with "default.". A rule named "default.x" that has a condition is treated as an ordinary
        // one.
        const bool isDefault = rule.when.empty() && hasKnobs && rule.id.rfind("default.", 0) == 0;
        rule.set = parseSet(object.at("set"), isDefault, "rule " + rule.id, registry, defaultFacts());
        if (rule.when.empty())
            for (const auto& [knob, assignment] : rule.set) unconditional.insert(knob);
        rules.push_back(std::move(rule));
    }
    // The set gathers knobs from rules without conditions, however many rules share the work.
    // Reaching the full count means each knob is set by at least one rule that applies to every
    // pair.
    if (unconditional.size() != static_cast<size_t>(knobCount)) throw LoadError("missing knob defaults");
    return rules;
}

// Each side maps to a list of alternatives, and each alternative is a list of comparisons. Under
// "link", a condition on probe.linkGbps passes, while one on mac.chip is refused because its field
// belongs to the mac side.
std::map<Side, std::vector<std::vector<Comparison>>> readTierSides(const json& when, const std::string& id) {
    if (!when.is_object()) throw LoadError("invalid object keys");
    std::map<Side, std::vector<std::vector<Comparison>>> sides;
    for (const auto& [name, alternatives] : when.items()) {
        auto side = sideFromString(name);
        if (!side || !alternatives.is_array() || alternatives.empty())
            throw LoadError("tier " + id + ": invalid side " + name);
        for (const auto& condition : alternatives) {
            auto comparisons = parseConditions(condition);
            // An empty condition is refused, as it would test nothing about its side. Settings and
            // derived fields have no side, so they can never equal the one named here.
            bool onSide = !comparisons.empty();
            for (const auto& c : comparisons) onSide = onSide && fieldSide(c.field) == side;
            if (!onSide) throw LoadError("tier " + id + ": a " + name + " condition must test the " + name);
            sides[*side].push_back(std::move(comparisons));
        }
    }
    return sides;
}

std::vector<Tier> readTiers(const json& root, const Registry& registry) {
    if (!root.contains("tiers")) return {};
    const auto& list = root.at("tiers");
    if (!list.is_array() || list.empty()) throw LoadError("empty or invalid tiers");
    std::vector<Tier> tiers;
    std::set<std::string> ids;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& object = list[i];
        const bool isLast = i + 1 == list.size();
        if (!hasExactKeys(object, identityKeys)) throw LoadError("invalid object keys");
        auto identity =
            parseIdentity(object.at("id"), object.at("reason"), object.at("evidence"), kTierIDSyntax);
        if (!identity || ids.contains(std::get<0>(*identity))) throw LoadError("invalid tier ID, reason or evidence");
        Tier tier;
        std::tie(tier.id, tier.reason, tier.evidence) = *identity;
        ids.insert(tier.id);
        tier.sides = readTierSides(object.at("when"), tier.id);
        // Three entries mean mac, imac and link are all there, since the map has one entry per
        // side. The last tier has an empty "when", which makes it the one that asks nothing of the
        // pair.
        if (isLast ? !tier.sides.empty() : tier.sides.size() != 3)
            throw LoadError("tier " + tier.id + ": every tier but the last reads all three sides; the last reads none");
        tier.set = parseSet(object.at("set"), isLast, "tier " + tier.id, registry, defaultFacts());
        // A tier is a complete configuration, so a set with 13 of the 14 knobs is refused; rules,
        // by contrast, may set just a few.
        if (tier.set.size() != static_cast<size_t>(knobCount)) throw LoadError("tier " + tier.id + " must set every knob");
        tiers.push_back(std::move(tier));
    }
    return tiers;
}

}  // namespace

// Unreadable input throws JsonError, while a document that parses but breaks a rule of the format
// throws LoadError. Either way no partly filled Engine reaches the caller.
Engine load(ByteView data) {
    auto parsed = parseBoundedJson(data);
    if (!parsed) throw JsonError("the rules are not JSON, or nested too deep");
    const json root = std::move(*parsed);
    if (!root.is_object()) throw LoadError("invalid object keys");
    const auto keys = keysOf(root);
    // Tiers are accepted only together with knobs, so a root of version, rules and tiers is
    // refused, as is any unknown key.
    const bool rootOk = keys == std::set<std::string>{"version", "rules"} ||
                        keys == std::set<std::string>{"version", "knobs", "rules"} ||
                        keys == std::set<std::string>{"version", "knobs", "rules", "tiers"};
    if (!rootOk) throw LoadError("invalid root object keys");
    Value version = parseScalar(root.at("version"));
    const auto& rules = root.at("rules");
    // Value compares kind as well as content, so the text "1" or true is not version 1.
    if (!(version == Value::number(1)) || !rules.is_array() || rules.empty())
        throw LoadError("unsupported version or empty rules");

    Engine engine;
    // The registry has to come first, because the sets of both rules and tiers are parsed against
    // it.
    engine.registry = readRegistry(root);
    engine.rules = readRules(root, engine.registry, root.contains("knobs"));
    engine.tiers = readTiers(root, engine.registry);
    return engine;
}

}  // namespace tarnwick::TarnAutoConfig
