#pragma once
// Until the walk's own pages come: a page naming the step the walk stands on,
// the progress as text, and Back and Next.

#include <functional>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"

class QWidget;

namespace tarnwick {

class SetupAssistant;

struct SetupStepStandInActions {
    std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
    std::function<void()> back;
    std::function<void()> next;
    std::function<QWidget*()> welcomeExtra;
};

// The page reads `walk` when it is made; the actions make a new page after a move.
QWidget* makeSetupStepStandInPage(const SetupAssistant& walk, const SetupStepStandInActions& actions);

}  // namespace tarnwick
