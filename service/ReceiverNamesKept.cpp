// The names of iMacs the app keeps anywhere, for the logs bundle's redaction:
// the sessions (their receiver's profile and chosen service), the saved list,
// the identities that name a receiver in the per-receiver settings and the
// cable records ("service:…", "computer:…", "receiver:…", as keys or values),
// the pairings in the keychain and the receivers discovered now.
#include <algorithm>

#include "discovery/ReceiverIdentity.hpp"
#include "discovery/TxtRecord.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/PersistedSession.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// The settings whose keys or values name receivers; the last two are auto-connect's cable records.
constexpr const char* kNamingDictionaries[] = {kReceiverDisplayProfilesKey, kReceiverColourModesKey,
                                               kReceiverColourProfilesKey,  kReceiverIdentityPinsKey,
                                               "app.tarnwick.preferences.autoConnect.cable.v1",
                                               "app.tarnwick.preferences.autoConnect.cable.v1.thunderbolt"};

// The name an identity text carries; none for a UUID, an address or another kind.
std::optional<std::string> nameInIdentity(const std::string& text) {
    for (const char* prefix : {"service:", "computer:", "receiver:"}) {
        const std::string_view p(prefix);
        if (text.rfind(p, 0) != 0) continue;
        std::string name = trimWhitespace(text.substr(p.size()));
        if (name.empty() || parseUUID(name)) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> DisplaySenderService::receiverNamesKept() const {
    std::vector<std::string> names;
    auto add = [&names](const std::optional<std::string>& name) {
        if (!name) return;
        std::string trimmed = trimWhitespace(*name);
        if (!trimmed.empty() && std::find(names.begin(), names.end(), trimmed) == names.end())
            names.push_back(std::move(trimmed));
    };
    for (const auto& s : sessions.get()) {
        if (!s) continue;
        if (const auto& profile = s->receiver.activeProfile) {
            add(profile->receiverName);
            add(profile->computerName);
        }
        add(parseIdentifier(s->link.selectedReceiverID.get()));
    }
    if (auto saved = defaults_->dataForKey(kSessionsDefaultsKey))
        for (const auto& record : decodePersistedSessions(*saved).records) add(parseIdentifier(record.selectedReceiverID));
    for (const char* key : kNamingDictionaries) {
        const auto dictionary = loadIdentityDictionary(*defaults_, key);
        if (!dictionary) continue;
        for (const auto& [identity, value] : *dictionary) {
            add(nameInIdentity(identity));
            add(nameInIdentity(value));
        }
    }
    for (const auto& r : discoveredReceivers.get()) {
        add(r.displayName());
        add(r.receiverName);
        add(r.serviceName);
        add(r.computerName);
    }
    // Read quietly under the coordinator's lock (never a prompt, a bounded
    // wait); a keyring that cannot be read now gives the pins known already.
    if (auto* coordinator = sessionHost_.pairingCoordinator)
        for (const auto& name : coordinator->pinnedNames()) add(name);
    for (const auto& name : forgottenNames_) add(name);
    return names;
}

}  // namespace tarnwick
