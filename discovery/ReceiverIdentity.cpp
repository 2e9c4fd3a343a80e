/*
 * Builds and compares the prefixed keys that name a receiver, and loads and stores the settings
 * dictionaries that use them. canonicalReceiverUUID() gives a UUID one spelling, so matching and
 * settings keys do not depend on letter case or surrounding blanks; names and addresses serve
 * where there is no UUID. migrateLegacyReceiverKeys() brings these together: it loads a
 * dictionary, moves the receiver's old entries to its UUID key and stores the result.
 */
#include "discovery/ReceiverIdentity.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {

// Checks the form only: 32 hex digits and 4 dashes at fixed places. Nothing is trimmed, so a
// single blank at either end makes the text fail.
std::optional<std::string> parseUUID(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (out[i] != '-') return std::nullopt;
            continue;
        }
        // The cast matters: isxdigit and toupper are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(out[i]))) return std::nullopt;
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
    return out;
}

std::optional<std::string> canonicalReceiverUUID(const std::string& text) {
    auto uuid = parseUUID(trimWhitespace(text));
    if (!uuid) return std::nullopt;
    return "uuid:" + *uuid;
}

std::string DiscoveredReceiver::stableKey() const {
    std::string uuid = trimWhitespace(receiverUUID);
    // Any text left after trimming is used as it stands; the short host name serves only when
    // there is none.
    if (!uuid.empty()) return "uuid:" + uuid;
    return "service:" + tarnwick::shortHostName(serviceName);
}

std::string selectionFirstPart(const std::string& selection) {
    // Split into at most two pieces, empty pieces skipped.
    size_t start = 0;
    while (start < selection.size() && selection[start] == '|') ++start;
    size_t bar = selection.find('|', start);
    // "||Desk|lan" gives "Desk", and a text of bars alone gives an empty part.
    return selection.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
}

bool DiscoveredReceiver::matchesIdentifier(const std::string& selection) const {
    if (selection.empty()) return false;
    std::string first = selectionFirstPart(selection);
    // A selection that begins with a UUID is decided by the UUID alone: a receiver with another
    // UUID, or none, does not match even if its name would.
    if (auto key = canonicalReceiverUUID(first)) {
        auto mine = canonicalReceiverUUID(receiverUUID);
        return mine && *mine == *key;
    }
    return selection == id() || first == serviceName;
}

std::vector<std::string> matchKeys(const std::optional<std::string>& primaryKey,
                                   const std::optional<std::string>& computerName,
                                   const std::optional<std::string>& address) {
    std::vector<std::string> keys;
    if (primaryKey) {
        std::string p = trimWhitespace(*primaryKey);
        if (!p.empty()) keys.push_back(p);
    }
    if (computerName) {
        std::string c = trimWhitespace(*computerName);
        if (!c.empty()) keys.push_back("computer:" + c);
    }
    // The address is a last resort, used only when neither of the other texts gave a key. The
    // order of the keys matters too, as valueForIdentityKeys() takes the first that has a value.
    if (keys.empty() && address) {
        std::string a = trimWhitespace(*address);
        if (!a.empty()) keys.push_back("address:" + a);
    }
    return keys;
}

// The dictionary is a copy, so the caller's own stays unchanged and any additions exist only in
// the result.
IdentityLookup valueForIdentityKeys(const std::vector<std::string>& keys,
                                    std::map<std::string, std::string> dictionary,
                                    const std::function<std::string()>& freshValue) {
    IdentityLookup result;
    for (const auto& k : keys) {
        auto it = dictionary.find(k);
        if (it != dictionary.end()) {
            result.value = it->second;
            result.found = true;
            break;
        }
    }
    if (!result.found) result.value = freshValue ? freshValue() : std::string();
    // With keys A and B, where only B holds x, A gets x too. If A holds x and B holds y, the
    // result is x and B keeps y.
    for (const auto& k : keys) dictionary.emplace(k, result.value);  // keeps existing values
    result.dictionary = std::move(dictionary);
    return result;
}

