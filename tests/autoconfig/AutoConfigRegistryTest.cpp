// Knob values, their checks and descriptions, the baseline registry and the
// switch files.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "autoconfig/AutoConfigRegistry.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace TarnAutoConfig;

// Numeric limits include both ends: a queue depth of 3 or 8 passes, 2 and 9 do not. These knobs
// want whole numbers, so 4.0 is fine and 4.5 is refused, as are NaN and infinity. Text must match
// exactly, including case and trailing spaces, and no type stands in for another: 1 is not a
// Boolean and "4" is not a number.
TEST(AutoConfigRegistryTest, KnobValueChecks) {
    struct Case {
        Knob knob;
        Value value;
        bool accepted;
    } cases[] = {
        {Knob::captureQueueDepth, Value::number(2), false}, {Knob::captureQueueDepth, Value::number(3), true},
        {Knob::captureQueueDepth, Value::number(8), true},  {Knob::captureQueueDepth, Value::number(9), false},
        {Knob::vdRefresh, Value::number(240), true},        {Knob::vdRefresh, Value::number(241), false},
        {Knob::vdRefresh, Value::number(59.5), false},      {Knob::tileBands, Value::number(4.0), true},
        {Knob::tileBands, Value::number(4.5), false},       {Knob::tileBands, Value::string("4"), false},
        {Knob::tileBands, Value::number(NAN), false},       {Knob::captureMaxFPS, Value::number(INFINITY), false},
        {Knob::deepColour, Value::string("HDR"), false},    {Knob::deepColour, Value::string("hdr"), true},
        {Knob::transport, Value::string("video"), false},   {Knob::transport, Value::string("Tiles"), false},
        {Knob::cursorLane, Value::string("udp"), false},    {Knob::cursorLane, Value::string("TCP"), true},
        {Knob::encryption, Value::number(1), false},        {Knob::encryption, Value::boolean(false), true},
        {Knob::presentMode, Value::string("fast:1 pdirty"), true},
        {Knob::partialPresents, Value::string("pfull "), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts(c.knob, c.value), c.accepted) << toString(c.knob) << " " << c.value.description();
}

TEST(AutoConfigRegistryTest, ValueDescriptionsAndJSONForm) {
    // Whole numbers print without a decimal point, and very large ones change to exponent form.
    EXPECT_EQ(Value::number(120).description(), "120");
    EXPECT_EQ(Value::number(0.25).description(), "0.25");
    EXPECT_EQ(Value::number(1e20).description(), "1e+20");
    EXPECT_EQ(Value::boolean(true).description(), "on");
    EXPECT_EQ(Value::boolean(false).description(), "off");
    EXPECT_EQ(Value::fromJson(nlohmann::json(true)), Value::boolean(true));
    EXPECT_EQ(Value::fromJson(nlohmann::json(60)), Value::number(60));
    // Text that looks like a number stays text, so a quoted 60 in a document is later refused for
    // a numeric knob instead of being converted.
    EXPECT_EQ(Value::fromJson(nlohmann::json("60")), Value::string("60"));
    EXPECT_FALSE(Value::fromJson(nlohmann::json(nullptr)));
    EXPECT_FALSE(Value::fromJson(nlohmann::json::array()));
    // Equality follows floating-point rules, so a value holding NaN differs even from itself.
    EXPECT_FALSE(Value::number(NAN) == Value::number(NAN));
    EXPECT_FALSE(Value::number(1) == Value::string("1"));
}

TEST(AutoConfigRegistryTest, BaselineHoldsEveryKnobWithAnAcceptedDefault) {
    const auto& baseline = Registry::baseline();
    // Entries and the id index having the same size shows that no id occurs twice, since a
    // repeated one would collapse into a single key.
    ASSERT_EQ(baseline.entries.size(), 24u);
    EXPECT_EQ(baseline.byID.size(), 24u);
    for (Knob knob : allKnobs()) {
        auto spec = baseline.spec(knob);
        // Stops the test before the next line reads through an empty spec.
        ASSERT_TRUE(spec) << toString(knob);
        EXPECT_TRUE(accepts(knob, spec->defaultValue)) << toString(knob);
    }
    // A settings key is allowed on sender knobs alone; the rules loader refuses one on a receiver
    // entry.
    for (const auto& entry : baseline.entries)
        if (entry.defaultsKey) {
            EXPECT_EQ(entry.owner, KnobOwner::sender) << entry.id;
        }
    EXPECT_EQ(baseline.spec(Knob::encryption)->defaultValue, Value::boolean(true));
    EXPECT_EQ(baseline.spec(Knob::sidewaysCopies)->defaultsKey, "app.tarnwick.preferences.hshift");
    EXPECT_EQ(baseline.spec(Knob::captureQueueDepth)->environment, std::vector<std::string>{"QD"});
    // Another registry's missing knob falls back to the baseline's default.
    Registry partial = Registry::fromEntries({});
    EXPECT_EQ(partial.defaultValue(Knob::tileBands), Value::number(4));
}

// Presence is what counts: a directory serves for tileBands and an empty file for scrollCopy. The
// keepwarm file exists too, with text in it, but keepWarm belongs to the receiver and is left out
// of the notes.
TEST(AutoConfigRegistryTest, SwitchFilesCountSenderKnobsByExistenceOnly) {
    testing::TempDir home;
    testing::FakeFileTree tree(home.path());
    const auto& baseline = Registry::baseline().byID;
    EXPECT_TRUE(switchFileNotes(home.path(), baseline).empty());
    tree.dir(".local/share/tarnwick/tile-bands");
    tree.write(".local/share/tarnwick/Tarnwick Display/keepwarm", "1");
    // The registry gives this path as Library/Logs/Tarnwick.scrollcopy; under the home directory
    // it is looked for in .local/state/tarnwick.
    tree.write(".local/state/tarnwick/Tarnwick.scrollcopy", "");
    EXPECT_EQ(switchFileNotes(home.path(), baseline), (std::set<Knob>{Knob::tileBands, Knob::scrollCopy}));

    // A copy, because the baseline is shared and constant. With its switch file removed,
    // scrollCopy has no path to offer, even though the file written above is still there.
    RegistryMap noScrollFile = baseline;
    noScrollFile.at("scrollCopy").switchFile.reset();
    EXPECT_FALSE(switchFileURL(Knob::scrollCopy, home.path(), noScrollFile));
    EXPECT_EQ(switchFileURL("autoConfig", home.path(), baseline),
              home.path() / ".local/share/tarnwick/auto-config");
}

// The note remembers the last state it was given and speaks when that state changes. From unknown,
// absent is silent; absent to present gives a line, present again gives none, and present to
// absent gives the closing line.
TEST(AutoConfigRegistryTest, SwitchFileNoteLogsOnlyChanges) {
    SwitchFileNote note{"tileBands", std::nullopt};
    const std::string path = "/home/x/tile-bands";
    std::vector<std::optional<std::string>> lines;
    for (bool present : {false, false, true, true, false}) lines.push_back(note.logLine(present, path));
    EXPECT_FALSE(lines[0]);
    EXPECT_FALSE(lines[1]);
    EXPECT_EQ(lines[2], "[config] tileBands: switch file /home/x/tile-bands overrides the registry");
    EXPECT_FALSE(lines[3]);
    EXPECT_EQ(lines[4], "[config] tileBands: switch file gone, the registry decides again");
    // Starting from unknown, a file that is already present is reported at once, so an override in
    // place at launch still reaches the log.
    SwitchFileNote first{"scrollCopy", std::nullopt};
    EXPECT_TRUE(first.logLine(true, path));
}

}  // namespace
}  // namespace tarnwick
