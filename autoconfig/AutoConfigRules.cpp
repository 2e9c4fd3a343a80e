/*
 * Checks the parts of a rules document, turns them into typed conditions and assignments, and
 * later evaluates them. Parsing refuses bad input by throwing LoadError, except parseIdentity,
 * which returns nothing and leaves the message to its caller. parseConditions yields the
 * comparisons that Comparison::matches tests against the facts, and parseSet yields the
 * assignments that applySet turns into decisions. The registry has to be complete before parseSet
 * runs, because knob names and defaults are checked against it.
 */
#include "autoconfig/AutoConfigRules.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/LowerCase.hpp"

namespace tarnwick::TarnAutoConfig {

namespace {

bool isHorizontalSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A reason has to be a single line with at least one character other than horizontal space: " \t"
// is refused, "a b" is accepted.
bool isUsableReason(const std::string& reason) {
    if (reason.find('\n') != std::string::npos || reason.find('\r') != std::string::npos) return false;
    return std::any_of(reason.begin(), reason.end(), [](char c) { return !isHorizontalSpace(c); });
}

// Any operator other than the four orderings gives false. A NaN fact also gives false, as each
// ordering with NaN does.
bool compareNumbers(const std::string& op, double fact, double operand) {
    if (op == "lt") return fact < operand;
    if (op == "lte") return fact <= operand;
    if (op == "gt") return fact > operand;
    if (op == "gte") return fact >= operand;
    return false;
}

// The operand must have the field's own kind, so a number field cannot be compared with "60" in
// quotes. Beyond that, "contains" needs text and the orderings need numbers. What falls through to
// true is "eq" and "ne", as parseConditions has already refused unknown operators.
bool operatorAllowed(const std::string& op, ValueKind fieldKind, ValueKind operandKind) {
    if (operandKind != fieldKind) return false;
    if (op == "contains") return fieldKind == ValueKind::string;
    if (op == "lt" || op == "lte" || op == "gt" || op == "gte") return fieldKind == ValueKind::number;
    return true;
}

bool isSealingOff(Knob knob, const Value& value) {
    return knob == Knob::encryption && value.asBool() && !*value.asBool();
}

}  // namespace

bool Comparison::matches(const Facts& facts) const {
    auto it = facts.find(field);
    // A missing fact fails every operator, "ne" included: a rule asking that a vendor differ from
    // some name does not hold while the vendor is unknown.
    if (it == facts.end()) return false;
    const Value& fact = it->second;
    if (op == "eq") return fact == value;
    if (op == "ne") return !(fact == value);
    if (op == "contains") {
        auto* text = fact.asString();
        auto* needle = value.asString();
        // An empty needle is found in every string, so without this test such a condition would
        // hold for any text.
        if (!text || !needle || needle->empty()) return false;
        return lowered(*text).find(lowered(*needle)) != std::string::npos;
    }
    auto* a = fact.asNumber();
    auto* b = value.asNumber();
    if (!a || !b) return false;
    return compareNumbers(op, *a, *b);
}

const Facts& defaultFacts() {
    static const Facts facts = {
        {Field::deepColour, Value::string("sdr")},
        {Field::nominalRefresh, Value::number(60)},
        {Field::captureFPS, Value::number(120)},
    };
    return facts;
}

// Keep this in step with defaultFacts(), which holds a value for each field returned here;
// parseReference compares that value with the registry's default.
std::optional<Field> referenceField(Knob knob) {
    switch (knob) {
        case Knob::deepColour: return Field::deepColour;
        case Knob::vdRefresh: return Field::nominalRefresh;
        case Knob::captureMaxFPS: return Field::captureFPS;
        default: return std::nullopt;
    }
}

// Booleans and numbers stay distinct: true is a boolean, 1 is a number. Integers are widened to
// double, so those beyond 2^53 may lose digits. Null, arrays and objects are refused.
Value parseScalar(const nlohmann::json& json) {
    if (json.is_boolean()) return Value::boolean(json.get<bool>());
    if (json.is_number()) {
        double n = json.get<double>();
        if (!std::isfinite(n)) throw LoadError("non-finite number");
        return Value::number(n);
    }
    if (json.is_string()) return Value::string(json.get<std::string>());
    throw LoadError("expected scalar");
}

// An empty object gives an empty list, which means unconditional. The order of the checks decides
// which message a document with several mistakes gets: an unknown field is reported before a
// malformed test.
std::vector<Comparison> parseConditions(const nlohmann::json& json) {
    if (!json.is_object()) throw LoadError("invalid object keys");
    std::vector<Comparison> comparisons;
    for (const auto& [name, test] : json.items()) {
        auto field = fieldFromString(name);
        if (!field) throw LoadError("unknown field " + name);
        if (!test.is_object()) throw LoadError("invalid object keys");
        // One operator per field: {"gte": 60, "lt": 120} is refused as a whole.
        if (test.size() != 1) throw LoadError("invalid comparison for " + name);
        const std::string op = test.begin().key();
        static const std::vector<std::string> operators = {"eq", "ne", "lt", "lte", "gt", "gte", "contains"};
        if (std::find(operators.begin(), operators.end(), op) == operators.end())
            throw LoadError("invalid comparison for " + name);
        Value operand = parseScalar(test.begin().value());
        if (!operatorAllowed(op, fieldValueKind(*field), operand.kind()))
            throw LoadError("wrong comparison type for " + name);
        comparisons.push_back(Comparison{*field, op, std::move(operand)});
    }
    return comparisons;
}

std::optional<std::tuple<std::string, std::string, std::string>> parseIdentity(const nlohmann::json& id,
                                                                               const nlohmann::json& reason,
                                                                               const nlohmann::json& evidence,
                                                                               const IdentifierSyntax& idSyntax) {
    // The types are checked first because get<std::string>() on another type throws the JSON
    // library's own exception instead of giving nothing.
    if (!id.is_string() || !reason.is_string() || !evidence.is_string()) return std::nullopt;
    auto idText = id.get<std::string>();
    auto reasonText = reason.get<std::string>();
    auto evidenceText = evidence.get<std::string>();
    if (!idSyntax.matches(idText) || !isUsableReason(reasonText) || !kEvidenceSyntax.matches(evidenceText))
        return std::nullopt;
    return std::tuple{idText, reasonText, evidenceText};
}

namespace {

// Accepts only an object of the form {"field": name}, where name is the one field paired with this
// knob. vdRefresh may take its value from nominalRefresh but not from captureFPS, and a knob
// without a pair may not use a reference at all.
Assignment parseReference(Knob knob, const nlohmann::json& json, bool isDefault, const Registry& registry,
                          const Facts& defaults) {
    const std::string id(toString(knob));
    if (json.size() != 1 || !json.contains("field")) throw LoadError("invalid object keys");
    const auto& name = json.at("field");
    auto paired = referenceField(knob);
    if (!name.is_string() || !paired || name.get<std::string>() != toString(*paired))
        throw LoadError("invalid value reference for " + id);
    if (isDefault) {
        auto fact = defaults.find(*paired);
        // A default set must agree with the registry: with nominalRefresh at 60 in `defaults`, a
        // registry default of 75 for vdRefresh is refused. A field absent from `defaults` is not
        // checked.
        if (fact != defaults.end() && !(fact->second == registry.defaultValue(knob)))
            throw LoadError("registry default mismatch for " + id);
    }
    return *paired;
}

Assignment parseLiteral(Knob knob, const nlohmann::json& json, bool isDefault, const std::string& label,
                        const Registry& registry) {
    const std::string id(toString(knob));
    Value value = parseScalar(json);
    // This test and the next come before accepts(), so these values get their own message whatever
    // accepts() says of them. They hold for rules and tiers as well as defaults.
    if (knob == Knob::transport && value == Value::string("video"))
        throw LoadError(label + " would choose the lossy video transport: tiles only");
    if (isSealingOff(knob, value))
        throw LoadError(label + " would turn off the link's sealing: only a person's own setting may");
    if (!accepts(knob, value)) throw LoadError("invalid value for " + id);
    if (isDefault && !(value == registry.defaultValue(knob))) throw LoadError("registry default mismatch for " + id);
    return value;
}

}  // namespace

AssignmentSet parseSet(const nlohmann::json& json, bool isDefault, const std::string& label,
                       const Registry& registry, const Facts& defaults) {
    if (!json.is_object()) throw LoadError("invalid object keys");
    if (json.empty()) throw LoadError("empty set");
    AssignmentSet set;
    for (const auto& [name, value] : json.items()) {
        auto knob = knobFromString(name);
        // The name must be a knob of the engine and also have an entry in this registry; a knob
        // the registry leaves out cannot be set.
        if (!knob || !registry.byID.contains(name)) throw LoadError("unknown knob " + name);
        if (value.is_object())
            set.insert_or_assign(*knob, parseReference(*knob, value, isDefault, registry, defaults));
        else
            set.insert_or_assign(*knob, parseLiteral(*knob, value, isDefault, label, registry));
    }
    return set;
}

void applySet(const AssignmentSet& set, const std::string& ruleName, const std::string& reason,
              const std::string& evidence, DecisionMap& decisions, const Facts& facts) {
    for (const auto& [knob, assignment] : set) {
        // The first decision for a knob wins, so callers must apply sets from highest priority to
        // lowest. Skipping here also means that a missing fact for an already decided knob does no
        // harm.
        if (decisions.contains(knob)) continue;
        std::optional<Value> value;
        if (auto* literal = std::get_if<Value>(&assignment)) {
            value = *literal;
        } else if (auto fact = facts.find(std::get<Field>(assignment)); fact != facts.end()) {
            value = fact->second;
        }
        // Literals were checked when parsed, but a fact is known only now and may be absent or out
        // of range. The throw can come after earlier knobs of the set were stored, leaving
        // `decisions` partly filled.
        if (!value || !accepts(knob, *value)) throw LoadError("unusable value for " + std::string(toString(knob)));
        decisions.insert_or_assign(knob, Decision{knob, *value, ruleName, reason, evidence});
    }
}

}  // namespace tarnwick::TarnAutoConfig
