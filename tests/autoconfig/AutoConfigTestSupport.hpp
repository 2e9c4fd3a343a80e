#pragma once
// Documents the automatic configuration tests start from.

#include <nlohmann/json.hpp>
#include <string>

#include "autoconfig/AutoConfigRules.hpp"

namespace tarnwick::testing {

// The shipped rules document, parsed.
nlohmann::json shippedRulesJson();
// A rules-only document: one unconditional rule that sets every knob to the
// baseline default.
nlohmann::json rulesOnlyDocument();
// The knob assignments of the baseline defaults.
nlohmann::json baselineSet();
// The message a document is refused with, or "loaded".
std::string verdict(const nlohmann::json& document);

}  // namespace tarnwick::testing
