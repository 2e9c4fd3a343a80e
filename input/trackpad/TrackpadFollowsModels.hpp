#pragma once
// What the app remembers about moving trackpads and mice: per device model,
// the method that last worked and how often both methods failed in a row;
// and the address keys of the devices method B paired here (unpaired again
// when they go back). Read and written straight through the settings store
// on the main queue; nothing is cached.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "input/trackpad/TrackpadFollowsWire.hpp"

namespace tarnwick {

class UserDefaults;

namespace TrackpadFollowsModels {

inline constexpr const char* kSwitchKey = "app.tarnwick.preferences.trackpadFollows";
inline constexpr const char* kModelsKey = "app.tarnwick.preferences.trackpadFollows.models";
inline constexpr const char* kTakenByBKey = "app.tarnwick.preferences.trackpadFollows.takenByB";

struct Entry {
    std::optional<TrackpadFollowsWire::Method> method;
    int64_t bothFailed = 0;
    bool operator==(const Entry&) const = default;
};

// The whole memory; empty when absent or unreadable.
std::map<std::string, Entry> load(const UserDefaults& defaults);
// Trimmed, lower-cased; "unknown" when nothing is left.
std::string key(std::string_view model);
// The model's entry, or (none, 0).
Entry entry(std::string_view model, const UserDefaults& defaults);
// The method worked: (method, 0).
void record(TrackpadFollowsWire::Method method, std::string_view model, UserDefaults& defaults);
// Both methods failed once more: (old method, old count + 1).
void recordBothFailed(std::string_view model, UserDefaults& defaults);
void addTakenByB(const std::string& addressKey, UserDefaults& defaults);
bool takenByBContains(const std::string& addressKey, const UserDefaults& defaults);
// The feature's switch; absent is off.
bool switchOn(const UserDefaults& defaults);

}  // namespace TrackpadFollowsModels
}  // namespace tarnwick
