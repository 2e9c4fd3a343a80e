/*
 * Joins the update coordinator to the nudge controller, the discovered receivers and the app's
 * alerts. `wireUpdateNow` builds the coordinator, then hands the version alert its callbacks for
 * asking and choosing. The service is held weakly, so the coordinator does not keep it alive.
 */
#include "app/UpdateNowWiring.hpp"

#include "app/AppAlert.hpp"
#include "app/VersionMismatch.hpp"
#include "discovery/NudgeController.hpp"
#include "platform/Environment.hpp"
#include "service/DisplaySenderService.hpp"

namespace tarnwick {

IMacUpdateCoordinator::Environment updateNowEnvironment(std::weak_ptr<DisplaySenderService> service,
                                                        UpdateNowSystem system) {
    IMacUpdateCoordinator::Environment environment;
    environment.ask = [nudges = system.nudges](const std::string& identity,
                                               std::function<void(std::optional<NudgeAnswer::Verdict>)> completion) {
        auto controller = nudges();
        // Without a controller this returns false and `completion` is never called, so the caller
        // must act on the result.
        return controller && controller->sendRequest(identity, std::move(completion));
    };
    environment.hold = [hold = system.hold](bool held) {
        if (hold) hold(held);
    };
    environment.version = [service](const std::string& identity) -> std::optional<std::string> {
        auto s = service.lock();
        // A service that has gone reads the same as a version not known.
        if (!s) return std::nullopt;
        return advertisedVersion(s->discoveredReceivers.get(), identity);
    };
    environment.showFailure = [alerts = system.alerts](DisplaySenderLanguage language) {
        return alerts && alerts->runModal(makeUpdateFailedAlert(language)) == 0;
    };
    environment.now = system.clock.now;
    environment.every = IMacUpdateNow::repeatingTimer(system.clock);
    return environment;
}

std::shared_ptr<IMacUpdateCoordinator> wireUpdateNow(VersionMismatchAlert& alert,
                                                     const std::shared_ptr<DisplaySenderService>& service,
                                                     UpdateNowSystem system) {
    std::optional<IMacUpdateCoordinator::Environment> environment;
    // Under a test host the environment stays empty, and the coordinator is made all the same, so
    // callers get a valid pointer.
    if (!isRunningUnderTestHost()) environment = updateNowEnvironment(service, system);
    auto coordinator = IMacUpdateCoordinator::make(std::move(environment));
    auto canAsk = [nudges = system.nudges](const std::string& key) {
        auto controller = nudges();
        return controller && controller->canOfferUpdate(key);
    };
    auto choose = [alerts = system.alerts](const AppAlert& updateAlert) {
        // Result 0 stands for the first button, which `makeVersionAlert` makes Update Now. Having
        // no alerts counts as declining.
        return alerts && alerts->runModal(updateAlert) == 0;
    };
    alert.updateNow = updateNowThrough(coordinator, std::move(canAsk), std::move(choose));
    return coordinator;
}

}  // namespace tarnwick
