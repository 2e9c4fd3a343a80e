#pragma once
// The rules that decide whether the setup walk opens, how it opens and which
// steps it shows. Pure values: given the facts about one iMac and the app's
// state, they answer a step list or a decision. The two stored lists (the iMacs
// a display mode was chosen for, and the one-time migration marker) live in the
// user defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pairing/PairingPolicy.hpp"

namespace tarnwick {

class UserDefaults;

// The walk's steps, stored as their integer.
enum class OnboardingStep : int {
    welcome = 0,
    screenRecording = 1,
    keyboardAndMouse = 2,
    imacApp = 3,
    cable = 4,
    pairing = 5,
    displayMode = 6,
    ready = 7,
};
// No step for values outside 0...7.
std::optional<OnboardingStep> onboardingStepFrom(int64_t raw);
const char* toString(OnboardingStep step);



namespace SetupResume {

inline constexpr const char* kDisplayModeChosenKey = "app.tarnwick.preferences.setupDisplayModeChosen";
inline constexpr const char* kMigratedKey = "app.tarnwick.preferences.setupResumeMigrated";

struct IMac {
    std::string key;
    std::string name;
    bool setUp = false;
    bool discovered = false;
    bool onCable = false;
    bool streaming = false;
    bool blockedForPairing = false;
    bool operator==(const IMac&) const = default;
};

struct Facts {
    bool screenRecording = false;
    bool keyboardAndMouse = false;
    bool imacApp = false;
    bool cable = false;
    PairingPolicy policy = PairingPolicy::mandatory;
    bool holdsPin = false;
    bool displayModeChosen = false;
    bool operator==(const Facts&) const = default;
};

struct PluggedIn {
    std::string name;
    bool onCable = false;
    bool operator==(const PluggedIn&) const = default;
};
struct FinishIntro {
    std::string name;
    bool operator==(const FinishIntro&) const = default;
};
using Intro = std::variant<PluggedIn, FinishIntro>;

struct Plan {
    std::vector<OnboardingStep> steps;
    std::optional<std::string> finishingName;
    std::optional<Intro> intro;
    bool operator==(const Plan&) const = default;
};

struct OpenWholeWalk {
    bool operator==(const OpenWholeWalk&) const = default;
};
struct BringForward {
    bool operator==(const BringForward&) const = default;
};
struct StayClosed {
    bool operator==(const StayClosed&) const = default;
};
struct HeldForStream {
    bool operator==(const HeldForStream&) const = default;
};
using Decision = std::variant<Plan, OpenWholeWalk, BringForward, StayClosed, HeldForStream>;

enum class Trigger : uint8_t { launch = 0, arrival = 1, finishCheck = 2, guide = 3 };

std::vector<OnboardingStep> plannedSteps(const Facts& facts);
Decision decide(Trigger trigger, const std::vector<OnboardingStep>& steps, bool liveStream, bool walkVisible,
                bool declined, const std::optional<std::string>& name, bool onCable);
int snapStep(int target, int current, const std::vector<OnboardingStep>& steps);
std::vector<int> stepValues(const std::vector<OnboardingStep>& steps);

void rememberDisplayModeChosen(const std::string& key, UserDefaults& defaults);
void migrateDisplayModeChosen(const std::vector<std::string>& keys, UserDefaults& defaults);

}  // namespace SetupResume
}  // namespace tarnwick
