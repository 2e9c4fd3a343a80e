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
    session->stopByUser(false, [weakService, weakSession, forgetPairing, done = std::move(done)] {
        auto self = weakService.lock();
        auto s = weakSession.lock();
        if (!self || !s || !self->indexOf(s->wiring.id)) return;
        const bool removed = self->finishForget(s, forgetPairing);
        if (done) done(removed);
    });
}

bool DisplaySenderService::finishForget(const SessionPtr& session, bool forgetPairing) {
    // The iMac's names go from every place here, not from the app's log: a
    // logs bundle made later in this run still leaves them out.
    for (auto& name : receiverNamesKept())
        if (std::find(forgottenNames_.begin(), forgottenNames_.end(), name) == forgottenNames_.end())
            forgottenNames_.push_back(std::move(name));
    const bool removed = removePairing(session, forgetPairing);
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
    return removed;
}

bool DisplaySenderService::removePairing(const SessionPtr& session, bool forgetPairing) {
    // Keeping the pairing keeps it under either policy: its pin, its entries and the drive's sign-in.
    if (!forgetPairing) return true;
    const auto recordID = session->wiring.pairingRecordID;
    const bool removed = forgetPairingItems(recordID);
    clearReceiverEntries(session);
    if (forgetDriveSignIn) forgetDriveSignIn(recordID);
    return removed;
}

bool DisplaySenderService::forgetPairingItems(const std::string& recordID) {
    auto* coordinator = sessionHost_.pairingCoordinator;
    if (!coordinator) return true;
    auto outcome = coordinator->forget(recordID);
    if (auto* failure = std::get_if<PairingStoreFailure>(&outcome)) {
        serviceLog().error("Tarnwick: forgetting iMac pairing failed: {}", describe(*failure));
        return false;  // its pin stays trusted
    }
    // This machine's identity goes only when no paired receiver remains.
    try {
        const auto& store = coordinator->store();
        if (!store.loadReceivers().empty()) return true;
        store.secrets()->remove(kIdentityAccount);
    } catch (const std::exception& e) {
        serviceLog().error("Tarnwick: forgetting iMac pairing failed: {}", e.what());
    }
    return true;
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
