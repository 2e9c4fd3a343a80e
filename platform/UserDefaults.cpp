/*
 * Keeps typed settings in a map and mirrors them to one JSON file. A change goes into the map
 * under mutex_, then a numbered snapshot of the whole map is taken under the same lock and written
 * under writeMutex_, so readers do not wait for the disk. Direct changes write on the caller's
 * thread; background changes set a flag that the writer thread, a given queue or the destructor
 * turns into a write. The snapshot number keeps a slow writer from putting an older state over a
 * newer one.
 */
#include "platform/UserDefaults.hpp"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/Log.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarnwick {

namespace {

const Log& log() {
    static const Log l("defaults");
    return l;
}

// On disk each value is tagged with its type so that it reads back as stored:
// {"bool": true}, {"int": 3}, {"double": 1.5}, {"string": "NO"},
// {"data": "<base64>"}, {"strings": ["a", "b"]}.
json encode(const DefaultsValue& v) {
    // The inner pair becomes an object with a single member, the shape decode insists on.
    return std::visit(
        [](const auto& x) -> json {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, bool>) return {{"bool", x}};
            else if constexpr (std::is_same_v<X, int64_t>) return {{"int", x}};
            else if constexpr (std::is_same_v<X, double>) return {{"double", x}};
            else if constexpr (std::is_same_v<X, std::string>) return {{"string", x}};
            else if constexpr (std::is_same_v<X, Bytes>) return {{"data", base64Encode(x)}};
            else return {{"strings", x}};
        },
        v);
}

std::optional<DefaultsValue> decode(const json& j) {
    if (!j.is_object() || j.size() != 1) return std::nullopt;
    const auto first = j.begin();
    const std::string& tag = first.key();
    const json& v = first.value();
    std::optional<DefaultsValue> out;
    finishesJsonRead([&] {
        // out is set only after a value has been read, so a failed read leaves it empty. An int
        // must be a JSON integer: {"int": 1.5} matches no branch and yields nothing.
        if (tag == "bool") out = DefaultsValue(jsonValueAs<bool>(v, tag));
        else if (tag == "int" && v.is_number_integer()) out = DefaultsValue(jsonValueAs<int64_t>(v, tag));
        else if (tag == "double") out = DefaultsValue(jsonValueAs<double>(v, tag));
        else if (tag == "string") out = DefaultsValue(jsonValueAs<std::string>(v, tag));
        else if (tag == "data") {
            if (auto b = base64Decode(jsonValueAs<std::string>(v, tag))) out = DefaultsValue(std::move(*b));
        } else if (tag == "strings") out = DefaultsValue(jsonArrayAs<std::string>(v, tag));
    });
    return out;
}

// Keys and texts must be UTF-8: the file is JSON, and one text that is not
// would make every later write of the whole file fail.
bool isStorable(std::string_view key, const DefaultsValue& v) {
    if (!isValidUTF8(key)) return false;
    if (const auto* text = std::get_if<std::string>(&v)) return isValidUTF8(*text);
    if (const auto* texts = std::get_if<std::vector<std::string>>(&v)) {
        return std::all_of(texts->begin(), texts->end(), [](const std::string& t) { return isValidUTF8(t); });
    }
    return true;
}

// A stored double as a 64-bit integer, or nothing when it has no such value
// (not finite, or outside [-2^63, 2^63): converting those is undefined).
std::optional<int64_t> integerOf(double d) {
    // The upper test is >= because 2^63 - 1 has no exact double; the nearest one is 2^63, already
    // out of range. The cast below drops the fraction: -2.7 gives -2.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(d);
}

// Texts outside the list count by their leading number: "0.5" and "12abc" are true, "0" is false,
// and "NO" is false because strtod consumes nothing and end stays at the start.
bool textIsTrue(const std::string& s) {
    if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "Y" || s == "y") return true;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    return end != s.c_str() && d != 0;
}

}  // namespace

UserDefaults::UserDefaults(std::optional<fs::path> file) : file_(std::move(file)) {
    load();
    // What the file holds already: a background write of the same values is skipped.
    std::lock_guard lock(mutex_);
    if (file_) writtenText_ = snapshotLocked().first;
}

UserDefaults::~UserDefaults() {
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        stopWriter_ = true;
        // Without a writer thread nobody else is bound to write a pending change, so the
        // destructor does it below, after releasing mutex_, which persist takes itself.
        due = backgroundDue_ && !writer_.joinable();
    }
    writerWake_.notify_all();
    // The thread works on a bare this pointer, so it must have ended before the members are
    // destroyed.
    if (writer_.joinable()) writer_.join();  // it writes what is due first
    if (due) persist();
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::shared_ptr<UserDefaults> shared =
        atPath(HomePaths::preferences() / "app.tarnwick.Tarnwick.json");
    return shared;
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(fs::path file) {
    return std::make_shared<UserDefaults>(std::move(file));
}

