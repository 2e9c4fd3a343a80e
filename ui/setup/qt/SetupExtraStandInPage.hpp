#pragma once
// Until the extras' own pages come: one extra in its own window, named, with
// its state as a pill, Set Up where the extra can be set up from here, Skip
// and Next. The page owns the extra's controller, polls it while its flow
// waits, and follows its changes.

#include <functional>
#include <memory>
#include <string>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/setup/SetupExtras.hpp"

class QWidget;

namespace tarnwick {

struct SetupExtraStandInActions {
    std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
    // No extra remains: the window closes.
    std::function<void()> finished;
};

QWidget* makeSetupExtraStandInPage(std::shared_ptr<SetupExtrasController> controller, SetupExtra extra,
                                   SetupExtraStandInActions actions);

}  // namespace tarnwick
