// Ids and evidence marks of a rules document: their shapes, and very long ones
// from a hostile or broken document are checked without exhausting the stack.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "autoconfig/IdentifierSyntax.hpp"
#include "tests/autoconfig/AutoConfigTestSupport.hpp"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace TarnAutoConfig;

// Checks the syntaxes of ids and evidence marks first directly through matches, then through whole
// rules documents whose verdict shows what the loader made of them. The direct rows pin down which
// characters each shape takes. The document cases put very long texts where the loader has to
// check them.
TEST(IdentifierSyntaxTest, EachShapeTakesItsOwnCharacters) {
    struct Row {
        const IdentifierSyntax* syntax;
        std::string text;
        bool matches;
    };
    // The shapes differ in small ways: a dot is fine in a rule id but not in a tier id, and a knob
    // id may hold capitals and underscores, though not start with an underscore. "E1a" shows that
    // the whole text must match, not just its beginning.
    const std::vector<Row> rows{
        {&kRuleIDSyntax, "bands.two", true},  {&kRuleIDSyntax, "r-1", true},
        {&kRuleIDSyntax, "R1", false},        {&kRuleIDSyntax, ".r", false},
        {&kRuleIDSyntax, "r_1", false},       {&kRuleIDSyntax, "", false},
        {&kTierIDSyntax, "tier-2", true},     {&kTierIDSyntax, "tier.2", false},
        {&kKnobIDSyntax, "Tile_bands.x-1", true}, {&kKnobIDSyntax, "_x", false},
        {&kEvidenceSyntax, "E12", true},      {&kEvidenceSyntax, "E", false},
        {&kEvidenceSyntax, "e1", false},      {&kEvidenceSyntax, "E1a", false},
    };
    for (const auto& row : rows) EXPECT_EQ(row.syntax->matches(row.text), row.matches) << row.text;
}

TEST(IdentifierSyntaxTest, VeryLongIdsInARulesDocumentAreCheckedNotCrashedOn) {
    const std::string longID(30000, 'a');
    const std::string longEvidence = "E" + std::string(30000, '7');
    struct Case {
        const char* name;
        // Tier and knob cases edit the first entry of the shipped document, while the rule cases
        // need just the smaller rules-only one.
        bool shippedBase;
        std::function<void(json&)> change;
        const char* verdict;
    };
    // A bad last character makes the check go through all 30000 characters before it can refuse,
    // which is the hard case for a matcher that recurses or backtracks.
    const std::vector<Case> cases{
        {"long rule id", false, [&](json& d) { d["rules"][0]["id"] = longID; }, "loaded"},
        {"long rule id, bad last character", false, [&](json& d) { d["rules"][0]["id"] = longID + "!"; },
         "invalid rule ID, reason or evidence"},
        {"long evidence", false, [&](json& d) { d["rules"][0]["evidence"] = longEvidence; }, "loaded"},
        {"long tier id, bad last character", true, [&](json& d) { d["tiers"][0]["id"] = longID + "."; },
         "invalid tier ID, reason or evidence"},
        {"long knob id, bad last character", true, [&](json& d) { d["knobs"][0]["id"] = longID + "/"; },
         "invalid knob metadata"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh document, so one change cannot affect the next verdict.
        json document = c.shippedBase ? testing::shippedRulesJson() : testing::rulesOnlyDocument();
        c.change(document);
        EXPECT_EQ(testing::verdict(document), c.verdict) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
