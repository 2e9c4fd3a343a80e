#pragma once
// Identity keys: the short texts that name one receiver in per-receiver
// settings ("uuid:", "service:", "computer:", "address:", "id:", "ip:").

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class UserDefaults;

// Settings dictionaries keyed by identity keys, stored as JSON objects of texts.
inline constexpr const char* kReceiverDisplayProfilesKey = "app.tarnwick.preferences.receiverDisplayProfiles.v1";
inline constexpr const char* kReceiverColourModesKey = "app.tarnwick.preferences.receiverColourModes.v1";
inline constexpr const char* kReceiverColourProfilesKey = "app.tarnwick.preferences.receiverColourProfiles.v1";
inline constexpr const char* kReceiverIdentityPinsKey = "app.tarnwick.preferences.receiverIdentityPins.v1";

// The standard 36-character UUID in either letter case, upper-cased; absent
// when the text is not one.
std::optional<std::string> parseUUID(const std::string& text);

// "uuid:" + the canonical upper-case UUID of the trimmed text.
std::optional<std::string> canonicalReceiverUUID(const std::string& text);

std::vector<std::string> matchKeys(const std::optional<std::string>& primaryKey,
                                   const std::optional<std::string>& computerName,
                                   const std::optional<std::string>& address);

struct IdentityLookup {
    std::string value;
    bool found = false;
    std::map<std::string, std::string> dictionary;
};

// The value under the first key that has one, given to the keys that have none;
// without any, `freshValue` gives the value for every key.
IdentityLookup valueForIdentityKeys(const std::vector<std::string>& keys,
                                    std::map<std::string, std::string> dictionary,
                                    const std::function<std::string()>& freshValue);

// The first part of a stored selection ("<uuid or service>|<address>").
std::string selectionFirstPart(const std::string& selection);
std::optional<std::string> receiverSettingsKey(const std::optional<std::string>& selection,
                                               const std::optional<std::string>& address);
std::optional<std::string> parseIdentifier(const std::string& selection);
bool isUUIDServiceKey(const std::string& key);

// Moves entries kept under old "id:" keys of this receiver to its "uuid:" key
// in the three settings dictionaries. Returns whether anything was rewritten.
bool migrateLegacyReceiverKeys(const std::string& serviceName, const std::string& receiverUUID,
                               UserDefaults& defaults);

// Reads and writes a settings dictionary of texts stored as JSON data. Reading
// gives nothing when the key is missing, does not decode or holds a non-text value.
// Writing refuses (logged, false) a dictionary with a key or text that is not UTF-8.
std::optional<std::map<std::string, std::string>> loadIdentityDictionary(const UserDefaults& defaults,
                                                                         const std::string& key);
bool storeIdentityDictionary(UserDefaults& defaults, const std::string& key,
                             const std::map<std::string, std::string>& dictionary);

}  // namespace tarnwick
