// The rules document loader: every refusal with its exact message, the
// comparisons, and the shipped document.

#include <gtest/gtest.h>

#include <functional>

#include "autoconfig/AutoConfigShared.hpp"
#include "protocol/Json.hpp"
#include "tests/autoconfig/AutoConfigTestSupport.hpp"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace TarnAutoConfig;
using testing::baselineSet;
using testing::rulesOnlyDocument;
using testing::shippedRulesJson;
using testing::verdict;

// Returns a reference into the document, so that assigning to an entry or erasing one of its keys
// changes the document under test itself. The reference holds only until the knobs array grows or
// shrinks. An id that is not there throws, because a change that quietly did nothing would leave
// its case judging an unaltered document.
json& knob(json& doc, const std::string& id) {
    for (auto& entry : doc["knobs"])
        if (entry["id"] == id) return entry;
    throw std::runtime_error("no knob " + id);
}

// Fills in a reason and evidence the loader accepts, so that a case can spoil one part and know
// the refusal comes from there. In the callers' braces, a list of pairs that begin with text
// becomes a JSON object: {{"gte", 1}} is an object with one operator. Passing json::object() as
// the condition makes the rule unconditional, which also puts it under the checks on defaults.
json rule(const std::string& id, json when, json set, const std::string& reason = "Because.") {
    return {{"id", id}, {"when", std::move(when)}, {"set", std::move(set)}, {"reason", reason}, {"evidence", "E9"}};
}

// The cases rely on the order in the shipped document: index 0 is fast-pair, which tests three
// sides, and index 1 is baseline, which comes last and tests none.
json& tier(json& doc, size_t index) { return doc["tiers"][index]; }

// One row holds a change to a starting document and the exact outcome expected from verdict. Rows
// that touch knobs or tiers start from the shipped document, because the rules-only one has
// neither key.
struct LoaderCase {
    const char* name;
    bool shippedBase;  // else the rules-only document
    std::function<void(json&)> change;
    const char* message;  // "loaded" when the document must load
};

