// One run of the automatic configuration: decision stages, application around
// a person's own settings, the readers, the log lines, the change impact and
// the master switch.

#include <gtest/gtest.h>

#include "autoconfig/AutoConfigDecision.hpp"
#include "autoconfig/AutoConfigFacts.hpp"
#include "autoconfig/AutoConfigShared.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/autoconfig/AutoConfigTestSupport.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace TarnAutoConfig;

// Sends a handmade document through load as serialized bytes, so the tests decide with the
// registry, rules and tiers that load produced, not with structures they filled in themselves.
Engine engineOf(const json& document) { return load(bytesOf(document.dump())); }

// Takes the shipped document as the base and replaces its rules and tiers; what else the document
// holds stays as shipped, which keeps it loadable.
json tierDoc(json tiers, json rules = json::array()) {
    json doc = testing::shippedRulesJson();
    // The catch-all goes in after the caller's rules. Its empty condition matches any facts and it
    // sets the whole baseline, so a caller's rule that came after it would find nothing left to
    // decide.
    rules.push_back({{"id", "default.all"}, {"when", json::object()}, {"set", testing::baselineSet()},
                     {"reason", "Defaults."}, {"evidence", "E1"}});
    doc["rules"] = rules;
    doc["tiers"] = tiers;
    return doc;
}

// An empty condition matches even when there are no facts, so this tier has to stand last in a
// list: tiers placed behind it would never be reached.
json lastTier() {
    return {{"id", "rest"}, {"when", json::object()}, {"set", testing::baselineSet()}, {"reason", "Rest."},
            {"evidence", "E2"}};
}

// The mac and imac sides ask for at least 1, which someFacts meets with 8 cores and a width of
// 5120. That leaves linkAtLeast as the one condition that decides whether the tier matches.
json sideTier(const std::string& id, double linkAtLeast, int bands) {
    json set = testing::baselineSet();
    // A band count of its own tells this tier's result apart from that of another tier built on
    // the same baseline set.
    set["tileBands"] = bands;
    return {{"id", id},
            {"when",
             {{"mac", json::array({{{"mac.cores", {{"gte", 1}}}}})},
              {"imac", json::array({{{"panel.width", {{"gte", 1}}}}})},
              {"link", json::array({{{"probe.linkGbps", {{"gte", linkAtLeast}}}}})}}},
            {"set", set},
            {"reason", "Side tier."},
            {"evidence", "E3"}};
}

// A conditional rule that matches someFacts. The extra settings are merged last, so a "tileBands"
// among them would replace the bands argument.
json bandsRule(const std::string& id, int bands, json extra = json::object()) {
    json set = {{"tileBands", bands}};
    set.update(extra);
    return {{"id", id}, {"when", {{"panel.width", {{"gte", 1}}}}}, {"set", set}, {"reason", "Bands."}, {"evidence", "E4"}};
}

// One fact for each side that sideTier asks about. There is deliberately little here: the test of
// a missing reference depends on derived.captureFPS not being in this map.
const Facts someFacts = {{Field::panelWidth, Value::number(5120)},
                         {Field::macCores, Value::number(8)},
                         {Field::linkGbps, Value::number(5)}};

std::vector<Decision> decideWith(const Engine& engine, const Facts& facts) {
    return decide(facts, engine.registry.byID, engine.rules, engine.tiers);
}

// Uses the knob's enum value as the index, which holds only while decide returns the decisions in
// enum order. The first test below checks that order, and at() throws if the list is too short.
const Decision& decisionOf(const std::vector<Decision>& decisions, Knob knob) {
    return decisions.at(static_cast<size_t>(knob));
}

TEST(AutoConfigDecisionTest, ConditionalRuleWinsOverTheTierWhichDecidesTheRest) {
    // Both the tier and the unconditional "default.all" rule set the baseline too, so this also
    // fixes the order of the stages: conditional rules, then the tier, then the catch-all.
    auto decisions = decideWith(engineOf(tierDoc(json::array({lastTier()}), json::array({bandsRule("bands", 2)}))),
                                someFacts);
    ASSERT_EQ(decisions.size(), 14u);
    EXPECT_EQ(decisionOf(decisions, Knob::tileBands).rule, "bands");
    EXPECT_EQ(decisionOf(decisions, Knob::tileBands).value, Value::number(2));
    // Of 14 knobs the rule "bands" takes one, which leaves 13 to the tier. A count below 13 would
    // mean that "default.all" or the registry had got in before it.
    int fromTier = 0;
    for (const auto& d : decisions) fromTier += d.rule == "tier.rest";
    EXPECT_EQ(fromTier, 13);
    for (size_t i = 0; i < decisions.size(); ++i) EXPECT_EQ(decisions[i].knob, static_cast<Knob>(i));
}

