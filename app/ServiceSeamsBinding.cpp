/*
 * Keeps the seams' published values in step with the sender service and passes the app's requests
 * on to the service and its automation. Changes that affect the panel queue a block on the main
 * queue, where refreshPhases rebuilds phases, rows and streamed displays together and subscribes
 * to the current sessions again. The request handlers placed in the seams hold weak pointers, so
 * they do not keep the service or the automation alive.
 */
#include "app/ServiceSeamsBinding.hpp"

#include "app/TarnApp.hpp"
#include "platform/DispatchQueue.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {
namespace {

// The word the panel's list shows for a phase.
std::string statusWord(PanelPhase phase, const PanelCopy& copy) {
    // Without a default label the compiler can warn when a new phase is not handled here. Idle
    // leaves the switch and gets the ready word.
    switch (phase) {
        case PanelPhase::connecting: return copy.connecting;
        case PanelPhase::streaming: return copy.live;
        case PanelPhase::problem: return copy.attention;
        case PanelPhase::idle: break;
    }
    return copy.ready;
}

}  // namespace

ServiceSeamsBinding::ServiceSeamsBinding(ServiceSeams& seams, std::shared_ptr<DisplaySenderService> service,
                                         std::shared_ptr<DisplaySenderAutomation> automation)
    : seams_(seams), service_(std::move(service)), automation_(std::move(automation)) {
    auto& preferences = service_->preferences;
    // Copied before subscribing, so the seams hold the current values without waiting for a first
    // change.
    seams_.language.set(preferences.language.get());
    seams_.showsMenuBarIcon.set(preferences.showsMenuBarIcon.get());
    // Uses the value handed in: reading the preference here would still give the old language. The
    // rows read the preference themselves, which is why their refresh is queued and not run in
    // place.
    subscriptions_.add(preferences.language.subscribe([this](const DisplaySenderLanguage& v) {
        seams_.language.set(v);
        schedulePhaseRefresh();  // the panel's rows in the new language
    }));
    subscriptions_.add(preferences.showsMenuBarIcon.subscribe([this](const bool& v) { seams_.showsMenuBarIcon.set(v); }));
    // Published tells before it stores: the phases are read on the next turn.
    subscriptions_.add(service_->sessions.subscribe([this](const auto&) { schedulePhaseRefresh(); }));
    subscriptions_.add(service_->changeCount.subscribe([this](const uint64_t& count) {
        seams_.serviceChanges.set(count);
        schedulePhaseRefresh();
    }));
    // The rows' cable lines read auto-connect's cable and its repair steps.
    if (seams_.homeActions.watchAutoConnect)
        subscriptions_.add(seams_.homeActions.watchAutoConnect([this] { schedulePhaseRefresh(); }));
    // Called directly this time, so the phases and rows are filled when the constructor returns.
    refreshPhases();

    std::weak_ptr<DisplaySenderAutomation> weakAutomation = automation_;
    std::weak_ptr<DisplaySenderService> weakService = service_;
    // The automation logs the outcome of every "tarnwick://" URL with an
    // action (an unknown action too); anything else is not its to handle.
    seams_.handleURL = [weakAutomation](const std::string& url, AutomationReply reply) {
        auto automation = weakAutomation.lock();
        const auto parsed = DisplaySenderAutomation::parseURL(url);
        // False leaves the URL to the caller, with reply not called; this covers another scheme, a
        // missing host and an automation that is gone. True means the automation took the URL, not
        // that its action worked.
        if (!automation || !parsed || parsed->scheme != "tarnwick" || parsed->host.empty()) return false;
        automation->handleURL(url, std::move(reply));
        return true;
    };
    seams_.handleLaunchArguments = [weakAutomation](const std::vector<std::string>& arguments) {
        if (auto automation = weakAutomation.lock()) automation->handleLaunchArguments(arguments);
    };
    seams_.handleHandedOverArguments = [weakAutomation](const std::vector<std::string>& arguments,
                                                        AutomationReply reply) {
        if (auto automation = weakAutomation.lock()) return automation->handleHandedOverArguments(arguments, std::move(reply));
        // Answered even when the automation is gone, so the copy that handed over its arguments is
        // not left waiting. The reply itself may be empty.
        if (reply) reply({true, "this copy is ending"});
    };
    seams_.quitApp = [weakService](double limitSeconds) {
        if (auto service = weakService.lock()) service->quitApp(limitSeconds);
    };
}

// The seams outlive the binding, so the handlers it placed there are taken back.
ServiceSeamsBinding::~ServiceSeamsBinding() {
    seams_.handleURL = nullptr;
    seams_.handleLaunchArguments = nullptr;
    seams_.handleHandedOverArguments = nullptr;
    seams_.quitApp = nullptr;
}

// The phase reads the connection, dial, streaming and status of each session
// (and the rows its refusal by rules); a change of any of them reads them again.
void ServiceSeamsBinding::refreshPhases() {
    std::vector<PanelPhase> phases;
    std::vector<PanelRowLine> rows;
    const PanelCopy copy(service_->preferences.language.get());
    std::set<uint32_t> streamed;
    // Dropped and built anew on each refresh. Otherwise repeated refreshes would pile up
    // subscriptions to the same fields, and sessions that have left the list would still be
    // watched.
    sessionWatches_.clear();
    // Queues the refresh instead of running it: a direct call would clear these subscriptions
    // while one of them is being notified, and would read the field before its new value is
    // stored.
    auto changed = [this](const auto&) { schedulePhaseRefresh(); };
    for (const auto& session : service_->sessions.get()) {
        phases.push_back(panelPhase(*session));
        rows.push_back({displayName(*service_, session), statusWord(phases.back(), copy),
                        seams_.panelCableHelp ? seams_.panelCableHelp(*session) : std::string()});
        // An id of 0 is left out of the set. Sessions with the same display id share one entry.
        if (session->link.isStreaming.get())
            if (const uint32_t id = session->host().neighbours.streaming.virtualDisplayID(); id != 0) streamed.insert(id);
        sessionWatches_.add(session->link.isConnected.subscribe(changed));
        sessionWatches_.add(session->link.isStreaming.subscribe(changed));
        sessionWatches_.add(session->link.statusText.subscribe(changed));
        sessionWatches_.add(session->link.isDialling.subscribe(changed));
        sessionWatches_.add(session->link.isCableLinkDeniedByPolicy.subscribe(changed));
        sessionWatches_.add(session->capture.firstPictureAt.subscribe(changed));
    }
    seams_.panelRows.setIfChanged(std::move(rows));
    // Compared first, so subscribers are not told of a list that has not changed.
    if (phases != seams_.sessionPhases.get()) seams_.sessionPhases.set(std::move(phases));
    seams_.streamedDisplays.setIfChanged(std::move(streamed));
}

void ServiceSeamsBinding::schedulePhaseRefresh() {
    // The block may run after the binding is destroyed. The weak pointer expires together with
    // alive_, and the check comes before this is used; destruction belongs to the same queue, so
    // it cannot fall between the check and the refresh. Several changes in one turn queue several
    // refreshes, which is harmless because each reads the state as it then stands.
    service_->mainQueue()->async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) refreshPhases();
    });
}

}  // namespace tarnwick
