#pragma once
// Carries out what a step page's buttons and links ask of the walk: moving it
// on, the codes, cancelling a pairing, the display mode and the finish. The
// world beyond the walk (web pages, settings, relaunch, the window) is reached
// through `Ports`. Main queue only.

#include <functional>
#include <optional>
#include <string>

#include "ui/setup/SetupPageModel.hpp"

namespace tarnwick {

class SetupPageActions {
public:
    struct Ports {
        // Opens an https page; anything else is refused by the opener.
        std::function<void(const std::string& url)> openWeb;
        std::function<void()> openVPNSettings;
        std::function<void()> relaunch;
        // The date stored with the accepted terms.
        std::function<std::string()> today;
        // Stores the display mode chosen for the walk's iMac.
        std::function<void()> applyDisplayMode;
        // The walk passed its last page: records it and closes the window.
        std::function<void()> complete;
        // Puts the walk away unfinished.
        std::function<void()> dismiss;
        // Runs after the walk moved or changed, to redraw its page.
        std::function<void()> changed;
    };

    static constexpr const char* imacAppPage = "https://tarnwick.app/imac";

    SetupPageActions(SetupAssistant& walk, Ports ports);

    void perform(const SetupPageButton& button, int shownStep);
    void performPageLink(const std::string& key);
    void cancelPairingStepBack();
    // Finishes the walk unless it cannot pass pairing: then the walk shows
    // pairing again and nothing is recorded.
    void finish();
    // The companion colour app's offer: either answer (and its close control)
    // stores that it was made and completes the walk.
    void answerHalvaneOffer(bool accept);
    // The cables help page for the walk's iMac.
    std::string cablesHelpLink() const;
    // Seconds on the pairing step, put back by a retry.
    double pairingElapsed = 0;

private:
    void done() const;
    SetupAssistant& walk_;
    Ports ports_;
};

}  // namespace tarnwick
