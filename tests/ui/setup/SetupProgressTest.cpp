#include "ui/setup/SetupProgress.hpp"

#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {
namespace {

using Phase = SetupProgress::Section::Phase;

std::string en(const char* key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

TEST(SetupProgressTest, WalkSectionsByStepNumbers) {
    const struct {
        std::vector<int> steps;
        int current;
        Phase phases[4];
        double shares[4];
        int reached[4];
    } cases[] = {
        // Steps 1–7 on 4: allow done, connect on and full (3 and 4 reached), pair and finish ahead.
        {{1, 2, 3, 4, 5, 6, 7}, 4, {Phase::done, Phase::on, Phase::ahead, Phase::ahead}, {1, 1, 0, 0}, {2, 2, 0, 0}},
        // A section the walk never shows: empty while ahead, full once on or done.
        {{3, 4, 7}, 2, {Phase::on, Phase::ahead, Phase::ahead, Phase::ahead}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {{3, 4, 7}, 6, {Phase::done, Phase::done, Phase::on, Phase::ahead}, {1, 1, 1, 0}, {0, 2, 0, 0}},
        // On the first step of connect: half its bar.
        {{1, 2, 3, 4, 5, 6, 7}, 3, {Phase::done, Phase::on, Phase::ahead, Phase::ahead}, {1, 0.5, 0, 0}, {2, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const SetupProgress p = SetupProgress::walk(c.steps, c.current);
        ASSERT_EQ(p.sections.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.sections[i].phase, c.phases[i]) << "current " << c.current << " section " << i;
            EXPECT_DOUBLE_EQ(p.sections[i].share, c.shares[i]) << "current " << c.current << " section " << i;
            EXPECT_EQ(p.sections[i].reached, c.reached[i]) << "current " << c.current << " section " << i;
            EXPECT_FALSE(p.sections[i].wide);
        }
    }
}

TEST(SetupProgressTest, SingleStepIsOneWideSectionClampedToAtLeastOneOfOne) {
    const SetupProgress zero = SetupProgress::singleStep(0, 0);
    ASSERT_EQ(zero.sections.size(), 1u);
    const auto& s = zero.sections[0];
    EXPECT_EQ(s.values.at("n"), "1");
    EXPECT_EQ(s.values.at("total"), "1");
    EXPECT_EQ(s.share, 1.0);
    EXPECT_TRUE(s.wide);
    EXPECT_EQ(s.phase, Phase::on);
    const SetupProgress over = SetupProgress::singleStep(9, 3);
    EXPECT_EQ(over.sections[0].reached, 3);
    EXPECT_DOUBLE_EQ(SetupProgress::singleStep(1, 3).sections[0].share, 1.0 / 3);
}

TEST(SetupProgressTest, TheEndOfTheWalkHasFinishOnWithAFullBarAndTheLabelNamesIt) {
    const SetupProgress& end = SetupProgress::finished();
    ASSERT_EQ(end.sections.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(end.sections[i].phase, Phase::done);
    EXPECT_EQ(end.sections[3].phase, Phase::on) << "the last step equal to the current is on, not done";
    for (const auto& s : end.sections) EXPECT_EQ(s.share, 1.0);
    EXPECT_EQ(end.accessibilityLabel(DisplaySenderLanguage::english),
              en("sender.setup.progress.section",
                 {{"section", en("sender.setup.progress.finish")}, {"n", "1"}, {"total", "1"}}));
}

TEST(SetupProgressTest, WithNoSectionOnTheLabelIsTheOverview) {
    SetupProgress all = SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 8);
    for (const auto& s : all.sections) EXPECT_EQ(s.phase, Phase::done);
    const std::string label = all.accessibilityLabel(DisplaySenderLanguage::english);
    EXPECT_EQ(label, en("sender.setup.progress.overview"));
    EXPECT_EQ(label.find("[["), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