std::shared_ptr<UserDefaults> UserDefaults::ephemeral() { return std::make_shared<UserDefaults>(std::nullopt); }

void UserDefaults::load() {
    if (!file_) return;
    std::ifstream in(*file_);
    // A file that cannot be opened, as on a first start, gives an empty store and no error.
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Parsed without the nesting bound: one value of no stored type, however
    // deep, must not cost every other setting. Each value is read one level
    // deep (decode) and one of no stored type is left out, never written back.
    const json root = json::parse(buffer.str(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        // Keep the unreadable file for inspection rather than overwrite it.
        fs::path aside = *file_;
        aside += ".unreadable-" + std::to_string(static_cast<int64_t>(wallClockSeconds()));
        std::error_code ec;
        fs::rename(*file_, aside, ec);
        log().error("defaults: settings file {} could not be read; kept as {}", file_->string(), aside.string());
        return;
    }
    for (const auto& [key, v] : root.items()) {
        if (auto value = decode(v)) values_.emplace(key, std::move(*value));
        else log().error("defaults: the value of {} in {} is not one of a stored type; left out", key, file_->string());
    }
}

// Needs mutex_ held: text and number are then taken together, and a higher number always shows a
// state at least as new. Each call uses up a number, even when no value changed.
std::pair<std::string, uint64_t> UserDefaults::snapshotLocked() {
    if (!file_) return {};
    json root = json::object();
    for (const auto& [key, v] : values_) root[key] = encode(v);
    return {root.dump(1, '\t'), ++changes_};
}

void UserDefaults::writeSnapshot(const std::string& text, uint64_t change, bool skipUnchanged) {
    if (!file_) return;
    std::lock_guard lock(writeMutex_);
    // Snapshots may get here out of order. If 6 is written while 5 still waits for writeMutex_, 5
    // is dropped here; its changes are already part of 6.
    if (change <= writtenChange_) return;  // a newer state is on disk already
    writtenChange_ = change;
    if (skipUnchanged && text == writtenText_) return;
    const bool ok = HomePaths::writeFileAtomically(*file_, text);
    lastWriteOk_.store(ok);
    if (ok) {
        // Updated on success only, so after a failed write the same text does not count as
        // unchanged and a background write tries it again.
        writtenText_ = text;
    } else {
        log().error("defaults: could not write {}", file_->string());
    }
}

// Leaves backgroundDue_ alone: a background write still pending runs later, finds the same text on
// disk and skips it.
void UserDefaults::persist() {
    std::pair<std::string, uint64_t> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = snapshotLocked();
    }
    writeSnapshot(snapshot.first, snapshot.second, false);
}

// Call with mutex_ held. While a write is due, further changes need no new request, because the
// snapshot is taken when the write runs and includes them.
void UserDefaults::queueBackgroundWriteLocked() {
    if (!file_ || backgroundDue_) return;
    backgroundDue_ = true;
    if (backgroundQueue_) {
        // A weak pointer, so a queued block does not keep the store alive. If the store is gone by
        // then, its destructor has dealt with the due write.
        std::weak_ptr<UserDefaults> weak = weak_from_this();
        // mutex_ is held here and the block locks it again, so the queue must run the block later,
        // not inside this call.
        backgroundQueue_->async([weak] {
            if (auto self = weak.lock()) self->waitForWrites();
        });
        return;
    }
    if (!writer_.joinable()) {
        writer_ = std::thread([this] { runWriter(); });
        // Linux allows 15 characters for a thread name, and this one uses them all; a longer name
        // would be refused.
        pthread_setname_np(writer_.native_handle(), "settings writer");
    }
    writerWake_.notify_one();
}

// The writer thread: one write for everything changed since the last one.
void UserDefaults::runWriter() {
    std::unique_lock lock(mutex_);
    for (;;) {
        writerWake_.wait(lock, [this] { return backgroundDue_ || stopWriter_; });
        // The due flag is tested before the stop flag matters, so a change pending at shutdown is
        // still written.
        if (!backgroundDue_) return;  // stopped with nothing left to write
        writingInBackground_ = true;
        // Cleared before the snapshot, under the same lock. Changes A and B made before this point
        // share one write; a change C made during the disk write sets the flag again and gets
        // another round.
        backgroundDue_ = false;
        auto [text, change] = snapshotLocked();
        lock.unlock();
        writeSnapshot(text, change, true);
        lock.lock();
        writingInBackground_ = false;
        writesDone_.notify_all();
    }
}

