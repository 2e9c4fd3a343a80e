#pragma once
// A secret store whose writes wait, as a keyring does for the person at its
// prompt, until the test answers; reads answer at once, unless the test holds
// the quiet ones: a held read has fetched its item and waits to return until
// the test lets it go. The keyring can be locked for quiet reads, which then fail as a
// locked keyring's do. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "pairing/PairingStore.hpp"

namespace tarnwick::testing {

class PromptingSecrets final : public PairingSecretStore {
public:
    std::optional<Bytes> read(std::string_view account, bool quiet) override {
        std::unique_lock guard(lock_);
        if (quiet && locked_) throw PairingStoreError::keychain(KeychainStatus::interactionNotAllowed);
        auto it = items_.find(std::string(account));
        std::optional<Bytes> found = it == items_.end() ? std::nullopt : std::optional<Bytes>(it->second);
        if (quiet && holdingReads_) {
            ++heldReads_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !holdingReads_; });
        }
        return found;
    }
    void write(ByteView data, std::string_view account) override { store(data, account); }
    void remove(std::string_view account) override {
        std::lock_guard guard(lock_);
        items_.erase(std::string(account));
    }
    bool addIfAbsent(ByteView data, std::string_view account) override {
        if (read(account, false)) return false;
        store(data, account);
        return true;
    }
    // An item the keyring held already: stored without a prompt.
    void keep(ByteView data, std::string_view account) {
        std::lock_guard guard(lock_);
        items_[std::string(account)] = Bytes(data.begin(), data.end());
    }
    // The person answers: this and every later write goes on.
    void answer() {
        std::lock_guard guard(lock_);
        answered_ = true;
        changed_.notify_all();
    }
    // The keyring locks again: the next write waits at a new prompt.
    void promptAgain() {
        std::lock_guard guard(lock_);
        answered_ = false;
        prompting_ = false;
    }
    // A write waits at the prompt.
    bool waitForPrompt(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return prompting_; });
    }
    bool prompting() {
        std::lock_guard guard(lock_);
        return prompting_ && !answered_;
    }
    // Quiet reads fail as a locked keyring's do (or read again).
    void lockForQuietReads(bool locked) {
        std::lock_guard guard(lock_);
        locked_ = locked;
    }
    // From now on every quiet read waits, once it has fetched its item, until releaseReads().
    void holdQuietReads() {
        std::lock_guard guard(lock_);
        holdingReads_ = true;
        heldReads_ = 0;
    }
    // A quiet read has fetched its item and waits.
    bool waitForHeldRead(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return heldReads_ > 0; });
    }
    void releaseReads() {
        std::lock_guard guard(lock_);
        holdingReads_ = false;
        changed_.notify_all();
    }

private:
    void store(ByteView data, std::string_view account) {
        std::unique_lock guard(lock_);
        prompting_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return answered_; });
        items_[std::string(account)] = Bytes(data.begin(), data.end());
    }
    std::mutex lock_;
    std::condition_variable changed_;
    bool prompting_ = false;
    bool answered_ = false;
    bool locked_ = false;
    bool holdingReads_ = false;
    int heldReads_ = 0;
    std::map<std::string, Bytes> items_;
};

}  // namespace tarnwick::testing
