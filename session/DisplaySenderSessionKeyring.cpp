// The session's keychain calls: a connect's pin and identity, a first
// pairing's identity and the pin it stores. Any of them may wait for the
// person at the keyring's prompt (a locked login keyring, or none made yet),
// so they run on the pairing queue and the main queue stays free: windows,
// the tray and a quit answer meanwhile. The answer carries the step on where
// it stopped, unless the session moved on (a teardown, another attempt); a
// wait longer than a moment shows in the status.
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "links/ConnectionPaths.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
// A keyring that answers within this is not worth a status of its own.
constexpr double kKeyringStatusDelay = 0.5;
}  // namespace

void DisplaySenderSession::askKeyring(std::function<void()> work, std::function<void(DisplaySenderSession&)> answer) {
    const uint64_t request = ++pairing.keyringRequest;
    pairing.waitingForKeyring = true;
    if (!host_.pairingQueue) {
        work();
        keyringAnswered(request, answer);
        return;
    }
    pairing.statusBeforeKeyring = link.statusState;
    cancelWork(pairing.keyringStatusDelay);
    pairing.keyringStatusDelay = scheduleOnMain(kKeyringStatusDelay, [request](DisplaySenderSession& self) {
        if (self.pairing.keyringRequest != request || !self.pairing.waitingForKeyring) return;
        connectionLog().notice("pairing: waiting for the keyring (its prompt is open)");
        self.setStatus(DisplaySenderStatusState::waitingForKeyring());
    });
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    host_.pairingQueue->async([weak, main = host_.mainQueue, work = std::move(work), answer = std::move(answer), request] {
        work();
        main->async([weak, answer, request] {
            if (auto self = weak.lock()) self->keyringAnswered(request, answer);
        });
    });
}

void DisplaySenderSession::keyringAnswered(uint64_t request, const std::function<void(DisplaySenderSession&)>& answer) {
    if (request != pairing.keyringRequest || !pairing.waitingForKeyring) return;
    pairing.waitingForKeyring = false;
    cancelWork(pairing.keyringStatusDelay);
    if (link.statusState.kind == DisplaySenderStatusState::Case::waitingForKeyring) {
        connectionLog().notice("pairing: the keyring answered");
        setStatus(pairing.statusBeforeKeyring);
    }
    answer(*this);
}

// What a teardown drops: an answer still to come is stale.
void DisplaySenderSession::cancelKeyringWork() {
    ++pairing.keyringRequest;
    pairing.waitingForKeyring = false;
    cancelWork(pairing.keyringStatusDelay);
    pairing.pinning = false;
    pairing.packetsWhilePinning.clear();
}

}  // namespace tarnwick
