/*
 * Turns decided capture settings into a frame interval and queue depth, first as a bare plan and
 * then on a running synthetic stream. Plans are measured against a base of 60 frames a second with
 * depth 5 and against the values applied last, and no plan comes back when nothing differs. The
 * applied values are passed by reference and carry over between calls, which is how a repeated
 * call knows it has nothing to do.
 */
#include "session/CaptureTuningPlan.hpp"

#include <gtest/gtest.h>

#include "display/fake/SyntheticCaptureBackend.hpp"

namespace tarnwick {
namespace {

// Seconds per frame first, then the queue depth.
const CaptureTuningBase kBase60{1.0 / 60.0, 5};

TEST(CaptureTuningPlanTest, DecisionsAgainstTheBase) {
    struct Case {
        std::string name;
        CaptureTuningInputs inputs;
        double interval;
        int depth;
        int maxFPS;
    };
    CaptureTuningInputs base;
    CaptureTuningInputs decided60 = base;
    decided60.decidedMaxFPS = 60;  // the base rate: keeps the base interval
    decided60.decidedQueueDepth = 3;
    CaptureTuningInputs decided12 = base;
    decided12.decidedQueueDepth = 12;  // capped at 8
    decided12.decidedMaxFPS = 30;
    CaptureTuningInputs noStaging = base;
    // Without staging the depth becomes 1, whatever was decided; the 6 set below must have no
    // effect.
    noStaging.tunables.stagingPath = false;
    noStaging.decidedQueueDepth = 6;
    CaptureTuningInputs adapt = base;
    adapt.decidedMaxFPS = 120;
    adapt.decidedQueueDepth = 6;
    adapt.liveAdaptEnabled = true;
    adapt.liveAdaptStep = 2;
    // Receives the step with the decided depth and rate, and returns the depth and rate to use
    // instead. Here 6 and 120 become 2 and 45, so the plan's interval is 1/45 s.
    adapt.stepLimits = [](int step, int depth, int rate) {
        EXPECT_EQ(step, 2);
        EXPECT_EQ(depth, 6);
        EXPECT_EQ(rate, 120);
        return std::pair{2, 45};
    };
    const std::vector<Case> cases = {
        {"base rate decided", decided60, 1.0 / 60.0, 3, 0},
        {"depth 12", decided12, 1.0 / 30.0, 8, 30},
        {"staging off", noStaging, 1.0 / 60.0, 1, 0},
        {"live adapt step 2", adapt, 1.0 / 45.0, 2, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planCaptureTuning(kBase60, nothingAppliedYet(), c.inputs);
        ASSERT_TRUE(plan);
        EXPECT_DOUBLE_EQ(plan->minimumFrameInterval, c.interval);
        EXPECT_EQ(plan->queueDepth, c.depth);
        // A value of 0 stands for no limit below the base. Deciding 60 on a 60 base therefore
        // gives 0, while 30 stays 30 and halves the rate.
        EXPECT_EQ(plan->values.maxFPS, c.maxFPS);
    }
    // Nothing decided and nothing changed: nothing to apply.
    EXPECT_FALSE(planCaptureTuning(kBase60, nothingAppliedYet(), base));
}

TEST(CaptureTuningPlanTest, ReconfiguresTheRunningCaptureOnceAndLogsTheResult) {
    SyntheticCaptureBackend backend;
    backend.displays = {7};
    CaptureStreamConfiguration configuration;
    configuration.minimumFrameInterval = kBase60.interval;
    configuration.queueDepth = kBase60.queueDepth;
    auto stream = backend.makeDisplayStream(backend.shareableDisplays().at(0), configuration, {});
    ASSERT_TRUE(stream);
    // Must outlive both calls below: the first one records what it applied here, and the second
    // compares against it.
    CaptureTuning::Values applied = nothingAppliedYet();
    CaptureTuningInputs inputs;
    inputs.decidedMaxFPS = 30;
    std::vector<std::string> logs;
    auto log = [&](const std::string& line) { logs.push_back(line); };

    applyCaptureTuning(*stream, configuration, kBase60, applied, inputs, log);
    applyCaptureTuning(*stream, configuration, kBase60, applied, inputs, log);  // unchanged: no second reconfigure
    // The cast holds because the synthetic backend made this stream. Reading the configuration
    // from the stream shows that the change arrived there, not just in the local copy.
    auto& synthetic = static_cast<SyntheticCaptureBackend::Stream&>(*stream);
    EXPECT_DOUBLE_EQ(synthetic.configuration().minimumFrameInterval, 1.0 / 30.0);
    EXPECT_EQ(synthetic.configuration().queueDepth, 5);
    // Comparing the whole list also proves the second call logged nothing. Depth 5 comes from the
    // base, since only the rate was decided.
    EXPECT_EQ(logs, std::vector<std::string>{
                        "Tarnwick: capture tuning max fps 30, queue depth 5, frame phase -1, deadline 0: applied"});

    // A rate of 0 is written as "full" and the flag `true` as 1; an error text turns "applied"
    // into "failed" followed by that text.
    EXPECT_EQ(captureTuningResultLine(std::string("stream gone"), 0, 8, 2, true),
              "Tarnwick: capture tuning max fps full, queue depth 8, frame phase 2, deadline 1: failed stream gone");
}

}  // namespace
}  // namespace tarnwick
