/*
 * Moves a pairing panel through its stages by polling a session through hooks, and words the line
 * shown when pairing is blocked. The model never touches the session directly: refresh reads the
 * hooks and derives the next stage, and start and confirm both end in it. The presenter dismisses
 * panels, cancelling pairings still under way. HomePairingBlockLine derives text, button title and
 * callback from one block, with a refusal code taking precedence over the block's kind for the
 * text.
 */
#include "pairing/PairingCodePanel.hpp"

#include <algorithm>
#include <cctype>

#include "platform/UserDefaults.hpp"

namespace tarnwick {

using Stage = PairingPanelModel::Stage;
using StageCase = PairingPanelModel::Stage::Case;

// ---- hooks

PairingPanelModel::Hooks PairingPanelModel::hooksFor(std::weak_ptr<PairingPanelSession> weakSession,
                                                     std::weak_ptr<PairingPanelService> weakService) {
    // Hooks hold the session weakly and lock it for each call, so an open panel does not keep it
    // alive. Once it is gone they report mandatory, not enrolling, not encrypted and not active,
    // which makes refresh turn a waiting panel into failed.
    Hooks h;
    h.policy = [weakSession] {
        auto s = weakSession.lock();
        return s ? s->pairingPolicy() : PairingPolicy::mandatory;
    };
    h.enrolment = [weakSession] {
        auto s = weakSession.lock();
        return s ? s->enrolmentStatus() : SecureEnrolmentStatus::notEnrolling();
    };
    h.isEncrypted = [weakSession] {
        auto s = weakSession.lock();
        return s && s->isSecurelyLinked();
    };
    h.connectionActive = [weakSession] {
        auto s = weakSession.lock();
        return s && s->isConnectedOrTrying();
    };
    h.userActed = [weakSession] {
        if (auto s = weakSession.lock()) s->userActedOnPairing();
    };
    h.connect = [weakSession, weakService] {
        auto s = weakSession.lock();
        if (!s) return;
        // The receiver is selected before connecting; if the service is gone, the session connects
        // with whatever it has.
        if (auto service = weakService.lock()) service->selectMatchingReceiver(*s);
        s->connect();
    };
    h.confirmCode = [weakSession] {
        auto s = weakSession.lock();
        // False covers a missing session, one not in its first pairing, one without a connection,
        // and a confirmation that throws. The change is announced only after success.
        if (!s || !s->runsFirstPairing() || !s->hasConnection()) return false;
        try {
            s->confirmCodeOnConnection();
        } catch (const std::exception&) {
            return false;
        }
        s->announceChange();
        return true;
    };
    h.cancelPairing = [weakSession] {
        if (auto s = weakSession.lock()) s->cancelPairingByUser();
    };
    h.restartPairing = [weakSession] {
        auto s = weakSession.lock();
        if (!s || s->pairingPolicy() != PairingPolicy::mandatory) return;
        // The old connection goes first; in the reverse order the teardown would hit the new
        // attempt.
        if (s->hasConnection()) s->teardown("sender_pairing_retry");
        s->connect();
    };
    return h;
}

// ---- model

PairingPanelModel::PairingPanelModel(std::optional<PairingBlock> block, Hooks hooks)
    : block_(std::move(block)), hooks_(std::move(hooks)) {}

// Only the ready stage moves to waiting; a later call merely refreshes. The refresh runs at once,
// so with no enrolment and no active connection the panel goes straight to failed.
void PairingPanelModel::start() {
    if (hooks_.policy() == PairingPolicy::optional) return;
    if (stage.get().kind == StageCase::ready) {
        elapsed = 0;
        stage.set(Stage::of(StageCase::waiting));
    }
    refresh();
}

// Returns true only if it moved the panel to waiting. Unlike start it does not refresh, since that
// would turn waiting into failed while no connection is active.
bool PairingPanelModel::startFromBlock() {
    if (hooks_.policy() != PairingPolicy::mandatory || !block_ || block_->kind != PairingBlock::Case::needsPairing ||
        stage.get().kind != StageCase::ready)
        return false;
    hooks_.userActed();
    elapsed = 0;
    stage.set(Stage::of(StageCase::waiting));
    return true;
}

void PairingPanelModel::refresh() {
    // A copy, because the code text of the old stage is still needed while the new one is set.
    const Stage current = stage.get();
    if (current.kind == StageCase::ready || current.kind == StageCase::paired) return;
    // Checked before notConfirmed, so a link that turns out encrypted still reaches paired from
    // there.
    if (hooks_.isEncrypted()) {
        stage.set(Stage::of(StageCase::paired));
        return;
    }
    // Otherwise notConfirmed holds, and a new enrolment code does not replace it. The failed stage
    // is not held this way: a code arriving later moves it on.
    if (current.kind == StageCase::notConfirmed) return;
    const auto enrolment = hooks_.enrolment();
    using E = SecureEnrolmentStatus::Case;
    switch (enrolment.kind) {
    case E::code: stage.set(Stage::of(StageCase::code, enrolment.codeText)); break;
    case E::confirmed: stage.set(Stage::of(StageCase::confirmed, enrolment.codeText)); break;
    // Neither changes the stage; an established enrolment shows as paired only once isEncrypted
    // reports true.
    case E::waiting:
    case E::established: break;
    case E::ended: {
        // The code stays visible after the enrolment ends if one was on show; from waiting or
        // failed the text is empty.
        const bool hadCode = current.kind == StageCase::code || current.kind == StageCase::confirmed;
        stage.set(Stage::of(StageCase::notConfirmed, hadCode ? current.text : std::string()));
        break;
    }
    case E::notEnrolling:
        // Only waiting can fail here, so a displayed code survives a moment without enrolment.
        if (current.kind == StageCase::waiting && !hooks_.connectionActive()) stage.set(Stage::of(StageCase::failed));
        break;
    }
}

bool PairingPanelModel::confirm() {
    const bool ok = hooks_.confirmCode();
    // Runs after a failed confirmation too, so the stage follows the session whatever the result.
    refresh();
    return ok;
}

// ---- presenter

PairingCodePresenter& PairingCodePresenter::shared() {
    static PairingCodePresenter presenter;
    return presenter;
}

std::function<void()> PairingCodePresenter::makeBringWalkForward(std::weak_ptr<PairingPanelSession> session,
                                                                 std::weak_ptr<PairingPanelService> service) {
    // Captures the presenter by raw pointer, so it must outlive the returned function. `defaults`
    // and `showMacSetup` are read when the function runs, not when it is made, and the step is
    // stored before the setup is shown.
    return [this, session, service] {
        auto store = defaults ? defaults : UserDefaults::standard();
        store->set(kFirstRunStepDefaultsKey, kFirstRunStepPairing);
        if (showMacSetup) showMacSetup(session, service);
    };
}

void PairingCodePresenter::dismissAll() {
    // Walks a copy, so a hook or stage observer that changes `showing` cannot invalidate the loop.
    for (const auto& identity : std::set<SessionIdentity>(showing)) {
        auto it = models.find(identity);
        if (it == models.end() || !it->second) continue;
        auto& model = *it->second;
        // Refreshing first lets a pairing that has just finished become paired, so it is not
        // cancelled below.
        model.refresh();
        const auto kind = model.stage.get().kind;
        if (kind == StageCase::code || kind == StageCase::confirmed || kind == StageCase::waiting)
            model.hooks().cancelPairing();
    }
    showing.clear();
    models.clear();
}

// ---- names

bool looksLikeNetworkAddress(std::string_view text) {
    // Tests the shape only: four dotted groups of one to three digits with an optional port, or
    // hex digits, colons and dots with at least one colon. Number ranges are not checked, and a
    // name such as "ab:cd" counts as an address.
    std::string_view t = text;
    if (!t.empty() && t.front() == '[') {
        // "[ab:cd]:80" has its bracket at index 6, so five characters from index 1 remain:
        // "ab:cd".
        if (auto close = t.find(']'); close != std::string_view::npos) t = t.substr(1, close - 1);
    }
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const auto dot = t.find('.', start);
        // Empty pieces are kept, so "1..2.3" gives four pieces and then fails the digit test on
        // the empty one.
        pieces.push_back(t.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() == 4) {
        auto& last = pieces.back();
        // A port sits in the last piece: "20:7000" is cut to "20" before the digit test.
        if (auto colon = last.find(':'); colon != std::string_view::npos) last = last.substr(0, colon);
        const bool allNumeric = std::all_of(pieces.begin(), pieces.end(), [](std::string_view p) {
            return !p.empty() && p.size() <= 3 &&
                   std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
        });
        if (allNumeric) return true;
    }
    if (t.find(':') == std::string_view::npos) return false;
    // A zone name after '%' may hold any letters, so it is left out of the character test.
    const auto beforeZone = t.substr(0, t.find('%'));
    static constexpr std::string_view allowed = "0123456789abcdefABCDEF:.";
    return std::all_of(beforeZone.begin(), beforeZone.end(),
                       [](char c) { return allowed.find(c) != std::string_view::npos; });
}

std::string friendlyReceiverName(const std::optional<std::string>& name, const std::string& fallback) {
    if (!name) return fallback;
    std::string_view t = *name;
    // Taking unsigned char matters: std::isspace is undefined for the negative values that
    // non-ASCII bytes can have as plain char.
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    if (t.empty() || looksLikeNetworkAddress(t)) return fallback;
    return std::string(t);
}

// ---- blocked-pairing line

namespace {
// A receiver's refusal says what it refused; the key follows its reason.
std::optional<std::string_view> refusalTextKey(const PairingBlock& block) {
    if (!block.refusal) return std::nullopt;
    switch (*block.refusal) {
    case 1: return "sender.pairing.refused.unknown_computer";
    case 2: return "sender.pairing.refused.other_key";
    case 3: return "sender.pairing.refused.window_closed";
    case 4: return "sender.pairing.refused.busy";
    case 5: return "sender.pairing.refused.version";
    // A code outside 1 to 5 gets the general wording; text() passes the number along as the
    // reason.
    default: return "sender.pairing.refused.other";
    }
}
}  // namespace

std::string_view HomePairingBlockLine::textKey() const {
    if (auto key = refusalTextKey(block)) return *key;
    switch (block.kind) {
    case PairingBlock::Case::needsPairing: return "sender.pairing.blocked.pair_with";
    case PairingBlock::Case::pinMismatch: return "sender.pairing.blocked.mismatch";
    case PairingBlock::Case::unknownMac: return "sender.pairing.blocked.unknown_mac";
    case PairingBlock::Case::authenticationFailed: return "sender.pairing.blocked.failed";
    case PairingBlock::Case::keychain:
        return block.notKept ? "sender.pairing.blocked.keychain_not_kept" : "sender.pairing.blocked.keychain";
    }
    return "sender.pairing.blocked.failed";
}

HomePairingBlockLine::Action HomePairingBlockLine::action() const {
    // A receiver whose pairing window was closed, or that was busy or spoke
    // another version, takes the next try once the person has seen to it.
    if (block.refusal && *block.refusal >= 3) return Action::tryAgain;
    // Refusals 1 and 2 come down to the kind. Refusal 2 on a needsPairing block therefore shows
    // the refusal text but offers to open pairing.
    switch (block.kind) {
    case PairingBlock::Case::needsPairing: return Action::openPairing;
    case PairingBlock::Case::keychain: return Action::tryAgain;
    default: return Action::requestForget;
    }
}

// Derived from action(), as press() is, so the label and the callback cannot disagree.
std::string_view HomePairingBlockLine::buttonTitleKey() const {
    switch (action()) {
    case Action::openPairing: return "sender.pairing.panel.pair";
    case Action::tryAgain: return "sender.setup.action.retry";
    case Action::requestForget: return "sender.pairing.blocked.forget";
    }
    return "sender.pairing.blocked.forget";
}

std::string HomePairingBlockLine::text() const {
    // A keychain block is worded with the line's own name, the other kinds with the name in the
    // block.
    const std::string& who = block.kind == PairingBlock::Case::keychain ? name : block.name;
    if (block.refusal) return localize(textKey(), {{"name", who}, {"reason", std::to_string(*block.refusal)}});
    return localize(textKey(), {{"name", who}});
}

std::string HomePairingBlockLine::buttonTitle() const {
    if (action() == Action::requestForget) return localize(buttonTitleKey(), {{"name", block.name}});
    return localize(buttonTitleKey(), {});
}

void HomePairingBlockLine::press() const {
    // The action is worked out at the press, and a callback that was never set is skipped.
    const auto& run = action() == Action::openPairing ? openPairing : action() == Action::tryAgain ? tryAgain : requestForget;
    if (run) run();
}

}  // namespace tarnwick