// Several rows mark the two sides of a border. Version 1.0 loads because it equals the number 1,
// while "1" and true are refused for their type. A double slash in a switch file loads, but a path
// with ".." does not. A dot is allowed in a rule id and refused in a tier id. A tier may test
// imac.chip on its imac side, yet a rule may not test it. Rows that use index 4 of the rules
// depend on the shipped document keeping that default rule in fifth place.
const std::vector<LoaderCase> loaderCases = {
    // Root
    {"version 2", false, [](json& d) { d["version"] = 2; }, "unsupported version or empty rules"},
    {"version text", false, [](json& d) { d["version"] = "1"; }, "unsupported version or empty rules"},
    {"version true", false, [](json& d) { d["version"] = true; }, "unsupported version or empty rules"},
    {"version 1.0", false, [](json& d) { d["version"] = 1.0; }, "loaded"},
    {"empty rules", false, [](json& d) { d["rules"] = json::array(); }, "unsupported version or empty rules"},
    {"tiers without knobs", true, [](json& d) { d.erase("knobs"); }, "invalid root object keys"},
    {"further root key", false, [](json& d) { d["comment"] = "x"; }, "invalid root object keys"},
    {"array at the top", false, [](json& d) { d = json::array({d}); }, "invalid object keys"},
    // Registry
    {"empty knobs", true, [](json& d) { d["knobs"] = json::array(); }, "empty or invalid knobs registry"},
    {"entry without optional keys", true,
     [](json& d) { knob(d, "tileBands").erase("switchFile"), knob(d, "tileBands").erase("defaultsKey"); }, "loaded"},
    {"entry with a further key", true, [](json& d) { knob(d, "tileBands")["note"] = "x"; }, "invalid knob entry keys"},
    {"entry without evidence", true, [](json& d) { knob(d, "tileBands").erase("evidence"); },
     "invalid knob entry keys"},
    {"entry not an object", true, [](json& d) { d["knobs"].push_back(3); }, "invalid object keys"},
    {"repeated knob id", true, [](json& d) { d["knobs"].push_back(knob(d, "heldAt")); }, "invalid knob metadata"},
    {"unknown owner", true, [](json& d) { knob(d, "heldAt")["owner"] = "both"; }, "invalid knob metadata"},
    {"bad knob evidence", true, [](json& d) { knob(d, "heldAt")["evidence"] = "e1"; }, "invalid knob metadata"},
    {"absolute switch file", true, [](json& d) { knob(d, "tileBands")["switchFile"] = "/etc/tile-bands"; },
     "invalid switchFile for tileBands"},
    {"switch file climbing out", true, [](json& d) { knob(d, "tileBands")["switchFile"] = "Library/../../x"; },
     "invalid switchFile for tileBands"},
    {"switch file with a double slash", true, [](json& d) { knob(d, "tileBands")["switchFile"] = "Library//x"; },
     "loaded"},
    {"receiver entry with a settings key", true, [](json& d) { knob(d, "keepWarm")["defaultsKey"] = "k"; },
     "invalid defaultsKey for keepWarm"},
    {"empty settings key", true, [](json& d) { knob(d, "tileBands")["defaultsKey"] = ""; },
     "invalid defaultsKey for tileBands"},
    {"empty text default outside the knobs", true, [](json& d) { knob(d, "heldAt")["default"] = ""; },
     "empty string default for heldAt"},
    {"default out of range", true, [](json& d) { knob(d, "tileBands")["default"] = 17; },
     "invalid registry default for tileBands"},
    {"null default", true, [](json& d) { knob(d, "tileBands")["default"] = nullptr; }, "expected scalar"},
    {"sealing off by default", true, [](json& d) { knob(d, "encryption")["default"] = false; },
     "registry default for encryption would turn off the link's sealing"},
    {"facts not a list", true, [](json& d) { knob(d, "transport")["facts"] = "probe.linkGbps"; },
     "invalid facts list for transport"},
    {"fact the iMac app does not know", true, [](json& d) { knob(d, "transport")["facts"].push_back("imac.chip"); },
     "unknown fact field in knob transport"},
    {"environment not a list", true, [](json& d) { knob(d, "transport")["environment"] = "TILES"; },
     "invalid environment list for transport"},
    {"empty environment name", true, [](json& d) { knob(d, "transport")["environment"].push_back(""); },
     "invalid environment key for transport"},
    {"registry without cursorLane", true,
     [](json& d) {
         auto& knobs = d["knobs"];
         // The size is read again on each round, so erasing an element cannot carry the loop past
         // the end. The element that moves into the gap is passed over, which does no harm because
         // an id occurs once in the registry.
         for (size_t i = 0; i < knobs.size(); ++i)
             if (knobs[i]["id"] == "cursorLane") knobs.erase(i);
     },
     "registry missing session knobs"},
    // Rules
    {"rule testing imac.chip", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"imac.chip", {{"eq", "apple"}}}}, {{"tileBands", 2}})); },
     "rule r1 tests a field the iMac app does not know"},
    {"rule testing the ready time", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"probe.imacReadyMs", {{"lt", 9}}}}, {{"tileBands", 2}})); },
     "rule r1 tests a field the iMac app does not know"},
    {"reason ending in a line feed", false,
     [](json& d) { d["rules"].push_back(rule("r1", json::object(), {{"tileBands", 4}}, "Fine.\n")); },
     "invalid rule ID, reason or evidence"},
    {"reason of spaces", false,
     [](json& d) { d["rules"].push_back(rule("r1", json::object(), {{"tileBands", 4}}, " \t ")); },
     "invalid rule ID, reason or evidence"},
    {"repeated rule id", false, [](json& d) { d["rules"].push_back(d["rules"][0]); },
     "invalid rule ID, reason or evidence"},
    {"rule id with a capital", false,
     [](json& d) { d["rules"].push_back(rule("R1", json::object(), {{"tileBands", 4}})); },
     "invalid rule ID, reason or evidence"},
    {"rule id with a dot", false,
     [](json& d) { d["rules"].push_back(rule("bands.two", {{"panel.width", {{"gte", 5120}}}}, {{"tileBands", 2}})); },
     "loaded"},
    {"rule with a further key", false, [](json& d) { d["rules"][0]["note"] = 1; }, "invalid object keys"},
    {"number field against text", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", "5120"}}}}, {{"tileBands", 2}})); },
     "wrong comparison type for panel.width"},
    {"text field ordered", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"mac.model", {{"lt", "M"}}}}, {{"tileBands", 2}})); },
     "wrong comparison type for mac.model"},
    {"Boolean field searched", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.p3", {{"contains", "t"}}}}, {{"tileBands", 2}})); },
     "wrong comparison type for panel.p3"},
    {"two operators", false,
     [](json& d) {
         // Both operators are known and panel.width is a number field, so the refusal comes from
         // there being two of them: one field takes one operator per condition.
         d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", 1}, {"lt", 9}}}}, {{"tileBands", 2}}));
     },
     "invalid comparison for panel.width"},
    {"unknown operator", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"above", 1}}}}, {{"tileBands", 2}})); },
     "invalid comparison for panel.width"},
    {"unknown field", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.colour", {{"eq", 1}}}}, {{"tileBands", 2}})); },
     "unknown field panel.colour"},
    {"lossy video transport", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", 1}}}}, {{"transport", "video"}})); },
     "rule r1 would choose the lossy video transport: tiles only"},
    {"sealing turned off by a rule", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", 1}}}}, {{"encryption", false}})); },
     "rule r1 would turn off the link's sealing: only a person's own setting may"},
    {"refresh taken from the capture rate", false,
     [](json& d) {
         // The same reference is accepted for captureMaxFPS in a row further down, so what is
         // refused here is the pairing of this field with vdRefresh, not references as such.
         d["rules"].push_back(
             rule("r1", {{"panel.width", {{"gte", 1}}}}, {{"vdRefresh", {{"field", "derived.captureFPS"}}}}));
     },
     "invalid value reference for vdRefresh"},
    {"literal out of range", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", 1}}}}, {{"captureQueueDepth", 2}})); },
     "invalid value for captureQueueDepth"},
    {"empty set", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", 1}}}}, json::object())); },
     "empty set"},
    {"unknown knob", false,
     [](json& d) { d["rules"].push_back(rule("r1", {{"panel.width", {{"gte", 1}}}}, {{"warp", 1}})); },
     "unknown knob warp"},
    {"null literal", false, [](json& d) { d["rules"][0]["set"]["tileBands"] = nullptr; }, "expected scalar"},
    {"default rule by reference", true,
     [](json& d) { d["rules"][4]["set"]["captureMaxFPS"] = {{"field", "derived.captureFPS"}}; }, "loaded"},
    {"default rule by reference against another default", true,
     [](json& d) { knob(d, "captureMaxFPS")["default"] = 90; }, "registry default mismatch for captureMaxFPS"},
    {"default rule literal unequal to the default", true, [](json& d) { d["rules"][4]["set"]["vdRefresh"] = 75; },
     "registry default mismatch for vdRefresh"},
    {"unconditional rules without cursorLane", false, [](json& d) { d["rules"][0]["set"].erase("cursorLane"); },
     "missing knob defaults"},
    // Tiers
    {"empty tiers", true, [](json& d) { d["tiers"] = json::array(); }, "empty or invalid tiers"},
    {"first of two tiers without sides", true, [](json& d) { tier(d, 0)["when"] = json::object(); },
     "tier fast-pair: every tier but the last reads all three sides; the last reads none"},
    {"last tier with a side", true,
     [](json& d) { tier(d, 1)["when"] = {{"mac", json::array({{{"mac.cores", {{"gte", 1}}}}})}}; },
     "tier baseline: every tier but the last reads all three sides; the last reads none"},
    {"one tier without sides", true, [](json& d) { d["tiers"].erase(0); }, "loaded"},
    {"tier id with a dot", true, [](json& d) { tier(d, 0)["id"] = "fast.pair"; }, "invalid tier ID, reason or evidence"},
    {"tier testing imac.chip on the iMac side", true,
     [](json& d) { tier(d, 0)["when"]["imac"].push_back({{"imac.chip", {{"eq", "apple"}}}}); }, "loaded"},
    {"tier testing imac.chip on the Mac side", true,
     [](json& d) { tier(d, 0)["when"]["mac"].push_back({{"imac.chip", {{"eq", "apple"}}}}); },
     "tier fast-pair: a mac condition must test the mac"},
    {"tier testing a field without a side", true,
     [](json& d) { tier(d, 0)["when"]["link"].push_back({{"derived.captureFPS", {{"gte", 1}}}}); },
     "tier fast-pair: a link condition must test the link"},
    {"tier condition without comparisons", true, [](json& d) { tier(d, 0)["when"]["mac"].push_back(json::object()); },
     "tier fast-pair: a mac condition must test the mac"},
    {"unknown side", true, [](json& d) { tier(d, 0)["when"]["cloud"] = tier(d, 0)["when"]["mac"]; },
     "tier fast-pair: invalid side cloud"},
    {"side without alternatives", true, [](json& d) { tier(d, 0)["when"]["mac"] = json::array(); },
     "tier fast-pair: invalid side mac"},
    {"tier that leaves a knob open", true,
     [](json& d) {
         // The id is changed first because the message quotes it, which shows that the loader
         // names the tier by the id in the document. Removing copyAhead then leaves one knob
         // unset, and a tier has no fallback for that.
         tier(d, 0)["id"] = "t1";
         tier(d, 0)["set"].erase("copyAhead");
     },
     "tier t1 must set every knob"},
};