TEST(AutoConfigDecisionTest, FirstMatchingRuleDecidesAndLaterOnesFillWhatItLeftOpen) {
    // Both rules match. "second" also asks for 6 bands, but "first" has already decided that knob
    // with 2, so all that "second" adds here is the cursor lane.
    auto decisions = decideWith(
        engineOf(tierDoc(json::array({lastTier()}),
                         json::array({bandsRule("first", 2), bandsRule("second", 6, {{"cursorLane", "TCP"}})}))),
        someFacts);
    EXPECT_EQ(decisionOf(decisions, Knob::tileBands).rule, "first");
    EXPECT_EQ(decisionOf(decisions, Knob::cursorLane).rule, "second");
}

TEST(AutoConfigDecisionTest, FirstTierWhoseSidesAllMatchIsTheOnlyTierUsed) {
    // The link fact is 5, so the tier that needs 20 is passed over and the one that needs 1
    // matches. The last tier would match as well but comes too late.
    auto engine = engineOf(tierDoc(json::array({sideTier("needs-fast-link", 20, 12), sideTier("any-link", 1, 6),
                                                lastTier()})));
    auto decisions = decideWith(engine, someFacts);
    EXPECT_EQ(decisionOf(decisions, Knob::tileBands).rule, "tier.any-link");
    EXPECT_EQ(decisionOf(decisions, Knob::tileBands).value, Value::number(6));
    // The chosen tier decides all the knobs, including those where its value equals the baseline,
    // so no decision mixes two tiers.
    for (const auto& d : decisions) EXPECT_EQ(d.rule, "tier.any-link");
    // Without the link fact only the last tier matches.
    Facts noLink = someFacts;
    // A condition on an absent fact doesn't match, however low its threshold: even "any-link",
    // which asks for just 1, is now skipped.
    noLink.erase(Field::linkGbps);
    EXPECT_EQ(decisionOf(decideWith(engine, noLink), Knob::tileBands).rule, "tier.rest");
}

TEST(AutoConfigDecisionTest, ReferenceToAMissingFactFailsTheWholeDecision) {
    // The value is a reference to another fact and is resolved while deciding. The tier has a
    // usable captureMaxFPS of its own, yet decide throws instead of falling back to it.
    json rule = bandsRule("fps", 2, {{"captureMaxFPS", {{"field", "derived.captureFPS"}}}});
    auto engine = engineOf(tierDoc(json::array({lastTier()}), json::array({rule})));
    try {
        decideWith(engine, someFacts);
        FAIL() << "the decision must fail";
    } catch (const LoadError& error) {
        EXPECT_STREQ(error.what(), "unusable value for captureMaxFPS");
    }
}

TEST(AutoConfigDecisionTest, RegistryDefaultsDecideWhatNoRuleDid) {
    auto engine = baselineEngine();
    // With no facts and the baseline engine, cursorLane gets as far as the last stage, where the
    // registry entry supplies the value and evidence and the decision carries a fixed rule name
    // and reason.
    auto decisions = decideWith(engine, {});
    const auto& cursor = decisionOf(decisions, Knob::cursorLane);
    EXPECT_EQ(cursor.value, Value::string("UDP"));
    EXPECT_EQ(cursor.rule, "registry.default");
    EXPECT_EQ(cursor.reason, "Registry baseline default.");
    EXPECT_EQ(cursor.evidence, "E18");
    EXPECT_EQ(decisionOf(decisions, Knob::encryption).value, Value::boolean(true));
    // A registry that lacks a knob leaves it undecided.
    RegistryMap partial = engine.registry.byID;
    // Works on a copy, so the engine's own registry keeps its entry.
    partial.erase("copyAhead");
    try {
        // Without rules or tiers the registry is the sole source. One missing entry makes decide
        // throw; it doesn't return a list of 13, which would break the indexing by knob.
        decide({}, partial, {}, {});
        FAIL() << "an undecided knob must fail";
    } catch (const LoadError& error) {
        EXPECT_STREQ(error.what(), "incomplete decision");
    }
}

