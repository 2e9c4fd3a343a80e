/*
 * Fills two seams for the window's empty state: one builds a cable help address and opens it, the
 * other starts and stops looking for iMacs. Both hold the service and the sighting browser weakly,
 * so they do nothing, or use fewer models, once these have gone.
 */
#include "app/HomeEmptyStateWiring.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "app/TarnApp.hpp"
#include "discovery/IMacSighting.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "service/DisplaySenderService.hpp"
#include "ui/home/HomeEmptyState.hpp"

namespace tarnwick {
namespace {
}

// False means either that the address did not start with https or that the desktop would not open
// it; the caller cannot tell which.
HomeOpenAddress desktopHomeOpenAddress() {
    return [](const std::string& address) {
        if (address.rfind("https://", 0) != 0) return false;
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
}

void wireHomeEmptyState(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                        HomeOpenAddress open, std::function<std::string()> thisMacModel) {
    std::weak_ptr<DisplaySenderService> weak = service;
    std::weak_ptr<IMacSightingBrowser> sightings = seams.iMacSightings;
    seams.homeOpenCableHelp = [weak, sightings, open, thisMacModel] {
        auto s = weak.lock();
        if (!s) return;
        // Order matters: models of receivers found come before those merely sighted, so a found
        // receiver is considered first.
        std::vector<std::string> candidates;
        for (const auto& receiver : s->discoveredReceivers.get()) candidates.push_back(receiver.model);
        if (auto browser = sightings.lock())
            for (const auto& seen : browser->sightings()) candidates.push_back(seen.model);
        const std::string address =
            s->appLinks.cablesHelpURL(homeEmptyIMacModel(candidates), thisMacModel ? thisMacModel() : std::string(), "main")
                .text();
        // A missing opener counts as a failure and is logged like a refused address.
        if (!open || !open(address)) appLog().notice("the cable help did not open: {}", address);
    };
    // Showing and hiding must name the same looker, so that hiding takes back what showing began.
    seams.homeLookForIMacs = [sightings](bool shown) {
        auto browser = sightings.lock();
        if (!browser) return;
        if (shown)
            browser->start(IMacSightingBrowser::Looker::mainWindow);
        else
            browser->removeLooker(IMacSightingBrowser::Looker::mainWindow);
    };
}

}  // namespace tarnwick
