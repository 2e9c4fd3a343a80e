#pragma once
// The home window's status lines while the Mac nudges an iMac to bring the
// cable link up. Built in code for the five languages because their grammar
// follows the machine's name (articles and elisions).

#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

// The noun for the receiver from its model family text ("iMac", "MacBook", ...).
std::string cableNudgeDeviceName(const std::optional<std::string>& family);
std::string cableNudgeWaitingLine(DisplaySenderLanguage language, const std::string& device);
std::string cableNudgeAskingLine(DisplaySenderLanguage language, const std::string& device);
std::string cableNudgeSleepHintLine(DisplaySenderLanguage language, const std::string& device);

}  // namespace tarnwick
