#pragma once
// The keyring in memory for tests on one thread; `failing` makes every read
// fail as a locked keyring does (the Secret Service's "not allowed");
// `plainReads` counts the reads that may prompt (not quiet ones).

#include <map>
#include <optional>
#include <string>

#include "pairing/PairingStore.hpp"

namespace tarnwick::testing {

class MemorySecrets final : public PairingSecretStore {
public:
    std::optional<Bytes> read(std::string_view account, bool quiet) override {
        if (!quiet) ++plainReads;
        if (failing) throw PairingStoreError::keychain(KeychainStatus::interactionNotAllowed);
        auto found = items.find(std::string(account));
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    void write(ByteView data, std::string_view account) override {
        items[std::string(account)] = Bytes(data.begin(), data.end());
    }
    void remove(std::string_view account) override { items.erase(std::string(account)); }
    bool addIfAbsent(ByteView data, std::string_view account) override {
        return items.emplace(std::string(account), Bytes(data.begin(), data.end())).second;
    }
    std::map<std::string, Bytes> items;
    bool failing = false;
    int plainReads = 0;
};

}  // namespace tarnwick::testing
