#pragma once
// The settings store: one JSON file in the home folder, rewritten atomically on
// every change. Each value keeps its type: a stored Bool and a stored text "NO"
// read back differently. JSON records are stored as data.
//
// Reads never wait on the disk: the values live in memory behind one lock,
// and the file is written outside it (the newest state always ends on disk).
// set() returns once the file holds the change; setInBackground() returns at
// once and leaves the write to the store's writer thread.

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

class DispatchQueue;

using DefaultsValue = std::variant<bool, int64_t, double, std::string, Bytes, std::vector<std::string>>;

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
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

    // For callers that must not wait on the disk (the input relay): the value
    // is in memory at once; the file is written later, off the caller's
    // thread. Changes made before that write runs go out in one write, and
    // none goes out when the file would not change (a value stored again, a
    // key set and set back).
    void setInBackground(std::string_view key, DefaultsValue value);
    // Waits until every change made so far is on disk.
    void waitForWrites();
    // Background writes run on `queue` instead of the store's own thread (tests).
    void setBackgroundWriter(std::shared_ptr<DispatchQueue> queue);

    // False when the last write to disk failed (the values stay in memory).
    bool lastWriteSucceeded() const;
    const std::optional<std::filesystem::path>& file() const { return file_; }

    explicit UserDefaults(std::optional<std::filesystem::path> file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    void load();
    // The values as the file holds them, and the number of the change they show.
    std::pair<std::string, uint64_t> snapshotLocked();
    // Writes `text` unless a newer state is already on disk (or, when
    // `skipUnchanged`, the file already holds exactly this text).
    void writeSnapshot(const std::string& text, uint64_t change, bool skipUnchanged);
    void persist();
    void runWriter();
    void queueBackgroundWriteLocked();

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue, std::less<>> values_;  // guarded by mutex_
    uint64_t changes_ = 0;                                       // guarded by mutex_
    bool backgroundDue_ = false;                                 // guarded by mutex_
    bool writingInBackground_ = false;                           // guarded by mutex_
    bool stopWriter_ = false;                                    // guarded by mutex_
    std::shared_ptr<DispatchQueue> backgroundQueue_;             // guarded by mutex_
    std::condition_variable writerWake_;                         // with mutex_
    std::condition_variable writesDone_;                         // with mutex_
    std::thread writer_;                                         // started under mutex_, on first use
    std::mutex writeMutex_;                                      // held for the disk write only
    uint64_t writtenChange_ = 0;                                 // guarded by writeMutex_
    std::string writtenText_;                                    // guarded by writeMutex_
    std::atomic<bool> lastWriteOk_{true};
};

}  // namespace tarnwick