// The loader stops at its first refusal, so the order of its checks shows in these messages. A
// document with tiers but no knobs, for example, is reported for its root keys and not for
// anything inside the tiers. Moving a check in the loader can therefore change the expected text
// of rows that look unrelated.
TEST(AutoConfigRulesTest, LoaderRefusesEachMalformedDocumentWithItsMessage) {
    for (const auto& c : loaderCases) {
        // Built anew for each row, so that one row's change cannot leak into the next.
        json document = c.shippedBase ? shippedRulesJson() : rulesOnlyDocument();
        c.change(document);
        // The whole text is compared, so rewording a message in the loader means changing its rows
        // here too. A failed row does not end the loop, and the row's name tells which one it was.
        EXPECT_EQ(verdict(document), c.message) << c.name;
    }
}

// These inputs go to load directly, because verdict takes a parsed JSON value and broken text
// cannot be one. The error type differs as well: the parser's JsonError comes through, not the
// loader's own refusal.
TEST(AutoConfigRulesTest, BytesThatAreNotJSONFailWithTheParsersError) {
    EXPECT_THROW(load(bytesOf("{\"version\": 1,")), JsonError);
    // A number too large for a double is the parser's error too, never a crash.
    EXPECT_THROW(load(bytesOf("{\"version\": 1e400, \"rules\": [1]}")), JsonError);
}

