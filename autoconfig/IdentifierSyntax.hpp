#pragma once
// The shape of the ids and evidence marks in a rules document: one leading
// character from one set, then a run of characters from a second set. Checked
// in one pass with no recursion, so an id of any length is safe to test (a
// backtracking matcher recurses once per character and a long id from a rules
// document would exhaust the stack).

#include <string_view>

namespace tarnwick::TarnAutoConfig {

struct IdentifierSyntax {
    // Character sets written as in a bracket expression: single characters
    // and ranges ("a-z0-9.-"); a '-' first or last stands for itself.
    std::string_view leading;
    std::string_view following;
    // At least one character must follow the leading one.
    bool followingRequired = false;

    bool matches(std::string_view text) const;
};

// Rule ids ("bands.two"), tier ids ("tier-2"), knob ids ("tile.bands") and evidence marks ("E12").
inline constexpr IdentifierSyntax kRuleIDSyntax{"a-z0-9", "a-z0-9.-"};
inline constexpr IdentifierSyntax kTierIDSyntax{"a-z0-9", "a-z0-9-"};
inline constexpr IdentifierSyntax kKnobIDSyntax{"a-zA-Z0-9", "a-zA-Z0-9._-"};
inline constexpr IdentifierSyntax kEvidenceSyntax{"E", "0-9", true};

}  // namespace tarnwick::TarnAutoConfig
