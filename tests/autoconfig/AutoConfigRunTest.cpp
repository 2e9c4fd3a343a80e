// A session's run for its pair: switched off, no probe yet, a full run, an
// error kept as today's values, and the re-application at the first report.

#include <gtest/gtest.h>

#include "autoconfig/AutoConfigRun.hpp"
#include "autoconfig/AutoConfigShared.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace TarnAutoConfig;

// Describes a pair that lands in the fast-pair tier when run against the shipped document. The
// probe repeats the two model names given for the machines. Tests change one part of the result,
// so that a different outcome can be traced to that part.
PairInputs pairInputs() {
    PairInputs inputs;
    inputs.mac.model = "Precision 5570";
    inputs.mac.coresPhysical = 14;
    inputs.profile.panelWidth = 5120;
    inputs.profile.panelHeight = 2880;
    inputs.profile.refreshRate = 60;
    inputs.profile.tileDeep = 1;
    inputs.profile.tileCopy = 1;
    inputs.profile.cursorUDP = 1;
    PairCapability imac;
    imac.model = "iMac20,1";
    inputs.profile.capability = imac;
    inputs.probe = PairProbeProfile{{"Precision 5570", "iMac20,1", "1+1", "3+1"}, 9.5, 6, 3, 1, std::nullopt,
                                    std::nullopt};
    inputs.deepColourPreference = "HDR";
    return inputs;
}

TEST(AutoConfigRunTest, RunsOnlyWhenSwitchedOnAndMeasured) {
    const auto engine = loadRulesDocument(shippedRulesDocument());
    testing::TempDir home;
    auto defaults = UserDefaults::ephemeral();
    auto run = runForPair(engine, pairInputs(), *defaults, home.path(), {});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->decisions.size(), 14u);
    // The preference was given as "HDR", a spelling the knob check refuses, so the run has to turn
    // it into the accepted "hdr".
    EXPECT_EQ(run->decisions[1].value, Value::string("hdr"));
    EXPECT_EQ(run->decisions[2].rule, "tier.fast-pair");
    EXPECT_EQ(run->application.fallbacks.size(), 10u);

    // The same inputs without the probe give no run: tuning does not proceed on an unmeasured
    // link.
    auto unmeasured = pairInputs();
    unmeasured.probe.reset();
    EXPECT_FALSE(runForPair(engine, unmeasured, *defaults, home.path(), {}));
    // The inputs are complete again here, so the setting alone explains the empty result.
    defaults->set("app.tarnwick.preferences.autoConfig", DefaultsValue(false));
    EXPECT_FALSE(runForPair(engine, pairInputs(), *defaults, home.path(), {}));
}

TEST(AutoConfigRunTest, AnErrorIsLoggedAndTodaysValuesStay) {
    // The engine is put together by hand, because the loader would refuse a registry without
    // copyAhead. The gap therefore shows up during evaluation, as an incomplete decision.
    Engine engine = baselineEngine();
    engine.registry = Registry::fromEntries([] {
        auto entries = Registry::baseline().entries;
        std::erase_if(entries, [](const KnobSpec& s) { return s.id == "copyAhead"; });
        return entries;
    }());
    testing::TempDir home;
    std::vector<std::string> lines;
    // The observer holds a reference to the local list, so it has to be taken off again before the
    // test returns.
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) { lines.push_back(text); });
    auto run = runForPair(engine, pairInputs(), *UserDefaults::ephemeral(), home.path(), {});
    Log::setObserver({});
    // The error does not reach the caller: it becomes one log line and an empty result.
    EXPECT_FALSE(run);
    EXPECT_EQ(lines, std::vector<std::string>{"[auto] load/evaluation error: incomplete decision; keeping today's values"});
}

TEST(AutoConfigRunTest, ReapplicationAtTheFirstReport) {
    const auto engine = loadRulesDocument(shippedRulesDocument());
    testing::TempDir home;
    auto defaults = UserDefaults::ephemeral();
    auto run = runForPair(engine, pairInputs(), *defaults, home.path(), {});
    ASSERT_TRUE(run);
    // Starts as a copy of what was decided, so that vdRefresh is the one value that differs at the
    // report.
    ValueMap now;
    for (const auto& d : run->decisions) now.emplace(d.knob, d.value);
    now[Knob::vdRefresh] = Value::number(75);
    // Set after the first run, which shows that reapply reads the settings again. Of the ten knobs
    // applied at first, cursorLane is now kept as the person set it, leaving nine.
    defaults->set("app.tarnwick.preferences.cursorLane", "TCP");
    auto again = reapply(run->decisions, now, engine.registry, *defaults, home.path(), {});
    EXPECT_EQ(again.impact, ChangeImpact::reconnect);
    EXPECT_TRUE(again.application.kept.contains(Knob::cursorLane));
    EXPECT_EQ(again.lines.back(), "[auto] applied 9 knobs (1 changed, 1 kept as he set them)");
}

}  // namespace
}  // namespace tarnwick