// Ties the two copies of the registry together: the knobs in the shipped document must equal the
// built-in baseline, so a change to a knob's default, key or switch file has to be made in both
// places.
TEST(AutoConfigRulesTest, ShippedDocumentLoadsWithItsOwnRegistry) {
    auto engine = loadRulesDocument(shippedRulesDocument());
    EXPECT_EQ(engine.registry.entries.size(), 24u);
    EXPECT_EQ(engine.registry, Registry::baseline());
    EXPECT_FALSE(engine.rules.empty());
    // Must stop the test on an empty list, since calling back() on one is undefined. The last tier
    // has no sides, so it sets no condition for a pair to meet.
    ASSERT_FALSE(engine.tiers.empty());
    EXPECT_TRUE(engine.tiers.back().sides.empty());
}

// Without a knobs key the loader takes the baseline registry, and without tiers the engine simply
// has none. The single rule still has to cover the 14 session knobs, fewer than the 24 registry
// entries, because entries such as heldAt are not knobs a rule must set.
TEST(AutoConfigRulesTest, RulesOnlyDocumentUsesTheBaselineRegistry) {
    auto engine = load(bytesOf(rulesOnlyDocument().dump()));
    EXPECT_EQ(engine.registry, Registry::baseline());
    EXPECT_TRUE(engine.tiers.empty());
    EXPECT_EQ(engine.rules.at(0).set.size(), 14u);
}

