// Forgetting the iMac of one session: its pin (and this machine's identity
// once no paired receiver remains), its entries in the per-receiver settings,
// its nudge key and the drive's sign-in; then the session is cleared (the
// only one) or leaves the list. Nothing is forgotten before the session's
// stop has completed.
#include <algorithm>
#include <set>

#include "discovery/NudgeKeyStore.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "discovery/TxtRecord.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

constexpr const char* kAutoConnectCableKey = "app.tarnwick.preferences.autoConnect.cable.v1";

void addAddressKeys(std::set<std::string>& keys, const std::string& address) {
    const auto a = trimWhitespace(address);
    if (a.empty()) return;
    keys.insert("ip:" + a);
    keys.insert("address:" + a);
}

std::string describe(const PairingStoreFailure& failure) {
    if (!failure.text.empty()) return failure.text;
    std::string out = "pairing store failure " + std::to_string(static_cast<int>(failure.kind));
    if (failure.status) out += ": " + std::string(toString(*failure.status));
    return out;
}

}  // namespace

void DisplaySenderService::forgetIMac(const SessionPtr& session, bool forgetPairing,
                                      std::function<void(bool pairingRemoved)> done) {
    if (!indexOf(session->wiring.id)) return;
    std::weak_ptr<DisplaySenderService> weakService = weak_from_this();
    std::weak_ptr<DisplaySenderSession> weakSession = session;
    session->stopByUser(false, [weakService, weakSession, forgetPairing, done = std::move(done)]() mutable {
        auto self = weakService.lock();
        auto s = weakSession.lock();
        if (!self || !s || !self->indexOf(s->wiring.id)) return;
        self->finishForget(s, forgetPairing, std::move(done));
    });
}

// Everything but the keyring is done at once and saved, so that a quit while
// the keyring's prompt waits loses none of it; the pin (and this machine's
// identity with the last pin) goes on the pairing queue, and `done` hears
// the keyring's answer on the main queue.
void DisplaySenderService::finishForget(const SessionPtr& session, bool forgetPairing,
                                        std::function<void(bool pairingRemoved)> done) {
    // The iMac's names go from every place here, not from the app's log: a
    // logs bundle made later in this run still leaves them out.
    for (auto& name : receiverNamesKept())
        if (std::find(forgottenNames_.begin(), forgottenNames_.end(), name) == forgottenNames_.end())
            forgottenNames_.push_back(std::move(name));
    // Keeping the pairing keeps it under either policy: its pin, its entries and the drive's sign-in.
    const std::string recordID = session->wiring.pairingRecordID;
    if (forgetPairing) {
        clearReceiverEntries(session);
        if (forgetDriveSignIn) forgetDriveSignIn(recordID);
    }
    auto list = sessions.get();
    if (list.size() < 2) {
        session->link.receiverIP.set("");
        session->link.selectedReceiverID.set("");
        session->wiring.pairingRecordID = sessionUUIDText();
    } else {
        detachSession(session);
        std::erase(list, session);
        sessions.set(std::move(list));
        applyUSBLinkSwitch();
        reconcileSessionLinks();
    }
    scheduleSave();
    announceChange();
    if (!forgetPairing) {
        if (done) done(true);
        return;
    }
    forgetPairingItems(recordID, std::move(done));
}

namespace {

// On the pairing queue: the pin, then this machine's identity once no paired
// receiver remains. False when the pin stays trusted.
bool forgetPinAndLastIdentity(PairingCoordinator& coordinator, const std::string& recordID) {
    auto outcome = coordinator.forget(recordID);
    if (auto* failure = std::get_if<PairingStoreFailure>(&outcome)) {
        serviceLog().error("Tarnwick: forgetting iMac pairing failed: {}", describe(*failure));
        return false;  // its pin stays trusted
    }
    auto identity = coordinator.forgetIdentityWhenUnpaired();
    if (auto* failure = std::get_if<PairingStoreFailure>(&identity))
        serviceLog().error("Tarnwick: forgetting iMac pairing failed: {}", describe(*failure));
    return true;
}

}  // namespace

void DisplaySenderService::forgetPairingItems(const std::string& recordID, std::function<void(bool)> done) {
    auto* coordinator = sessionHost_.pairingCoordinator;
    auto answer = [done = std::move(done)](bool removed) {
        if (done) done(removed);
    };
    if (!coordinator) return answer(true);
    const auto& pairingQueue = sessionHost_.pairingQueue;
    if (!pairingQueue) return answer(forgetPinAndLastIdentity(*coordinator, recordID));
    pairingQueue->async([coordinator, recordID, main = sessionHost_.mainQueue, answer = std::move(answer)] {
        const bool removed = forgetPinAndLastIdentity(*coordinator, recordID);
        main->async([answer, removed] { answer(removed); });
    });
}

void DisplaySenderService::clearReceiverEntries(const SessionPtr& session) {
    const auto selection = session->link.selectedReceiverID.get();
    const auto address = session->link.receiverIP.get();
    std::set<std::string> keys;
    if (auto k = receiverSettingsKey(selection, address)) keys.insert(*k);
    addAddressKeys(keys, address);
    const auto first = trimWhitespace(selectionFirstPart(selection));
    if (auto uuid = canonicalReceiverUUID(first)) {
        keys.insert(*uuid);
        keys.insert("service:" + uuid->substr(5));
        keys.insert("service:" + first);
    } else if (!first.empty()) {
        keys.insert("service:" + shortHostName(first));
    }
    for (const auto& r : discoveredReceivers.get()) {
        if (selection.empty() ? (address.empty() || r.preferredIP != address) : !r.matchesIdentifier(selection)) continue;
        keys.insert(r.stableKey());
        keys.insert("service:" + shortHostName(r.serviceName));
        if (auto uuid = canonicalReceiverUUID(r.receiverUUID)) keys.insert(*uuid);
        if (r.computerName && !trimWhitespace(*r.computerName).empty())
            keys.insert("computer:" + trimWhitespace(*r.computerName));
    }
    for (const char* dictionaryKey : {kReceiverDisplayProfilesKey, kReceiverIdentityPinsKey, kAutoConnectCableKey}) {
        auto dictionary = loadIdentityDictionary(*defaults_, dictionaryKey);
        if (!dictionary) continue;  // missing, or not ours to rewrite
        size_t removed = 0;
        for (const auto& k : keys) removed += dictionary->erase(k);
        if (removed > 0) storeIdentityDictionary(*defaults_, dictionaryKey, *dictionary);
    }
    if (!nudgeKeys_) return;
    for (const auto& k : keys)
        if (k.rfind("service:", 0) == 0) nudgeKeys_->forget(k);
}

void DisplaySenderService::detachSession(const SessionPtr& session) {
    auto& input = session->host().neighbours.input;
    input.endWatchRelay();
    input.endDesktopVisit();
    input.endPromptRelay();
    sessionCancellables_.erase(session->wiring.id);
}

}  // namespace tarnwick
