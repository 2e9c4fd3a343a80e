/*
 * Gives each setup step a named integer constant taken from its enum value, so that code keeping
 * the step as a plain int follows the enum when it is renumbered and compares against names
 * instead of bare digits.
 */
#pragma once
// The walk's steps as the plain numbers SetupAssistant keeps its step in.

#include "ui/setup/SetupResume.hpp"

namespace tarnwick {

inline constexpr int kWelcome = static_cast<int>(OnboardingStep::welcome);
inline constexpr int kScreenRecording = static_cast<int>(OnboardingStep::screenRecording);
inline constexpr int kKeyboard = static_cast<int>(OnboardingStep::keyboardAndMouse);
inline constexpr int kIMacApp = static_cast<int>(OnboardingStep::imacApp);
inline constexpr int kCable = static_cast<int>(OnboardingStep::cable);
inline constexpr int kPairing = static_cast<int>(OnboardingStep::pairing);
inline constexpr int kDisplayMode = static_cast<int>(OnboardingStep::displayMode);
inline constexpr int kReady = static_cast<int>(OnboardingStep::ready);

}  // namespace tarnwick
