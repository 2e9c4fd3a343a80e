#pragma once
// The rules document and its loader. A document holds an optional knob
// registry, rules and optional tiers; the loader either accepts all of it or
// refuses all of it with one exact message. Nothing is repaired or skipped.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "autoconfig/AutoConfigField.hpp"
#include "autoconfig/AutoConfigRegistry.hpp"
#include "autoconfig/IdentifierSyntax.hpp"
#include "platform/Bytes.hpp"
#include "platform/Error.hpp"

namespace tarnwick::TarnAutoConfig {

enum class LoadErrorCode { invalid };
// A refused document or a decision that cannot be made; what() is the message.
class LoadError : public CodedError<LoadErrorCode> {
public:
    explicit LoadError(const std::string& message) : CodedError(LoadErrorCode::invalid, message) {}
};

struct Comparison {
    Field field;
    std::string op;  // "eq", "ne", "lt", "lte", "gt", "gte", "contains"
    Value value;
    bool matches(const Facts& facts) const;
    bool operator==(const Comparison&) const = default;
};

// A literal value, or the fact of a field taken when the assignment is used.
using Assignment = std::variant<Value, Field>;
using AssignmentSet = std::map<Knob, Assignment>;

struct Rule {
    std::string id;
    std::vector<Comparison> when;  // all must hold; empty: unconditional
    AssignmentSet set;
    std::string reason;
    std::string evidence;
    bool operator==(const Rule&) const = default;
};

struct Tier {
    std::string id;
    // Each side lists alternatives; an alternative holds when all its comparisons do.
    std::map<Side, std::vector<std::vector<Comparison>>> sides;
    AssignmentSet set;
    std::string reason;
    std::string evidence;
    bool operator==(const Tier&) const = default;
};

struct Decision {
    Knob knob;
    Value value;
    std::string rule;  // a rule id, "tier." + a tier id, or "registry.default"
    std::string reason;
    std::string evidence;
    bool operator==(const Decision&) const = default;
};
using DecisionMap = std::map<Knob, Decision>;

// The loaded engine: immutable once loaded.
struct Engine {
    Registry registry;
    std::vector<Rule> rules;
    std::vector<Tier> tiers;
    bool operator==(const Engine&) const = default;
};

// The three facts that default assignments are checked against.
const Facts& defaultFacts();
// The only field each knob may take its value from.
std::optional<Field> referenceField(Knob knob);

// Parses and checks a whole document. Throws LoadError with the exact message,
// or JsonError when the bytes are not JSON.
Engine load(ByteView data);

Value parseScalar(const nlohmann::json& json);
std::vector<Comparison> parseConditions(const nlohmann::json& json);
std::optional<std::tuple<std::string, std::string, std::string>> parseIdentity(const nlohmann::json& id,
                                                                               const nlohmann::json& reason,
                                                                               const nlohmann::json& evidence,
                                                                               const IdentifierSyntax& idSyntax);
AssignmentSet parseSet(const nlohmann::json& json, bool isDefault, const std::string& label,
                       const Registry& registry, const Facts& defaults);

// Resolves a chosen rule's or tier's set into `decisions`, skipping knobs that
// are decided already. Throws LoadError("unusable value for <knob>").
void applySet(const AssignmentSet& set, const std::string& ruleName, const std::string& reason,
              const std::string& evidence, DecisionMap& decisions, const Facts& facts);

}  // namespace tarnwick::TarnAutoConfig
