/*
 * Saves and loads one receiver's feature flags as JSON bytes in the settings, under a key built
 * from its address. Reading is all or nothing, and names are not checked against
 * kKnownCapabilityNames in either direction.
 */
#include "session/KnownCapabilities.hpp"

#include <nlohmann/json.hpp>

#include "protocol/Json.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

std::string knownCapabilitiesKey(const std::string& receiverAddress) {
    return "sender.v4.knownCapabilities." + (receiverAddress.empty() ? std::string("default") : receiverAddress);
}

std::optional<KnownCapabilities> readKnownCapabilities(const UserDefaults& defaults, const std::string& key) {
    const auto data = defaults.dataForKey(key);
    if (!data) return std::nullopt;
    const auto json = parseBoundedJsonOrDiscarded(*data);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    KnownCapabilities out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        // One value of another type rejects the whole record, while an empty object gives an empty
        // record, not none.
        if (!it.value().is_boolean()) return std::nullopt;
        out[it.key()] = it.value().get<bool>();
    }
    return out;
}

void storeKnownCapabilities(UserDefaults& defaults, const std::string& key, const KnownCapabilities& record) {
    // Starting from an explicit object makes an empty record "{}"; a default JSON value would be
    // null, which the reader rejects.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [name, value] : record) json[name] = value;
    const std::string text = json.dump();
    defaults.set(key, DefaultsValue(Bytes(text.begin(), text.end())));
}

}  // namespace tarnwick
