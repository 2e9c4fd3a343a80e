#include "ui/panel/PanelOperations.hpp"

#include "discovery/TxtRecord.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/IpcDisplayCommands.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"

namespace tarnwick {
namespace {

// Neither connected nor streaming, with a receiver address that is blank.
bool isEmptySession(const DisplaySenderSession& s) {
    return !s.link.isConnected.get() && !s.link.isStreaming.get() && trimWhitespace(s.link.receiverIP.get()).empty();
}

bool hasStarted(const DisplaySenderSession& s) {
    return isConnectingByStatus(s) || s.link.isConnected.get() || s.link.isStreaming.get();
}

// The attempt did not start: a pending retry counts as failed.
void countFailedRetry(DisplaySenderSession& s) {
    PanelRetryState retry = s.link.panelRetryState.get();
    if (!retry.isPending) return;
    retry.failedRetries += 1;
    retry.isPending = false;
    s.link.panelRetryState.set(retry);
}

std::string_view arrangementWord(PanelArrangement arrangement) {
    switch (arrangement) {
        case PanelArrangement::mirror: return "mirror";
        case PanelArrangement::imacOnly: return "imacOnly";
        case PanelArrangement::extend: break;
    }
    return "extend";
}

}  // namespace

std::shared_ptr<PanelOperations> PanelOperations::make(std::shared_ptr<DisplaySenderService> service,
                                                       std::shared_ptr<HomeRequests> requests, PanelOperationPorts ports) {
    return std::shared_ptr<PanelOperations>(new PanelOperations(std::move(service), std::move(requests), std::move(ports)));
}

PanelOperations::PanelOperations(std::shared_ptr<DisplaySenderService> service, std::shared_ptr<HomeRequests> requests,
                                 PanelOperationPorts ports)
    : service_(std::move(service)), requests_(std::move(requests)), ports_(std::move(ports)) {}

std::shared_ptr<DisplaySenderSession> PanelOperations::session(const PanelSessionID& id) const {
    for (const auto& s : service_->sessions.get())
        if (s->wiring.id == id) return s;
    return nullptr;
}

std::optional<CableGuide::Issue> PanelOperations::cableIssueOf(const DisplaySenderSession& s) const {
    return cableIssue(*service_, s, ports_.cableFacts());
}

void PanelOperations::connect(const PanelSessionID& id) {
    auto s = session(id);
    if (!s) return;
    if (panelPhase(*s) == PanelPhase::problem || cableIssueOf(*s)) {
        PanelRetryState retry = s->link.panelRetryState.get();
        retry.isPending = true;
        s->link.panelRetryState.set(retry);
    }
    service_->connectSession(s);
    // Right after the call: an attempt that has not started connecting failed.
    if (!hasStarted(*s)) countFailedRetry(*s);
}

void PanelOperations::disconnect(const PanelSessionID& id) {
    if (auto s = session(id)) s->stopByUser(true, {});
}

void PanelOperations::setToggle(const PanelSessionID& id, const std::string& toggle, bool on) {
    auto s = session(id);
    if (!s) return;
    if (toggle == "follow") {
        s->tone.matchThisMacDisplayTone.set(on);
    } else if (toggle == "night") {
        s->tone.matchThisMacDisplayTone.set(false);
        s->tone.nightShiftEnabled.set(on);
    } else if (toggle == "tone") {
        s->tone.matchThisMacDisplayTone.set(false);
        s->tone.trueToneEnabled.set(on);
    } else if (toggle == "pink") {
        s->tone.pinkEdgesEnabled.set(on);
    } else if (toggle == "sound") {
        if (ports_.captureDevicePresent()) s->sound.playSoundOnIMac.set(on);
        if (s->sound.audioEnabled.get() != on) {
            s->sound.audioEnabled.set(on);
            s->scheduleApplySettings();
        }
    } else if (toggle == "keyboard") {
        if (!ports_.accessibilityTrusted()) {
            ports_.openPermissionSettings(TarnPermission::accessibility);
            return;
        }
        // This session's role only; storing it applies it (and tells a
        // connected iMac), and the settings are applied again shortly after.
        s->setInputControlRole(on ? InputControlRole::receiverMaster : InputControlRole::off);
        s->scheduleApplySettings();
    }
}

void PanelOperations::setArrangement(const PanelSessionID& id, PanelArrangement arrangement) {
    auto s = session(id);
    if (!s) return;
    if (const auto mode = IpcDisplayCommands::parseDisplayMode(arrangementWord(arrangement)))
        service_->ports().chooseDisplayMode(*s, *mode);
}

void PanelOperations::setVolume(const PanelSessionID& id, double level) {
    if (auto s = session(id)) s->sound.volume.set(level);
}

void PanelOperations::setBrightness(const PanelSessionID& id, double level) {
    if (auto s = session(id); s && s->services) s->services->light().setBrightnessFromSlider(level);
}

void PanelOperations::setBrightnessMode(const PanelSessionID& id, LightMode mode) {
    if (auto s = session(id); s && s->services) s->services->light().setBrightnessMode(mode);
}

void PanelOperations::setWarmth(const PanelSessionID& id, double level) {
    if (auto s = session(id); s && s->services) s->services->warmth().setIMacWarmth(level);
}

// Letting go of the slider sends its pending value at once, as committed.
void PanelOperations::setWarmthEditing(const PanelSessionID& id, bool editing) {
    if (auto s = session(id); s && s->services) s->services->warmth().setWarmthEditing(editing);
}

// The iMac opens the companion colour app, or calibrates with it when its
// profile asks for that; nothing when the iMac has no such app.
void PanelOperations::openHalvane(const PanelSessionID& id) {
    if (auto s = session(id); s && s->services) s->services->requestHalvane();
}

void PanelOperations::setBrightnessEditing(const PanelSessionID& id, bool editing) {
    if (auto s = session(id)) s->tone.editingBrightness = editing;
}

void PanelOperations::setColourMode(const PanelSessionID& id, LightMode mode) {
    if (auto s = session(id)) s->tone.matchThisMacDisplayTone.set(mode == LightMode::match);
}

void PanelOperations::allowIMacInput(const PanelSessionID& id) {
    auto s = session(id);
    if (!s) return;
    const auto issue = service_->missingIMacPermission(s);
    if (issue && issue->canOpenOnIMac) s->requestIMacOpenPane(toString(issue->permission));
}

void PanelOperations::runSetupCheck(const PanelSessionID& id, const std::function<void()>& openApp) {
    ports_.refreshAutoConnect();
    service_->refreshLinks();
    requests_->post(HomeRequests::SetupCheck{id});
    if (openApp) openApp();
}

void PanelOperations::showHowItWorks(const std::function<void()>& openApp) {
    requests_->post(HomeRequests::FirstRun{});
    if (openApp) openApp();
}

void PanelOperations::addIMac(const std::function<void()>& openApp) {
    bool anyEmpty = false;
    for (const auto& s : service_->sessions.get()) anyEmpty = anyEmpty || isEmptySession(*s);
    if (!anyEmpty) service_->addSession(TransportKind::networkLink);
    if (openApp) openApp();
    std::optional<std::string> key;
    const auto list = service_->sessions.get();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (isEmptySession(**it)) {
            key = (*it)->wiring.pairingRecordID;
            break;
        }
    ports_.setupWalk.openGuide(key);
}

void PanelOperations::finishSetup() { ports_.setupWalk.openGuide(ports_.setupWalk.unfinishedSetup()); }

void PanelOperations::fill(PanelActions& a, std::function<void()> openApp) {
    std::weak_ptr<PanelOperations> weak = weak_from_this();
    // Each action runs on the operations while they live.
    auto on = [weak](auto body) {
        return [weak, body](auto&&... args) {
            if (auto self = weak.lock()) body(*self, args...);
        };
    };
    a.watchOnIMac = on([](PanelOperations& o, const PanelSessionID& id) { o.ports_.watch.perform(id, "watch"); });
    a.watchAction = on([](PanelOperations& o, const PanelSessionID& id, const std::string& action) {
        o.ports_.watch.perform(id, action);
    });
    a.connect = on([](PanelOperations& o, const PanelSessionID& id) { o.connect(id); });
    a.disconnect = on([](PanelOperations& o, const PanelSessionID& id) { o.disconnect(id); });
    a.setBrightness = on([](PanelOperations& o, const PanelSessionID& id, double v) { o.setBrightness(id, v); });
    a.setBrightnessMode = on([](PanelOperations& o, const PanelSessionID& id, LightMode m) { o.setBrightnessMode(id, m); });
    a.setWarmth = on([](PanelOperations& o, const PanelSessionID& id, double v) { o.setWarmth(id, v); });
    a.setWarmthEditing = on([](PanelOperations& o, const PanelSessionID& id, bool e) { o.setWarmthEditing(id, e); });
    a.setBrightnessEditing = on([](PanelOperations& o, const PanelSessionID& id, bool e) { o.setBrightnessEditing(id, e); });
    a.setVolume = on([](PanelOperations& o, const PanelSessionID& id, double v) { o.setVolume(id, v); });
    a.setColourMode = on([](PanelOperations& o, const PanelSessionID& id, LightMode m) { o.setColourMode(id, m); });
    a.openHalvane = on([](PanelOperations& o, const PanelSessionID& id) { o.openHalvane(id); });
    a.setToggle = on([](PanelOperations& o, const PanelSessionID& id, const std::string& t, bool v) { o.setToggle(id, t, v); });
    a.setArrangement = on([](PanelOperations& o, const PanelSessionID& id, PanelArrangement v) { o.setArrangement(id, v); });
    a.runSetupCheck = on([openApp](PanelOperations& o, const PanelSessionID& id) { o.runSetupCheck(id, openApp); });
    a.openNetworkSettings = on([](PanelOperations& o) { o.ports_.openNetworkSettings(); });
    a.openVPN = on([](PanelOperations& o) { o.ports_.openVPN(); });
    a.addIMac = on([openApp](PanelOperations& o) { o.addIMac(openApp); });
    a.showHowItWorks = on([openApp](PanelOperations& o) { o.showHowItWorks(openApp); });
    a.openPermissionSettings = on([](PanelOperations& o, TarnPermission p) { o.ports_.openPermissionSettings(p); });
    a.allowIMacInput = on([](PanelOperations& o, const PanelSessionID& id) { o.allowIMacInput(id); });
    a.finishSetup = on([](PanelOperations& o) { o.finishSetup(); });
}

}  // namespace tarnwick
