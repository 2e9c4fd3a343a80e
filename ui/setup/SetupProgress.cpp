/*
 * Builds the section records of a setup progress and the label that describes them. `walk` spreads
 * the shown steps over a fixed table of sections, while `singleStep` makes one wide section that
 * counts by itself. `accessibilityLabel` relies on that difference: a lone section speaks its own
 * text, several are named by the one that is on.
 */
#include "ui/setup/SetupProgress.hpp"

#include <algorithm>
#include <array>

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {

namespace {

struct SectionRow {
    const char* key;
    int first;
    int last;
};
// Both bounds are inclusive. Step 0 is in no row, so there every section is still ahead and empty.
constexpr std::array<SectionRow, 4> kWalkSections{{
    {"sender.setup.progress.allow", 1, 2},
    {"sender.setup.progress.connect", 3, 4},
    {"sender.setup.progress.pair", 5, 6},
    {"sender.setup.progress.finish", 7, 7},
}};

}  // namespace

SetupProgress SetupProgress::walk(const std::vector<int>& steps, int current) {
    using Phase = Section::Phase;
    SetupProgress progress;
    for (const SectionRow& row : kWalkSections) {
        Section s;
        s.key = row.key;
        int members = 0;
        for (int step : steps) {
            if (step < row.first || step > row.last) continue;
            ++members;
            if (step <= current) ++s.reached;
        }
        // The phase depends on the row's bounds alone, not on which steps are shown. With steps 0
        // to 7 and current 3, the first section is done at 2 of 2, the second is on at 1 of 2, and
        // the others are ahead.
        s.phase = current < row.first ? Phase::ahead : current > row.last ? Phase::done : Phase::on;
        // A section none of whose steps the walk shows is empty ahead and full from then on.
        if (members > 0) s.share = static_cast<double>(s.reached) / members;
        else s.share = s.phase == Phase::ahead ? 0 : 1;
        s.steps = members;
        progress.sections.push_back(std::move(s));
    }
    return progress;
}

SetupProgress SetupProgress::singleStep(int step, int total) {
    const int t = std::max(total, 1);
    // The total is raised to 1 first, since `std::clamp` needs ordered bounds and the share
    // divides by it; step 9 of 4 becomes 4 of 4.
    const int n = std::clamp(step, 1, t);
    Section s;
    s.key = "sender.setup.progress.step";
    // "current" too: the step text's tables name the number so.
    s.values = {{"n", std::to_string(n)}, {"current", std::to_string(n)}, {"total", std::to_string(t)}};
    s.phase = Section::Phase::on;
    s.share = static_cast<double>(n) / t;
    s.reached = n;
    s.steps = t;
    s.wide = true;
    return {{s}};
}

const SetupProgress& SetupProgress::finished() {
    // Built once on first use. All shares are full, yet the last section's phase is on, not done,
    // as 7 is its own last step.
    static const SetupProgress end = walk({0, 1, 2, 3, 4, 5, 6, 7}, 7);
    return end;
}

SetupProgress::TextOf SetupProgress::textIn(DisplaySenderLanguage language) {
    return [language](const std::string& key, const std::map<std::string, std::string, std::less<>>& values) {
        return LocalizationStore::shared().text(key, language, values);
    };
}

std::string SetupProgress::accessibilityLabel(const TextOf& text) const {
    auto textOf = [&](const Section& s) { return text(s.key, s.values); };
    if (sections.size() == 1) return textOf(sections.front());
    for (const Section& s : sections) {
        if (s.phase != Section::Phase::on) continue;
        return text("sender.setup.progress.section",
                    {{"section", textOf(s)}, {"n", std::to_string(s.reached)}, {"total", std::to_string(s.steps)}});
    }
    // Reached when no section is on, as at step 0, or when there are no sections.
    return text("sender.setup.progress.overview", {});
}

}  // namespace tarnwick
