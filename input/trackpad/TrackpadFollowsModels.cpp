/*
 * Keeps a small memory per device model as JSON in the settings store, next to a plain list of
 * address keys. Each change loads the whole memory, alters one entry and writes everything back,
 * so callers need no save step. A memory that can't be decoded counts as empty, and the next
 * change replaces it.
 */
#include "input/trackpad/TrackpadFollowsModels.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "platform/JsonObjectReader.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::TrackpadFollowsModels {

namespace {
using nlohmann::json;

// All or nothing: one entry with a missing count, a wrong type or an unknown method name discards
// the whole memory. Only the method may be absent, which means none has worked yet.
std::optional<std::map<std::string, Entry>> decodeMemory(const Bytes& data) {
    const json root = parseBoundedJsonOrDiscarded(data);
    if (!root.is_object()) return std::nullopt;
    std::map<std::string, Entry> out;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const json& value = it.value();
        if (!value.is_object()) return std::nullopt;
        auto count = value.find("bothFailed");
        if (count == value.end() || !count->is_number_integer()) return std::nullopt;
        Entry entry;
        entry.bothFailed = count->get<int64_t>();
        if (auto method = value.find("method"); method != value.end()) {
            if (!method->is_string()) return std::nullopt;
            entry.method = TrackpadFollowsWire::methodFromString(method->get<std::string>());
            if (!entry.method) return std::nullopt;
        }
        out.emplace(it.key(), entry);
    }
    return out;
}

void store(const std::map<std::string, Entry>& memory, UserDefaults& defaults) {
    json root = json::object();
    for (const auto& [model, entry] : memory) {
        json value = json::object();
        // Left out rather than written as null, because decodeMemory refuses a method that isn't a
        // string.
        if (entry.method) value["method"] = TrackpadFollowsWire::toString(*entry.method);
        value["bothFailed"] = entry.bothFailed;
        root[model] = std::move(value);
    }
    // Model names come from outside, and dump() throws on invalid UTF-8 by default; with replace,
    // such bytes become the replacement character.
    const std::string text = root.dump(-1, ' ', false, json::error_handler_t::replace);
    defaults.set(kModelsKey, DefaultsValue(Bytes(text.begin(), text.end())));
}
}  // namespace

std::map<std::string, Entry> load(const UserDefaults& defaults) {
    auto data = defaults.dataForKey(kModelsKey);
    if (!data) return {};
    return decodeMemory(*data).value_or(std::map<std::string, Entry>());
}

// Makes spellings of one model share an entry: " Pad 2 " and "PAD 2" both become "pad 2". Models
// without a name all share "unknown".
std::string key(std::string_view model) {
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!model.empty() && isSpace(model.front())) model.remove_prefix(1);
    while (!model.empty() && isSpace(model.back())) model.remove_suffix(1);
    std::string out(model);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out.empty() ? std::string("unknown") : out;
}

Entry entry(std::string_view model, const UserDefaults& defaults) {
    auto memory = load(defaults);
    auto it = memory.find(key(model));
    return it == memory.end() ? Entry{} : it->second;
}

void record(TrackpadFollowsWire::Method method, std::string_view model, UserDefaults& defaults) {
    auto memory = load(defaults);
    // Replaces the entry whole, so a single success wipes the failures counted before it.
    memory[key(model)] = Entry{method, 0};
    store(memory, defaults);
}

void recordBothFailed(std::string_view model, UserDefaults& defaults) {
    auto memory = load(defaults);
    // A new model starts here as (none, 0) and so becomes (none, 1); a known one keeps its method.
    auto& slot = memory[key(model)];
    slot.bothFailed += 1;
    store(memory, defaults);
}

void addTakenByB(const std::string& addressKey, UserDefaults& defaults) {
    auto list = defaults.stringArrayForKey(kTakenByBKey).value_or(std::vector<std::string>());
    // The set drops duplicates, so adding the same device again leaves one key.
    std::set<std::string> keys(list.begin(), list.end());
    keys.insert(addressKey);
    defaults.set(kTakenByBKey, DefaultsValue(std::vector<std::string>(keys.begin(), keys.end())));
}

bool takenByBContains(const std::string& addressKey, const UserDefaults& defaults) {
    auto list = defaults.stringArrayForKey(kTakenByBKey).value_or(std::vector<std::string>());
    // Compares exactly, so the key must have the same form as the one given to addTakenByB.
    return std::find(list.begin(), list.end(), addressKey) != list.end();
}

bool switchOn(const UserDefaults& defaults) { return defaults.boolForKey(kSwitchKey); }

}  // namespace tarnwick::TrackpadFollowsModels
