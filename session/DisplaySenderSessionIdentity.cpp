// The receiver's identity keys and the record that ties every key a receiver
// was seen under to one stable display identity. The session only ever adds
// entries to the record; it writes it whole, and only when it changed.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "protocol/Json.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/Bytes.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// The service name's first label, trimmed: the same short form the discovered
// receiver's stable key and the nudge controller's "service:" keys use, so a
// receiver's pins and its nudge credential sit under one key.
std::string shortForm(const std::string& name) { return shortHostName(name); }

// The record as stored; an entry whose value is not a text counts as absent.
std::map<std::string, std::string> readIdentityPins(const UserDefaults& defaults) {
    // With nothing stored under the key the record is simply empty, so callers treat a first run
    // like an unknown receiver.
    auto data = defaults.dataForKey(kReceiverIdentityPinsKey);
    return data ? jsonTextMembers(*data) : std::map<std::string, std::string>();
}
}  // namespace

// A discovered receiver goes before the selection. If its service name shortens to nothing, the
// selection is used after all, and the result is empty only if that gives no key either.
std::optional<std::string> DisplaySenderSession::receiverIdentityKey() const {
    if (auto discovered = host_.neighbours.discovery.matchingReceiver()) {
        const std::string service = shortForm(discovered->serviceName);
        if (!service.empty()) return "service:" + service;
    }
    return identityKeyFromSelection();
}

// The selection is a list of pieces separated by "|", and the first piece that isn't empty
// decides: "|desk.local|other" gives "service:desk".
std::optional<std::string> DisplaySenderSession::identityKeyFromSelection() const {
    const std::string selection = trimWhitespace(link.selectedReceiverID.get());
    size_t start = 0;
    while (start < selection.size()) {
        const size_t bar = selection.find('|', start);
        const std::string piece = selection.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!piece.empty()) {
            const std::string service = shortForm(piece);
            // The search ends here even if further pieces follow; only empty pieces are skipped.
            if (service.empty()) return std::nullopt;
            return "service:" + service;
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return std::nullopt;
}

// Looks up the identity already pinned for this receiver and writes nothing. The result is the
// value stored in the record, not the key that led to it; without a match it is the selection's
// own key, which may be absent.
std::optional<std::string> DisplaySenderSession::identityPinKey() const {
    const auto selection = identityKeyFromSelection();
    std::vector<std::string> keys;
    if (selection) keys.push_back(*selection);
    if (receiver.activeProfile && receiver.activeProfile->computerName) {
        const std::string computer = trimWhitespace(*receiver.activeProfile->computerName);
        if (!computer.empty()) keys.push_back("computer:" + computer);
    }
    const std::string address = trimWhitespace(link.receiverIP.get());
    if (!address.empty()) keys.push_back("address:" + address);
    if (!host_.defaults) return selection;
    const auto record = readIdentityPins(*host_.defaults);
    // The order of the vector is the priority: selection, then computer name, then address. An
    // address match counts only when neither of the others has an entry.
    for (const auto& key : keys)
        if (auto pinned = record.find(key); pinned != record.end()) return pinned->second;
    return selection;
}

namespace {
constexpr double kDiscoveryCheckInterval = 0.1;

// Checks once, then queues itself again until a receiver matches or the limit is reached. The weak
// pointer lets the session go away in the meantime; the chain then stops and done is not called.
void checkForDiscoveredReceiver(const std::weak_ptr<DisplaySenderSession>& weak, double started, double limit,
                                std::function<void(double)> done) {
    auto self = weak.lock();
    if (!self) return;
    auto& queue = *self->host().mainQueue;
    const double waited = queue.now() - started;
    // Tested before the time, so a receiver that turns up in the last check still counts as found.
    if (self->host().neighbours.discovery.matchingReceiver()) return done(waited);
    // The clock sums steps of 0.1 s, so a hair short of the limit is at it.
    if (waited >= limit - 1e-9) return done(std::max(waited, limit));
    // The lambda is mutable so that done can be moved on to the next check; in a const closure the
    // move would turn into a copy.
    queue.asyncAfter(kDiscoveryCheckInterval, [weak, started, limit, done = std::move(done)]() mutable {
        checkForDiscoveredReceiver(weak, started, limit, std::move(done));
    });
}
}  // namespace

// The first check runs within this call, so done may be called before it returns, for instance
// when a receiver already matches or the limit is 0.
void DisplaySenderSession::waitForDiscoveredReceiver(double limit, std::function<void(double waited)> done) {
    checkForDiscoveredReceiver(weak_from_this(), host_.mainQueue->now(), limit, std::move(done));
}

// A discovered receiver's stable key takes the place of the selection's key; the two are not both
// offered. The computer name and the address are handed to matchKeys in either case.
std::vector<std::string> DisplaySenderSession::identityCandidateKeys(const MonitorDisplayProfile& profile) const {
    std::optional<std::string> identifier;
    if (auto discovered = host_.neighbours.discovery.matchingReceiver()) {
        identifier = discovered->stableKey;
    } else {
        identifier = identityKeyFromSelection();
    }
    return matchKeys(identifier, profile.computerName, link.receiverIP.get());
}

// One known candidate key is enough. Nothing is pinned by asking.
bool DisplaySenderSession::hasIdentityPin(const MonitorDisplayProfile& profile) const {
    const auto record = readIdentityPins(*host_.defaults);
    const auto keys = identityCandidateKeys(profile);
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return record.count(key) > 0; });
}