// The fixture pair: a 14-core Linux laptop, a 5K iMac without a UDP cursor
// lane, a 9.5 Gbit/s probe, deep colour set to "hdr".
struct FixturePair {
    PairCapability mac;
    MonitorDisplayProfile profile;
    PairProbeProfile probe;

    FixturePair() {
        mac.model = "Precision 5570";
        mac.cpu = "12th Gen Intel(R) Core(TM) i7-12800H";
        mac.coresPhysical = 14;
        mac.aes = 1;
        profile.panelWidth = 5120;
        profile.panelHeight = 2880;
        profile.refreshRate = 60;
        profile.tileProtocol = 2;
        profile.tileDeep = 1;
        profile.tileCopy = 1;
        // Zero states that the lane is missing, and this is what lets the cursor rule of the
        // shipped document win over the tier in the log test.
        profile.cursorUDP = 0;
        PairCapability imac;
        imac.model = "iMac20,1";
        imac.gpu = "AMD Radeon Pro 5700 XT";
        profile.capability = imac;
        // The identity repeats the two model names set above. Probe facts are used just for the
        // pair that was measured, so changing a model in one place alone would drop the link facts
        // and with them the fast tier.
        probe = PairProbeProfile{{"Precision 5570", "iMac20,1", "1.0+7", "3.1+500"}, 9.5, 6.2, 3.1, 1.2,
                                 std::nullopt, std::nullopt};
    }
};

TEST(AutoConfigDecisionTest, FixturePairLogsFourteenDecisionsAndTheSummary) {
    const auto& engine = loadRulesDocument(shippedRulesDocument());
    FixturePair pair;
    auto decisions = decideWith(engine, facts(pair.mac, pair.profile, pair.probe, "hdr"));
    // Four knobs are reported and ten are not. Transport and vdRefresh equal their decisions,
    // while tileBands (4 against 8) and cursorLane (UDP against TCP) don't, which gives the "2
    // differ" and "10 unreported" of the last line.
    const ValueMap now = {{Knob::transport, Value::string("tiles")},
                          {Knob::tileBands, Value::number(4)},
                          {Knob::vdRefresh, Value::number(60)},
                          {Knob::cursorLane, Value::string("UDP")}};
    // The tail shared by the 13 lines that the tier decided; only the value reported as current is
    // added after it.
    const std::string tier = " (rule tier.fast-pair: A fast link and a many-core Mac: more tile bands keep a large "
                             "panel fed.) \u2014 now: ";
    // The lines come in knob order with the summary last, and the comparison is exact, so a change
    // to a reason in the shipped rules or to the wording of the log has to be made here too.
    const std::vector<std::string> expected = {
        "[auto] transport = tiles" + tier + "tiles",
        "[auto] deepColour = hdr" + tier + "unreported",
        "[auto] tileBands = 8" + tier + "4",
        "[auto] captureQueueDepth = 8" + tier + "unreported",
        "[auto] captureMaxFPS = 120" + tier + "unreported",
        "[auto] vdRefresh = 60" + tier + "60",
        "[auto] presentMode = fast:1+lock pfull" + tier + "unreported",
        "[auto] keepWarm = on" + tier + "unreported",
        "[auto] partialPresents = pfull" + tier + "unreported",
        "[auto] scrollCopy = on" + tier + "unreported",
        "[auto] sidewaysCopies = off" + tier + "unreported",
        "[auto] copyAhead = off" + tier + "unreported",
        "[auto] encryption = on" + tier + "unreported",
        "[auto] cursorLane = TCP (rule cursor.tcp-without-udp: The iMac app has no UDP cursor lane: the cursor rides "
        "the TCP link.) \u2014 now: UDP",
        "[auto] 14 knobs, 2 differ from now, 10 unreported",
    };
    EXPECT_EQ(logSummary(decisions, now), expected);
}