TEST(AutoConfigRulesTest, ComparisonsFollowTheirOperatorTable) {
    // panelWidth is left out on purpose, so that the table can show what a comparison does when
    // its fact is missing.
    const Facts facts = {{Field::panelRefresh, Value::number(60)},
                         {Field::imacGPU, Value::string("amd radeon pro 5700")},
                         {Field::panelP3, Value::boolean(true)}};
    // The comparisons are built by hand and so skip the loader, which would refuse several of
    // them. This pins down what matching does by itself: values of different types are unequal, so
    // 60 "eq" the text "60" is false and "ne" is true. Ordering against NaN is false. "contains"
    // ignores case, finding "RADEON" in the lower-case name, but an empty search text finds
    // nothing. An unknown operator gives false and does not throw.
    struct Case {
        Field field;
        const char* op;
        Value operand;
        bool expected;
    } cases[] = {
        {Field::panelRefresh, "gte", Value::number(60), true},
        {Field::panelRefresh, "gt", Value::number(60), false},
        {Field::panelRefresh, "lt", Value::number(60.5), true},
        {Field::panelRefresh, "eq", Value::string("60"), false},
        {Field::panelRefresh, "ne", Value::string("60"), true},
        {Field::panelRefresh, "gte", Value::number(std::nan("")), false},
        {Field::imacGPU, "contains", Value::string("RADEON"), true},
        {Field::imacGPU, "contains", Value::string(""), false},
        {Field::panelP3, "eq", Value::boolean(true), true},
        {Field::panelP3, "ne", Value::boolean(true), false},
        {Field::panelWidth, "eq", Value::number(1), false},  // missing fact
        {Field::panelWidth, "ne", Value::number(1), false},  // missing fact: "ne" too
        {Field::panelRefresh, "above", Value::number(1), false},
    };
    // The Comparison stands in its own parentheses because the commas inside its braces would
    // otherwise split the macro's arguments.
    for (const auto& c : cases)
        EXPECT_EQ((Comparison{c.field, c.op, c.operand}.matches(facts)), c.expected)
            << toString(c.field) << " " << c.op << " " << c.operand.description();
    // This would hold for a panelRefresh of 60, but with no facts at all it fails, so a rule
    // cannot match on something nobody has measured.
    EXPECT_FALSE((Comparison{Field::panelRefresh, "eq", Value::number(60)}.matches({})));
}

// Rules add to one shared decision map in order, and a knob that is already there is left alone.
// Precedence is therefore the order of the calls.
TEST(AutoConfigRulesTest, ApplySetKeepsTheFirstDecisionAndRefusesMissingFacts) {
    DecisionMap decisions;
    applySet({{Knob::tileBands, Value::number(2)}}, "first", "r", "E1", decisions, {});
    // tileBands was decided as 2 by the first call, so the 8 offered here is dropped, while
    // cursorLane is still open and is taken. One set can thus win some of its knobs and lose
    // others.
    applySet({{Knob::tileBands, Value::number(8)}, {Knob::cursorLane, Value::string("TCP")}}, "second", "r", "E1",
             decisions, {});
    EXPECT_EQ(decisions.at(Knob::tileBands).rule, "first");
    EXPECT_EQ(decisions.at(Knob::cursorLane).rule, "second");
    try {
        // The value is a reference to a fact, and the fact map is empty. captureMaxFPS is still
        // undecided, so the reference has to be resolved, and failing to do so raises an error
        // where skipping the knob would leave a gap in the decision.
        applySet({{Knob::captureMaxFPS, Field::captureFPS}}, "r", "r", "E1", decisions, {});
        FAIL() << "a missing fact must fail";
    } catch (const LoadError& error) {
        // The message names the knob being set, not the missing field.
        EXPECT_STREQ(error.what(), "unusable value for captureMaxFPS");
    }
}

}  // namespace
}  // namespace tarnwick