void UserDefaults::setInBackground(std::string_view key, DefaultsValue v) {
    if (!isStorable(key, v)) {
        log().error("defaults: refused a key or text that is not UTF-8 (key {})", toHex(bytesOf(key)));
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Equality includes the type: the integer 1 does not equal the double 1.0, so storing one over
    // the other is a change.
    if (it != values_.end() && it->second == v) return;
    values_.insert_or_assign(std::string(key), std::move(v));
    queueBackgroundWriteLocked();
}

void UserDefaults::waitForWrites() {
    std::unique_lock lock(mutex_);
    if (writer_.joinable()) {
        // Both flags matter: runWriter clears backgroundDue_ before its disk write begins, and
        // writingInBackground_ covers the time until it ends.
        writesDone_.wait(lock, [this] { return !backgroundDue_ && !writingInBackground_; });
        return;
    }
    // Without the thread (a writer queue of the test's, or none yet): the due write, here.
    if (!backgroundDue_) return;
    backgroundDue_ = false;
    auto [text, change] = snapshotLocked();
    lock.unlock();
    writeSnapshot(text, change, true);
}

void UserDefaults::setBackgroundWriter(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    backgroundQueue_ = std::move(queue);
}

std::optional<DefaultsValue> UserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returns a copy, so the typed reads can inspect it after the lock is released.
    return it->second;
}

bool UserDefaults::contains(std::string_view key) const { return value(key).has_value(); }

bool UserDefaults::boolForKey(std::string_view key) const {
    auto v = value(key);
    if (!v) return false;
    if (auto* b = std::get_if<bool>(&*v)) return *b;
    if (auto* i = std::get_if<int64_t>(&*v)) return *i != 0;
    if (auto* d = std::get_if<double>(&*v)) return *d != 0;
    if (auto* s = std::get_if<std::string>(&*v)) return textIsTrue(*s);
    // Data and lists have no truth value and read as false.
    return false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto v = value(key);
    if (!v) return 0;
    if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    if (auto* i = std::get_if<int64_t>(&*v)) return *i;
    if (auto* d = std::get_if<double>(&*v)) return integerOf(*d).value_or(0);  // out of range reads as absent
    // Reads leading digits only: "12px" gives 12, while "YES" gives 0 although boolForKey calls it
    // true.
    if (auto* s = std::get_if<std::string>(&*v)) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto v = value(key);
    if (!v) return 0;
    if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    if (auto* i = std::get_if<int64_t>(&*v)) return double(*i);
    if (auto* d = std::get_if<double>(&*v)) return *d;
    if (auto* s = std::get_if<std::string>(&*v)) return std::strtod(s->c_str(), nullptr);
    return 0;
}

namespace {
// Gives the value only if it is held as exactly T, with no conversion; a missing key and another
// type look the same to the caller.
template <class T>
std::optional<T> only(const std::optional<DefaultsValue>& v) {
    if (!v) return std::nullopt;
    if (auto* x = std::get_if<T>(&*v)) return *x;
    return std::nullopt;
}
}  // namespace

std::optional<bool> UserDefaults::storedBool(std::string_view key) const { return only<bool>(value(key)); }
std::optional<int64_t> UserDefaults::storedInteger(std::string_view key) const { return only<int64_t>(value(key)); }
std::optional<double> UserDefaults::storedDouble(std::string_view key) const {
    auto v = value(key);
    // An integer 3 reads as 3.0. Bools and texts are not converted here, unlike in doubleForKey.
    if (auto i = only<int64_t>(v)) return double(*i);
    return only<double>(v);
}
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    return only<std::string>(value(key));
}
std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const { return only<Bytes>(value(key)); }
std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
    return only<std::vector<std::string>>(value(key));
}

void UserDefaults::set(std::string_view key, DefaultsValue v) {
    if (!isStorable(key, v)) {
        log().error("defaults: refused a key or text that is not UTF-8 (key {})", toHex(bytesOf(key)));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(std::string(key), std::move(v));
    }
    // Outside the block above because persist locks mutex_, which is not recursive. The file is
    // rewritten even if the value was the same.
    persist();
}

void UserDefaults::removeObject(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // Removing a missing key changes nothing and costs no write.
        if (it == values_.end()) return;
        values_.erase(it);
    }
    persist();
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The map is ordered, so the keys come out sorted.
    for (const auto& [k, _] : values_) out.push_back(k);
    return out;
}

bool UserDefaults::lastWriteSucceeded() const { return lastWriteOk_.load(); }

}  // namespace tarnwick