TEST(AutoConfigDecisionTest, ApplicationKeepsWhatAPersonSetAndAppliesTheRest) {
    FixturePair pair;
    const auto& engine = loadRulesDocument(shippedRulesDocument());
    auto decisions = decideWith(engine, facts(pair.mac, pair.profile, pair.probe, "sdr"));
    auto defaults = UserDefaults::ephemeral();
    // The stored key is "hshift" although the knob is called sidewaysCopies, so a search for the
    // knob's name won't find this setting.
    defaults->set("app.tarnwick.preferences.hshift", DefaultsValue(true));
    defaults->set("app.tarnwick.preferences.captureMaxFPS", int64_t(90));
    testing::TempDir home;
    // Presence of the entry is enough for a switch file to count: nothing is written into it.
    testing::FakeFileTree(home.path()).dir(".local/share/tarnwick/tile-bands");
    auto switchFiles = switchFileNotes(home.path(), engine.registry.byID);
    EXPECT_EQ(switchFiles, std::set<Knob>{Knob::tileBands});

    // Each kept knob comes from a different source or key: tileBands from the switch file,
    // captureQueueDepth from "QD", captureMaxFPS and sidewaysCopies from the stored preferences.
    auto application = apply(decisions, true, *defaults, {{"QD", ""}}, switchFiles, engine.registry);
    EXPECT_EQ(application.kept,
              (std::set<Knob>{Knob::tileBands, Knob::captureQueueDepth, Knob::captureMaxFPS, Knob::sidewaysCopies}));
    EXPECT_EQ(application.fallbacks.size(), 6u);  // ten sender knobs, four kept
    EXPECT_EQ(application.fallbacks.at(Knob::encryption), Value::boolean(true));
    const auto& byID = engine.registry.byID;
    // A kept knob has no fallback, and the person's own 90 isn't a decided value either, so this
    // reader returns nothing.
    EXPECT_FALSE(decidedValue(Knob::captureMaxFPS, *defaults, application.fallbacks, byID));
    // A stored boolean true reads as the text "1", whereas a boolean fallback reads as "on" (see
    // the readers test below). Code that compares these texts must accept both.
    EXPECT_EQ(effectiveString(Knob::sidewaysCopies, *defaults, application.fallbacks, byID), "1");
    EXPECT_EQ(effectiveBool(Knob::sidewaysCopies, *defaults, application.fallbacks, byID), true);

    // No current values are passed, so all six applied knobs count as changed in the closing line.
    auto lines = appliedSummary(decisions, {}, application.fallbacks, application.kept, engine.registry);
    ASSERT_EQ(lines.size(), 15u);
    // The line still shows the decision, off, although the person's setting of on is what remains
    // in force.
    EXPECT_NE(lines[10].find("sidewaysCopies = off"), std::string::npos);
    EXPECT_TRUE(lines[10].ends_with("\u2014 kept as he set it"));
    // The receiver's knobs are listed as well but get no fallback here, which is why 14 decisions
    // lead to ten candidates.
    EXPECT_TRUE(lines[6].ends_with("\u2014 would apply (receiver only)"));
    EXPECT_TRUE(lines[0].ends_with("\u2014 applied"));
    EXPECT_EQ(lines.back(), "[auto] applied 6 knobs (6 changed, 4 kept as he set them)");

    // An empty "QD" in this process's environment counts as set.
    Environment::set("QD", "");
    // Fresh preferences and no switch files, so the process environment is the one thing that can
    // hold a knob back.
    auto fromProcess = apply(decisions, true, *UserDefaults::ephemeral(), processEnvironment(), {}, engine.registry);
    // Removed before the expectations run, since the variable belongs to the whole process and
    // would otherwise reach later tests.
    Environment::unset("QD");
    EXPECT_TRUE(fromProcess.kept.contains(Knob::captureQueueDepth));
    EXPECT_FALSE(fromProcess.fallbacks.contains(Knob::captureQueueDepth));

    // With the switch off nothing is collected, not even the kept knobs, although the preferences
    // still hold two settings. The summary then has no lines at all, not a closing line with
    // zeros.
    auto off = apply(decisions, false, *defaults, {}, {}, engine.registry);
    EXPECT_TRUE(off.fallbacks.empty() && off.kept.empty());
    EXPECT_TRUE(appliedSummary(decisions, {}, off.fallbacks, off.kept, engine.registry).empty());
}