// Chooses an identity for a receiver the record doesn't know, taking the first source that yields
// one. The prefixes keep equal names from different sources apart: "computer:desk" and
// "receiver:desk" are two identities.
std::string DisplaySenderSession::freshDisplayIdentity(const MonitorDisplayProfile& profile) const {
    if (auto discovered = host_.neighbours.discovery.matchingReceiver()) return discovered->stableKey;
    if (auto key = identityKeyFromSelection()) return *key;
    if (auto discovered = host_.neighbours.discovery.matchingReceiver(); discovered && discovered->hostName) {
        const std::string host = shortForm(*discovered->hostName);
        if (!host.empty()) return "host:" + host;
    }
    if (profile.computerName) {
        const std::string computer = trimWhitespace(*profile.computerName);
        if (!computer.empty()) return "computer:" + computer;
    }
    const std::string name = trimWhitespace(profile.receiverName);
    if (!name.empty()) return "receiver:" + name;
    return "address:" + trimWhitespace(link.receiverIP.get());
}

// Prefers the pinned public key, then a uuid identity, then the address, and only then another
// pinned identity. A public key is used only at exactly 32 bytes.
std::string DisplaySenderSession::receiverPlaceIdentity(const MonitorDisplayProfile& profile) {
    if (auto key = pinnedPublicKey(); key && key->size() == 32) return "key:" + toHex(*key);
    // This may write to the record, even when the discovered uuid or the address is returned in
    // the end. With a public key in hand it isn't reached.
    const std::string pinned = pinReceiverDisplayIdentity(profile);
    if (pinned.rfind("uuid:", 0) == 0) return pinned;
    // The record can hold an older identity that isn't a uuid while discovery now reports one; the
    // uuid is then preferred here and the pinned value stays as it is.
    if (auto discovered = host_.neighbours.discovery.matchingReceiver();
        discovered && discovered->stableKey.rfind("uuid:", 0) == 0)
        return discovered->stableKey;
    const std::string address = trimWhitespace(link.receiverIP.get());
    return address.empty() ? pinned : "address:" + address;
}

// Returns the receiver's display identity and ties its present keys to it. If "service:desk" is
// already pinned and the receiver now also has a computer name, the known identity is kept and the
// added key is logged.
std::string DisplaySenderSession::pinReceiverDisplayIdentity(const MonitorDisplayProfile& profile) {
    const auto record = readIdentityPins(*host_.defaults);
    const auto keys = identityCandidateKeys(profile);
    // Without a key there is nothing to file the identity under, so it is returned without being
    // stored.
    if (keys.empty()) return freshDisplayIdentity(profile);
    auto lookup = valueForIdentityKeys(keys, record, [&] { return freshDisplayIdentity(profile); });
    if (lookup.dictionary == record) return lookup.value;
    // A failed write still gives the caller the identity, but nothing is logged as pinned, and the
    // next call compares with the stored record again.
    if (!storeIdentityDictionary(*host_.defaults, kReceiverIdentityPinsKey, lookup.dictionary)) return lookup.value;
    std::vector<std::string> added;
    // Compared with the record as it was before the lookup; in the new dictionary the added keys
    // would no longer stand out.
    for (const auto& key : keys)
        if (!record.count(key)) added.push_back(key);
    std::sort(added.begin(), added.end());
    std::string joined;
    for (const auto& key : added) joined += (joined.empty() ? "" : ", ") + key;
    systemLog().info("Tarnwick: the iMac's display identity \"{}\" {} for {}", lookup.value,
                     lookup.found ? "kept" : "pinned", joined);
    return lookup.value;
}

}  // namespace tarnwick
