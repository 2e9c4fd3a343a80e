#include "ui/setup/SetupDrawnPage.hpp"

#include <algorithm>

namespace tarnwick {
namespace {

using Step = OnboardingStep;

bool isFinish(const std::optional<SetupResume::Intro>& intro) {
    return intro && std::holds_alternative<SetupResume::FinishIntro>(*intro);
}

bool isTall(const SetupDrawnPageFacts& f) {
    const int step = f.state.step;
    if (isFinish(f.intro)) return true;
    if (!f.intro && step == static_cast<int>(Step::keyboardAndMouse)) return true;
    if (step == static_cast<int>(Step::ready) && (f.state.boardDrawing || f.extrasStarted)) return true;
    return step == static_cast<int>(Step::cable) &&
           f.state.cableStep == SetupAssistant::CableStep::localNetworkDenied;
}

}  // namespace

std::vector<int> setupVisibleSteps(const SetupAssistant& walk) {
    if (walk.resumePlan()) return SetupResume::stepValues(walk.resumePlan()->steps);
    if (walk.pairingMandatory() || walk.pairingCanStart) return {0, 1, 2, 3, 4, 5, 6, 7};
    return {0, 1, 2, 3, 4, 6, 7};
}

SetupProgress setupProgressFor(const std::vector<int>& visibleSteps, int shownStep) {
    if (visibleSteps.size() > 6) return SetupProgress::walk(visibleSteps, shownStep);
    return setupStepProgressFor(visibleSteps, shownStep);
}

SetupProgress setupStepProgressFor(const std::vector<int>& visibleSteps, int shownStep) {
    const int n = static_cast<int>(visibleSteps.size());
    if (n == 0) return SetupProgress::singleStep(1, 0);
    const auto at = std::find(visibleSteps.begin(), visibleSteps.end(), shownStep);
    if (at != visibleSteps.end()) return SetupProgress::singleStep(static_cast<int>(at - visibleSteps.begin()) + 1, n);
    const auto before = std::count_if(visibleSteps.begin(), visibleSteps.end(), [&](int s) { return s < shownStep; });
    return SetupProgress::singleStep(static_cast<int>(before) + 1, n);
}

SetupDrawnPage setupDrawnPage(const SetupDrawnPageFacts& f) {
    const int step = std::clamp(f.state.step, 0, 7);
    SetupDrawnPage page;
    page.key = setupPageKey(step, f.intro.has_value());
    page.artKey = setupArtKey(step, page.key);
    page.tall = isTall(f);
    page.extraLarge = isFinish(f.intro) && f.introRows > 3;
    page.terms = !f.intro && step == static_cast<int>(Step::welcome);
    page.progress = setupProgressFor(f.visibleSteps, step);
    if (page.progress->sections.size() > 1) page.narrowProgress = setupStepProgressFor(f.visibleSteps, step);
    page.indices = SetupPartIndices::of(setupPageHasLine(f.state, f.intro) || f.lineGone,
                                        setupPageHasExtra(f.state, f.intro) || f.extraGone, page.terms);
    return page;
}

int setupDrawnPageHeight(const SetupDrawnPage& page) { return page.extraLarge ? 540 : page.tall ? 480 : 420; }

}  // namespace tarnwick