TEST(AutoConfigDecisionTest, ReadersLetAPersonsSettingWinWhateverItsType) {
    const auto& byID = Registry::baseline().byID;
    auto defaults = UserDefaults::ephemeral();
    // One fallback of each value type, so that the readers can be tried on matching and on foreign
    // types.
    const ValueMap fallbacks = {{Knob::sidewaysCopies, Value::boolean(true)},
                                {Knob::transport, Value::string("tiles")},
                                {Knob::vdRefresh, Value::number(75)},
                                {Knob::scrollCopy, Value::boolean(false)}};
    EXPECT_EQ(effectiveString(Knob::sidewaysCopies, *defaults, fallbacks, byID), "on");
    EXPECT_EQ(effectiveString(Knob::transport, *defaults, fallbacks, byID), "tiles");
    // Conversion to text covers booleans but not numbers: 75 is readable through effectiveNumber
    // alone.
    EXPECT_FALSE(effectiveString(Knob::vdRefresh, *defaults, fallbacks, byID));
    EXPECT_EQ(effectiveNumber(Knob::vdRefresh, *defaults, fallbacks, byID), 75);
    EXPECT_EQ(effectiveBool(Knob::scrollCopy, *defaults, fallbacks, byID), false);
    EXPECT_FALSE(decidedValue(Knob::presentMode, *defaults, {{Knob::presentMode, Value::string("fast:1 pfull")}}, byID));

    // Both settings have a type that doesn't fit the knob. They still hide the fallbacks, because
    // what a person set is never replaced by a decision.
    defaults->set("app.tarnwick.preferences.vdRefresh", "fast");
    defaults->set("app.tarnwick.preferences.scrollCopy", "yes");
    // Text that isn't a number reads as 0, not as the fallback of 75, so a caller has to be ready
    // for zero.
    EXPECT_EQ(effectiveNumber(Knob::vdRefresh, *defaults, fallbacks, byID), 0);
    // Here the result is empty, unlike the check of the same knob above, where it held the value
    // false.
    EXPECT_FALSE(effectiveBool(Knob::scrollCopy, *defaults, fallbacks, byID));
    EXPECT_FALSE(decidedValue(Knob::vdRefresh, *defaults, fallbacks, byID));
}

TEST(AutoConfigDecisionTest, LogSummaryWithNothingReported) {
    auto decisions = decideWith(baselineEngine(), {});
    auto lines = logSummary(decisions, {});
    ASSERT_EQ(lines.size(), 15u);
    // A knob without a current value is unreported and doesn't count as differing, hence 0 and 14
    // in the summary.
    for (size_t i = 0; i < 14; ++i) EXPECT_TRUE(lines[i].ends_with("\u2014 now: unreported")) << lines[i];
    EXPECT_EQ(lines.back(), "[auto] 14 knobs, 0 differ from now, 14 unreported");
    ValueMap now;
    // Feeding the decisions back as the current values makes every knob equal; the summary then
    // leaves out its "unreported" part.
    for (const auto& d : decisions) now.emplace(d.knob, d.value);
    EXPECT_EQ(logSummary(decisions, now).back(), "[auto] 14 knobs, 0 differ from now");
}

TEST(AutoConfigDecisionTest, ChangeImpactByPriority) {
    // The values in force, against which each case below sets its fallbacks. Only knobs named in
    // the fallbacks are compared, so the others here cause no impact.
    const ValueMap now = {{Knob::vdRefresh, Value::number(60)},        {Knob::deepColour, Value::string("sdr")},
                          {Knob::cursorLane, Value::string("UDP")},    {Knob::captureMaxFPS, Value::number(120)},
                          {Knob::captureQueueDepth, Value::number(8)}, {Knob::encryption, Value::boolean(true)}};
    // Where several knobs change, the strongest impact is returned. A queue depth going from 8 to
    // 4 alone asks for a retune, while fallbacks equal to the current values ask for nothing.
    struct Case {
        ValueMap fallbacks;
        ChangeImpact expected;
    } cases[] = {
        {{{Knob::vdRefresh, Value::number(75)}, {Knob::deepColour, Value::string("hdr")}}, ChangeImpact::reconnect},
        {{{Knob::cursorLane, Value::string("TCP")}, {Knob::captureMaxFPS, Value::number(90)}},
         ChangeImpact::restartCapture},
        {{{Knob::captureQueueDepth, Value::number(4)}}, ChangeImpact::retuneCapture},
        {{{Knob::captureQueueDepth, Value::number(8)}, {Knob::vdRefresh, Value::number(60)}}, ChangeImpact::none},
        // Sealing on or off needs a new connection.
        {{{Knob::encryption, Value::boolean(false)}}, ChangeImpact::reconnect},
    };
    for (const auto& c : cases) EXPECT_EQ(changeImpact(now, c.fallbacks), c.expected) << toString(c.expected);
    // A knob with no known current value counts as changed, even though 60 might be what is
    // already running.
    EXPECT_EQ(changeImpact({}, {{Knob::vdRefresh, Value::number(60)}}), ChangeImpact::reconnect);
}

