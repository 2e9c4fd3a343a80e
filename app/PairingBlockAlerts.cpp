/*
 * Shows one alert at a time for pairing blocks on sessions under the mandatory policy. The follow
 * method subscribes to the block of each listed session and runs again on a later turn after the
 * list changes. A new block passes through blockChanged, which filters repeats and claims the busy
 * flag, then through present, which checks the block again and runs the alert. The map of shown
 * blocks and the busy flag are shared by these steps and rely on everything running on the main
 * queue.
 */
#include "app/PairingBlockAlerts.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "app/SessionPairingPanel.hpp"
#include "app/qt/QtAppAlerts.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/LogSafeText.hpp"

namespace tarnwick {

namespace {

HomePairingBlockLine lineFor(const DisplaySenderSession& session, const PairingBlock& block) {
    HomePairingBlockLine line;
    line.block = block;
    line.name = session.receiverDisplayName();
    // A host without its own localization store falls back to the shared one. The closure below
    // keeps the raw pointer, so the store must outlive the line; the language is read once, here.
    auto* store = session.host().localization ? session.host().localization : &LocalizationStore::shared();
    line.localize = [store, language = session.capture.language.get()](std::string_view key,
                                                                       const LocalizationArguments& args) {
        return store->text(key, language, args);
    };
    return line;
}

// The blocks whose action the alert can take: pairing (again) and reading the
// keyring again both start from a fresh connect.
bool actsHere(const HomePairingBlockLine& line) { return line.action() != HomePairingBlockLine::Action::requestForget; }

}  // namespace

// The number of buttons tells the two kinds apart: an action and "not now" where the alert can
// act, a lone OK otherwise. The action must stay at index 0, because present treats answer 0 as
// consent.
AppAlert PairingBlockAlerts::makeAlert(const DisplaySenderSession& session, const PairingBlock& block) {
    const HomePairingBlockLine line = lineFor(session, block);
    const std::string title = line.localize("sender.pairing.window.title", {{"name", line.name}});
    if (actsHere(line)) return makeAppAlert(title, line.text(), {line.buttonTitle(), line.localize("sender.alert.not_now", {})});
    return makeAppAlert(title, line.text(), {line.localize("receiver.pair.ok", {})});
}

std::shared_ptr<PairingBlockAlerts> PairingBlockAlerts::make(const std::shared_ptr<DisplaySenderService>& service,
                                                             Ports ports) {
    // The constructor is private, so make_shared cannot reach it. The object must already be owned
    // by a shared_ptr when follow runs, since follow takes weak_from_this.
    auto alerts = std::shared_ptr<PairingBlockAlerts>(new PairingBlockAlerts(service, std::move(ports)));
    alerts->follow();
    std::weak_ptr<PairingBlockAlerts> weak = alerts;
    alerts->list_.add(service->sessions.subscribe([weak](const DisplaySenderService::SessionList&) {
        // The new list is stored after its subscribers hear of it.
        auto self = weak.lock();
        if (!self) return;
        self->ports_.later([weak] {
            if (auto again = weak.lock()) again->follow();
        });
    }));
    return alerts;
}

PairingBlockAlerts::PairingBlockAlerts(std::weak_ptr<DisplaySenderService> service, Ports ports)
    : service_(std::move(service)), ports_(std::move(ports)) {}

// Rebuilds the subscriptions from the current list. Blocks already alerted are carried over for
// sessions still listed, so a list change does not repeat their alerts; entries of sessions that
// left are dropped.
void PairingBlockAlerts::follow() {
    blocks_.clear();
    auto service = service_.lock();
    if (!service) return;
    std::map<std::string, PairingBlock> kept;
    std::weak_ptr<PairingBlockAlerts> weak = weak_from_this();
    for (const auto& session : service->sessions.get()) {
        if (auto it = shown_.find(session->wiring.id); it != shown_.end()) kept.insert(*it);
        std::weak_ptr<DisplaySenderSession> weakSession = session;
        blocks_.add(session->pairing.pairingBlock.subscribe([weak, weakSession](const std::optional<PairingBlock>& block) {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (self && s) self->blockChanged(s, block);
        }));
    }
    shown_ = std::move(kept);
}

void PairingBlockAlerts::blockChanged(const std::shared_ptr<DisplaySenderSession>& session,
                                      const std::optional<PairingBlock>& block) {
    const std::string id = session->wiring.id;
    // A cleared block is forgotten before the policy is looked at. So block A alerts, A again
    // stays quiet, and A after a clear can alert once more.
    if (!block) {
        shown_.erase(id);
        return;
    }
    if (session->pairing.pairingPolicy != PairingPolicy::mandatory) return;
    if (auto it = shown_.find(id); it != shown_.end() && it->second == *block) return;
    if (busy_) return;  // one alert at a time; a block seen meanwhile shows at its next change
    // Recorded before the alert is on screen, so the same block published again in between is
    // already quiet.
    shown_[id] = *block;
    busy_ = true;
    std::weak_ptr<PairingBlockAlerts> weak = weak_from_this();
    ports_.later([weak, id] {
        // The locked pointer also keeps this object alive while the alert waits for its answer.
        if (auto self = weak.lock()) self->present(id);
    });
}

// On the later turn: the block must still stand on a session still listed.
void PairingBlockAlerts::present(const std::string& sessionID) {
    // Released first, so the early returns below do not leave later blocks shut out.
    busy_ = false;
    auto service = service_.lock();
    if (!service) return;
    std::shared_ptr<DisplaySenderSession> session;
    for (const auto& s : service->sessions.get())
        if (s->wiring.id == sessionID) session = s;
    const auto block = session ? session->pairing.pairingBlock.get() : std::nullopt;
    if (!block) return;
    const AppAlert alert = makeAlert(*session, *block);
    appLog().notice("[pairing] {}", logSafeText(alert.body));  // the body names the receiver as it named itself
    // Without a show port, as under a test host, the block is still logged but nothing is asked or
    // acted on.
    if (!ports_.show) return;
    // Claimed again while the alert runs, so a block change delivered meanwhile cannot open a
    // second one.
    busy_ = true;
    const size_t answer = ports_.show(alert);
    busy_ = false;
    // A lone OK also answers 0, so the index is not enough: a block whose action is requestForget
    // must stop here instead of reconnecting.
    if (answer != 0 || !actsHere(lineFor(*session, *block))) return;
    // The person acted: the block goes and the session connects again.
    SessionPairingPanel panel(session, ports_.pairingActed);
    panel.userActedOnPairing();
    panel.connect();
}

std::shared_ptr<PairingBlockAlerts> makeDesktopPairingBlockAlerts(const std::shared_ptr<DisplaySenderService>& service,
                                                                  std::function<void(const std::string&)> pairingActed) {
    PairingBlockAlerts::Ports ports;
    ports.pairingActed = std::move(pairingActed);
    ports.later = [](std::function<void()> work) { MainQueue::get()->async(std::move(work)); };
    if (!isRunningUnderTestHost()) {
        ports.show = [alerts = makeQtAppAlerts()](const AppAlert& alert) { return alerts->runModal(alert); };
    }
    return PairingBlockAlerts::make(service, std::move(ports));
}

}  // namespace tarnwick
