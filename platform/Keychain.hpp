#pragma once
// The keychain port: small secrets (keys, sign-ins) stored under a service and
// an account name. The Linux backend keeps them in the Secret Service
// (libsecret); under a test host an in-memory keychain stands in. Secrets are
// never written to a plain file: with no Secret Service reachable, every
// operation fails with serviceUnavailable; with one that has no unlocked
// default (login) keyring to store into, with noUnlockedCollection.
//
// Any call may block: a quiet read until the service answers, the others
// until the person answers the keyring's prompt, so callers make them off the
// main queue. Calls from several threads run side by side and none waits for
// another's prompt, except that changes of one and the same item take turns.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Error.hpp"

namespace tarnwick {

// Outcomes the callers tell apart.
enum class KeychainStatus {
    itemNotFound,
    duplicateItem,
    interactionNotAllowed,  // locked, and the caller asked not to be prompted
    userCanceled,           // the person dismissed the unlock prompt
    authFailed,             // the unlock was refused
    missingEntitlement,     // this process may not use the store
    serviceUnavailable,     // no Secret Service reachable
    noUnlockedCollection,   // a Secret Service answers, but its default (login) keyring is missing or locked
    failed,                 // any other failure
};
std::string_view toString(KeychainStatus status);

class KeychainError : public CodedError<KeychainStatus> {
public:
    explicit KeychainError(KeychainStatus status, const std::string& detail = {})
        : CodedError(status, detail.empty() ? std::string(toString(status))
                                            : std::string(toString(status)) + ": " + detail) {}
};

class Keychain {
public:
    virtual ~Keychain() = default;
    // The stored bytes, or nothing when there is no such item. When `quiet`, a
    // locked store is never unlocked (no prompt): the read throws
    // interactionNotAllowed instead of answering "no item".
    virtual std::optional<Bytes> read(std::string_view service, std::string_view account, bool quiet) = 0;
    // Stores the bytes, replacing any earlier value.
    virtual void write(std::string_view service, std::string_view account, ByteView data) = 0;
    // Removes the item; a missing item is no error.
    virtual void remove(std::string_view service, std::string_view account) = 0;
    // Stores the bytes only when no item exists; true when it stored them.
    virtual bool addIfAbsent(std::string_view service, std::string_view account, ByteView data) = 0;

    // The keychain the app uses: the in-memory one under a test host, else the
    // Secret Service.
    static std::shared_ptr<Keychain> system();
};

// The Secret Service backend (libsecret).
std::shared_ptr<Keychain> makeSecretServiceKeychain();

// The app-wide in-memory keychain: one box of items keyed by the service, the
// character U+001F and the account, under one lock.
std::shared_ptr<Keychain> testKeychain();
// Empties the in-memory keychain (between tests).
void clearTestKeychain();

}  // namespace tarnwick
