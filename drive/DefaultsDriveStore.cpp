/*
 * Stores drive settings as JSON bytes in the user defaults, one entry per key under a common
 * prefix; a key without an entry loads as default settings.
 */
#include <algorithm>

#include "drive/IMacDriveStore.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

IMacDriveSettings DefaultsDriveStore::loadSettings(const std::string& key) {
    const auto data = defaults_->dataForKey(keyPrefix + key);
    if (!data) return {};
    return IMacDriveSettings::fromJSON(stringOf(*data));
}

void DefaultsDriveStore::saveSettings(const IMacDriveSettings& settings, const std::string& key) {
    defaults_->set(keyPrefix + key, DefaultsValue(bytesOf(settings.toJSON())));
}

std::vector<std::string> DefaultsDriveStore::storedKeys() {
    const std::string prefix = keyPrefix;
    std::vector<std::string> keys;
    // The bare prefix is passed over, as it would give an empty key.
    for (const auto& k : defaults_->keys())
        if (k.size() > prefix.size() && k.starts_with(prefix)) keys.push_back(k.substr(prefix.size()));
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace tarnwick