std::optional<std::string> receiverSettingsKey(const std::optional<std::string>& selection,
                                               const std::optional<std::string>& address) {
    if (selection && !selection->empty()) {
        // A UUID selection drops its address part, so the settings stay with the receiver when the
        // address changes. Other selections are kept whole after "id:".
        if (auto key = canonicalReceiverUUID(selectionFirstPart(*selection))) return key;
        return "id:" + *selection;
    }
    if (address) {
        std::string a = trimWhitespace(*address);
        if (!a.empty()) return "ip:" + a;
    }
    return std::nullopt;
}

std::optional<std::string> parseIdentifier(const std::string& selection) {
    std::string first = selectionFirstPart(selection);
    if (first.empty() || parseUUID(first)) return std::nullopt;
    return first;
}

bool isUUIDServiceKey(const std::string& key) {
    // 8 is the length of "service:"; the rest must be a UUID and nothing more.
    return startsWith(key, "service:") && parseUUID(key.substr(8)).has_value();
}

std::optional<std::map<std::string, std::string>> loadIdentityDictionary(const UserDefaults& defaults,
                                                                         const std::string& key) {
    auto data = defaults.dataForKey(key);
    if (!data) return std::nullopt;
    auto json = parseBoundedJson(*data);
    if (!json || !json->is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (auto it = json->begin(); it != json->end(); ++it) {
        // One value that is not text rejects the whole dictionary, so no caller can store a
        // partial copy over the full one.
        if (!it.value().is_string()) return std::nullopt;
        out[it.key()] = it.value().get<std::string>();
    }
    return out;
}

bool storeIdentityDictionary(UserDefaults& defaults, const std::string& key,
                             const std::map<std::string, std::string>& dictionary) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [k, v] : dictionary) json[k] = v;
    try {
        // The text is made before set() runs, so a failure in making it leaves the stored value as
        // it was.
        defaults.set(key, DefaultsValue(bytesOf(jsonText(json))));
    } catch (const JsonError& e) {
        static const Log log("discovery");
        log.error("identity: {} not saved: {}", key, e.what());
        return false;
    }
    return true;
}

bool migrateLegacyReceiverKeys(const std::string& serviceName, const std::string& receiverUUID,
                               UserDefaults& defaults) {
    auto target = canonicalReceiverUUID(receiverUUID);
    if (!target) return false;
    bool changed = false;
    // Each dictionary is handled alone: one that cannot be loaded or stored does not stop the
    // others.
    for (const char* defaultsKey : {kReceiverDisplayProfilesKey, kReceiverColourModesKey, kReceiverColourProfilesKey}) {
        auto dictionary = loadIdentityDictionary(defaults, defaultsKey);
        if (!dictionary) continue;
        // Keys are collected first, because erasing entries inside the loop over the map would
        // invalidate its iterator.
        std::vector<std::string> mine;
        for (const auto& [key, value] : *dictionary) {
            if (!startsWith(key, "id:")) continue;
            std::string first = selectionFirstPart(key.substr(3));
            // target holds a value here, so a first part that is not a UUID can never equal it.
            bool belongs = (!serviceName.empty() && serviceName == first) || canonicalReceiverUUID(first) == target;
            if (belongs) mine.push_back(key);
        }
        if (mine.empty()) continue;
        std::sort(mine.begin(), mine.end());
        for (const auto& key : mine) {
            // A value already under the UUID key is kept. Otherwise the first old key in sort
            // order supplies it, "id:Desk" before "id:Desk|lan", and the other old keys are erased
            // with their values.
            dictionary->emplace(*target, (*dictionary)[key]);
            dictionary->erase(key);
        }
        if (storeIdentityDictionary(defaults, defaultsKey, *dictionary)) changed = true;
    }
    return changed;
}

}  // namespace tarnwick