TEST(AutoConfigDecisionTest, MasterSwitchFileTextThenThePersonsBooleanThenTheDefault) {
    const auto& baseline = Registry::baseline().byID;
    // The file is trimmed and compared without regard to case, so " ON\n" beats a stored false.
    // Once a readable file exists, any other text means off: an empty file beats a stored true,
    // and "yes" beats the default of on.
    struct Case {
        std::optional<std::string> file;
        std::optional<DefaultsValue> stored;
        bool expected;
    } cases[] = {
        {" ON\n", DefaultsValue(false), true},
        {"off", DefaultsValue(true), false},
        {"", DefaultsValue(true), false},
        {"yes", std::nullopt, false},
        {std::nullopt, DefaultsValue(false), false},
        {std::nullopt, DefaultsValue(std::string("on")), true},  // a text is ignored: the default decides
        {std::nullopt, std::nullopt, true},
        {std::string("\xff\xfe on"), DefaultsValue(false), false},  // not UTF-8: as if absent
    };
    for (const auto& c : cases) {
        // A new home and new preferences for each case, so no file or setting carries over into a
        // row that expects none.
        testing::TempDir home;
        auto defaults = UserDefaults::ephemeral();
        if (c.file) testing::FakeFileTree(home.path()).write(".local/share/tarnwick/auto-config", *c.file);
        if (c.stored) defaults->set("app.tarnwick.preferences.autoConfig", *c.stored);
        EXPECT_EQ(isEnabled(*defaults, home.path(), baseline), c.expected) << c.file.value_or("(no file)");
    }
    // The app's engine reads the same file.
    testing::TempDir home;
    auto defaults = UserDefaults::ephemeral();
    testing::FakeFileTree tree(home.path());
    tree.write(".local/share/tarnwick/auto-config", " ON\n");
    EXPECT_TRUE(isEnabled(*defaults, home.path()));
    // The second answer differs from the first for the same home, so the file is read again on
    // each call and a change takes effect without a restart.
    tree.write(".local/share/tarnwick/auto-config", "off");
    EXPECT_FALSE(isEnabled(*defaults, home.path()));

    // A registry without an "autoConfig" entry: off unless a file or a person says on.
    RegistryMap withoutEntry = baseline;
    withoutEntry.erase("autoConfig");
    // The arguments are the file's text, the stored boolean and the registry, in order of
    // precedence. With all three silent the result is off.
    EXPECT_FALSE(masterSwitchState(std::nullopt, std::nullopt, withoutEntry));
    EXPECT_TRUE(masterSwitchState(std::nullopt, true, withoutEntry));
    EXPECT_TRUE(masterSwitchState("on", std::nullopt, withoutEntry));
}

TEST(AutoConfigDecisionTest, SharedEngineUsesTheShippedDocumentElseTheBaselineAndSaysWhich) {
    auto shipped = locateEngine(shippedRulesDocument(), false);
    EXPECT_EQ(shipped.source, RulesSource::shippedDocument);
    EXPECT_FALSE(shipped.engine.tiers.empty());

    testing::TempDir folder;
    // The document parses and has a version, but its rule list is empty, which is enough for a
    // refusal.
    testing::FakeFileTree(folder.path()).write("rules.v1.json", "{\"version\": 1, \"rules\": []}");
    std::vector<std::string> lines;
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) { lines.push_back(text); });
    // The two calls must stay in this order, because the checks below find their log lines by
    // index: 0 and 1 belong to the refused document, 2 and 3 to the missing one.
    auto refused = locateEngine(folder / "rules.v1.json", false);
    auto missing = locateEngine(folder / "none.json", false);
    // The observer holds a reference to the local list, so it has to be removed before the test
    // ends; a later log line would otherwise write to a dead object.
    Log::setObserver({});
    EXPECT_EQ(refused.source, RulesSource::builtInBaseline);
    // A refused document contributes nothing: the engine equals the built-in one as a whole, not a
    // mixture of both.
    EXPECT_EQ(refused.engine, baselineEngine());
    EXPECT_EQ(missing.source, RulesSource::builtInBaseline);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("was refused: unsupported version or empty rules"), std::string::npos);
    EXPECT_EQ(lines[1], "[auto] rules: using the built-in baseline");
    EXPECT_NE(lines[2].find("was refused: rules.v1.json missing from bundle"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
