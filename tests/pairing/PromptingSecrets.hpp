#pragma once
// A secret store whose writes wait, as a keyring does for the person at its
// prompt, until the test answers; reads answer at once. Thread-safe.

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
    std::optional<Bytes> read(std::string_view account, bool) override {
        std::lock_guard guard(lock_);
        auto it = items_.find(std::string(account));
        return it == items_.end() ? std::nullopt : std::optional<Bytes>(it->second);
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
    std::map<std::string, Bytes> items_;
};

}  // namespace tarnwick::testing
