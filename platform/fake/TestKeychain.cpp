// The in-memory keychain used under a test host.

#include <map>
#include <mutex>

#include "platform/Keychain.hpp"

namespace tarnwick {

namespace {

// One mutex guards the whole map, so each operation is atomic. Nothing reaches the disk: the items
// last as long as the object.
class TestKeychain final : public Keychain {
public:
    // The unnamed bool has no effect here. The data is returned as a copy, so later writes do not
    // alter it.
    std::optional<Bytes> read(std::string_view service, std::string_view account, bool) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find(keyOf(service, account));
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    void write(std::string_view service, std::string_view account, ByteView data) override {
        std::lock_guard lock(mutex_);
        items_[keyOf(service, account)] = Bytes(data.begin(), data.end());
    }
    void remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        items_.erase(keyOf(service, account));
    }
    bool addIfAbsent(std::string_view service, std::string_view account, ByteView data) override {
        std::lock_guard lock(mutex_);
        // emplace leaves an existing item untouched and reports false, so of two callers racing
        // for one key exactly one gets true; write replaces instead.
        return items_.emplace(keyOf(service, account), Bytes(data.begin(), data.end())).second;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    // The separator keeps pairs apart: without it, "a" with "bc" and "ab" with "c" would both
    // become "abc".
    static std::string keyOf(std::string_view service, std::string_view account) {
        std::string key(service);
        key += '\x1F';
        key += account;
        return key;
    }
    std::mutex mutex_;
    std::map<std::string, Bytes> items_;
};

// Created on the first call and shared from then on, so clearTestKeychain empties the same store
// that testKeychain hands out.
std::shared_ptr<TestKeychain> box() {
    static const auto keychain = std::make_shared<TestKeychain>();
    return keychain;
}

}  // namespace

std::shared_ptr<Keychain> testKeychain() { return box(); }
void clearTestKeychain() { box()->clear(); }

}  // namespace tarnwick
