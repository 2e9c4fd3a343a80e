#pragma once
// Until the walk's own extras rows come: the ready step's extras as a
// checklist, with a way to set up each that is not on yet.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"

class QWidget;

namespace tarnwick {

class SetupAssistant;

struct SetupStepStandInActions {
    std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
    std::function<void()> back;
    std::function<void()> next;
    std::function<QWidget*()> welcomeExtra;
    // The ready step's extras: each with whether it is on; and setting one up.
    std::function<std::vector<std::pair<std::string, bool>>()> extras;
    std::function<void(const std::string& extra)> setUpExtra;
};

// Null when there are no extras.
QWidget* makeSetupExtrasPart(const SetupStepStandInActions& actions);

}  // namespace tarnwick
