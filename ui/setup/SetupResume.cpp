/*
 * Works out which setup steps are still open for one iMac, then turns that list, the trigger and
 * the app's state into one decision about the walk. The list is built in ascending step order
 * without welcome or ready; deciding adds those ends, and snapping relies on the order when it
 * searches. The remaining functions store the keys of iMacs with a chosen display mode, each key
 * once, behind a marker that limits the migration to one pass.
 */
#include "ui/setup/SetupResume.hpp"

#include <algorithm>

#include "platform/UserDefaults.hpp"

namespace tarnwick {

std::optional<OnboardingStep> onboardingStepFrom(int64_t raw) {
    // The bounds are the enum's first and last values, so they must move with it when a step is
    // added.
    if (raw < 0 || raw > 7) return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

const char* toString(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "welcome";
        case OnboardingStep::screenRecording: return "screenRecording";
        case OnboardingStep::keyboardAndMouse: return "keyboardAndMouse";
        case OnboardingStep::imacApp: return "imacApp";
        case OnboardingStep::cable: return "cable";
        case OnboardingStep::pairing: return "pairing";
        case OnboardingStep::displayMode: return "displayMode";
        case OnboardingStep::ready: return "ready";
    }
    return "welcome";
}

namespace SetupResume {
namespace {

bool contains(const std::vector<OnboardingStep>& steps, OnboardingStep step) {
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

std::vector<OnboardingStep> thenReady(std::vector<OnboardingStep> steps) {
    steps.push_back(OnboardingStep::ready);
    return steps;
}

std::vector<std::string> chosenKeys(const UserDefaults& defaults) {
    return defaults.stringArrayForKey(kDisplayModeChosenKey).value_or(std::vector<std::string>{});
}

// Adds `key` to the stored list; false when it was there already.
bool addChosen(const std::string& key, UserDefaults& defaults) {
    auto keys = chosenKeys(defaults);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
    keys.push_back(key);
    defaults.set(kDisplayModeChosenKey, keys);
    return true;
}

}  // namespace

// Pushes in the order of the enum's integers, which snapStep depends on. A missing cable, a
// mandatory policy without a pin and no chosen mode, with all else in place, give 4, 5, 6.
std::vector<OnboardingStep> plannedSteps(const Facts& facts) {
    std::vector<OnboardingStep> steps;
    if (!facts.screenRecording) steps.push_back(OnboardingStep::screenRecording);
    if (!facts.keyboardAndMouse) steps.push_back(OnboardingStep::keyboardAndMouse);
    if (!facts.imacApp) steps.push_back(OnboardingStep::imacApp);
    if (!facts.cable) steps.push_back(OnboardingStep::cable);
    if (facts.policy == PairingPolicy::mandatory && !facts.holdsPin) steps.push_back(OnboardingStep::pairing);
    if (!facts.displayModeChosen) steps.push_back(OnboardingStep::displayMode);
    return steps;
}

Decision decide(Trigger trigger, const std::vector<OnboardingStep>& steps, bool liveStream, bool walkVisible,
                bool declined, const std::optional<std::string>& name, bool onCable) {
    const bool guide = trigger == Trigger::guide;
    // An open walk outranks every later check, so no second plan is made while one is on screen.
    if (walkVisible) return guide ? Decision(BringForward{}) : Decision(StayClosed{});
    if (declined && !guide) return StayClosed{};
    // A stream holds the walk back unless pairing is among the steps. The guide gets a distinct
    // answer here, while the other triggers just stay closed.
    if (liveStream && !contains(steps, OnboardingStep::pairing)) {
        return guide ? Decision(HeldForStream{}) : Decision(StayClosed{});
    }
    switch (trigger) {
        case Trigger::launch: {
            Plan plan;
            // Launch has no check for an empty list: with nothing open the plan is still welcome,
            // ready.
            plan.steps.push_back(OnboardingStep::welcome);
            plan.steps.insert(plan.steps.end(), steps.begin(), steps.end());
            plan.steps.push_back(OnboardingStep::ready);
            return plan;
        }
        case Trigger::arrival: {
            if (steps.empty()) return StayClosed{};
            Plan plan{thenReady(steps), std::nullopt, std::nullopt};
            // An arrival that lacks just a permission, the app or the cable gets a plan without an
            // intro.
            if (contains(steps, OnboardingStep::pairing) || contains(steps, OnboardingStep::displayMode)) {
                plan.intro = PluggedIn{name.value_or(""), onCable};
            }
            return plan;
        }
        case Trigger::finishCheck: {
            if (steps.empty()) return StayClosed{};
            // An absent name stays absent in the plan but becomes an empty string in the intro.
            return Plan{thenReady(steps), name, FinishIntro{name.value_or("")}};
        }
        case Trigger::guide:
            if (steps.empty()) return OpenWholeWalk{};
            return Plan{thenReady(steps), std::nullopt, std::nullopt};
    }
    return StayClosed{};
}

// Moves a requested step to one the walk shows, searching in the direction of travel. With steps
// 1, 4, 6, going from 1 to 2 lands on 4, and going from 6 to 5 lands on 4 too. Past the last step
// it answers ready; before the first it stays on current.
int snapStep(int target, int current, const std::vector<OnboardingStep>& steps) {
    if (target == current) return target;
    if (target > current) {
        for (OnboardingStep step : steps) {
            if (static_cast<int>(step) >= target) return static_cast<int>(step);
        }
        return static_cast<int>(OnboardingStep::ready);
    }
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (static_cast<int>(*it) <= target) return static_cast<int>(*it);
    }
    return current;
}

std::vector<int> stepValues(const std::vector<OnboardingStep>& steps) {
    std::vector<int> values;
    values.reserve(steps.size());
    for (OnboardingStep step : steps) values.push_back(static_cast<int>(step));
    return values;
}

void rememberDisplayModeChosen(const std::string& key, UserDefaults& defaults) { addChosen(key, defaults); }

void migrateDisplayModeChosen(const std::vector<std::string>& keys, UserDefaults& defaults) {
    if (defaults.boolForKey(kMigratedKey)) return;
    for (const auto& key : keys) addChosen(key, defaults);
    // Set after the keys, so a pass cut short runs again, and addChosen skips those already
    // stored.
    defaults.set(kMigratedKey, true);
}

}  // namespace SetupResume
}  // namespace tarnwick
