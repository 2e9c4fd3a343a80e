#pragma once
// The settings store: one JSON file in the home folder, rewritten atomically on
// every change. Each value keeps its type: a stored Bool and a stored text "NO"
// read back differently. JSON records are stored as data.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

using DefaultsValue = std::variant<bool, int64_t, double, std::string, Bytes, std::vector<std::string>>;

class UserDefaults {
public:
    // The app's settings: "Library/Preferences/app.tarnwick.Tarnwick.json" under
    // the home folder at the time of the first call.
    static std::shared_ptr<UserDefaults> standard();
    // A store backed by `file` (loaded now if it exists).
    static std::shared_ptr<UserDefaults> atPath(std::filesystem::path file);
    // A throw-away store in memory, for tests.
    static std::shared_ptr<UserDefaults> ephemeral();

    // Typed read: the value exactly as stored.
    std::optional<DefaultsValue> value(std::string_view key) const;
    bool contains(std::string_view key) const;

    // Reads that convert the way the platform always has: numbers and the texts
    // "YES"/"true"/a non-zero number read as true; missing reads as false/0. A
    // stored double outside the 64-bit range reads as missing for an integer.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // Reads of one type only: empty when the key is missing or holds another type.
    std::optional<bool> storedBool(std::string_view key) const;
    std::optional<int64_t> storedInteger(std::string_view key) const;
    // An integer stored as a whole number or a double, as a double.
    std::optional<double> storedDouble(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

    // A key or text (alone or in a list) that is not valid UTF-8 is refused
    // with a logged error; nothing is stored and the store goes on working.
    void set(std::string_view key, DefaultsValue value);
    void set(std::string_view key, const char* text) { set(key, DefaultsValue(std::string(text))); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void set(std::string_view key, I value) {
        set(key, DefaultsValue(static_cast<int64_t>(value)));
    }
    void removeObject(std::string_view key);
    std::vector<std::string> keys() const;

    // False when the last write to disk failed (the values stay in memory).
    bool lastWriteSucceeded() const;
    const std::optional<std::filesystem::path>& file() const { return file_; }

    explicit UserDefaults(std::optional<std::filesystem::path> file);

private:
    void load();
    void persistLocked();

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue, std::less<>> values_;
    bool lastWriteOk_ = true;
};

}  // namespace tarnwick
