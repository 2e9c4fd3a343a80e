#pragma once
// The nudge credentials of the known iMacs. The nudge key is a per-receiver
// secret: it lives in the keychain (one item per receiver identity key); the
// settings keep only the receiver's nudge port under
// "app.tarnwick.preferences.nudgeReceivers".

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

class UserDefaults;
class PairingSecretStore;

inline constexpr const char* kNudgeReceiversKey = "app.tarnwick.preferences.nudgeReceivers";

struct NudgeCredential {
    std::string keyHex;
    int port = 0;
    bool operator==(const NudgeCredential&) const = default;
};

// Where nudge keys are kept: the keychain port of the pairing store in the app,
// an in-memory table in tests. Each operation names the receiver by identity key.
struct NudgeSecretStore {
    std::function<std::optional<std::string>(const std::string& identityKey)> read;
    std::function<bool(const std::string& identityKey, const std::string& keyHex)> write;
    std::function<void(const std::string& identityKey)> remove;

    static NudgeSecretStore inMemory();
    // Items of the pairing store's keychain port, one per receiver
    // ("nudge:" + identity key). Reads never prompt; keychain failures read as
    // no key and make a write fail.
    static NudgeSecretStore keychain(std::shared_ptr<PairingSecretStore> secrets);
    // The app's: the system keychain under the service "app.tarnwick.nudge".
    static NudgeSecretStore systemKeychain();
};

bool isUsableNudgeCredential(const std::string& identityKey, const NudgeCredential& credential);

// The app keeps one store (the nudge controller's) and every writer goes
// through it: it reads each receiver's keychain item once and keeps it until
// this store saves or forgets that receiver. An item that could not be read
// (missing, or the keychain failed) is asked for again at the next load.
class NudgeKeyStore {
public:
    NudgeKeyStore(std::shared_ptr<UserDefaults> defaults, NudgeSecretStore secrets);

    // Told after a save wrote a new or changed credential, on the saving
    // thread. Set once, before the store is handed out.
    std::function<void()> onStored;

    // Stores the credential a receiver sent. Only "service:" keys are accepted.
    // True when it is stored (written now or already there unchanged). Other
    // receivers' entries stay, even when their keychain items cannot be read now.
    bool save(const std::string& identityKey, const std::optional<std::string>& keyHex, std::optional<int> port);
    // Usable credentials only.
    std::map<std::string, NudgeCredential> load() const;
    // The credential of a Bonjour service instance name.
    std::optional<NudgeCredential> credential(const std::string& serviceName) const;
    // Forgets a receiver: its settings entry and its keychain item, whatever
    // state the other entries are in.
    void forget(const std::string& identityKey);

private:
    std::map<std::string, int> loadPorts() const;
    bool storePorts(const std::map<std::string, int>& ports);
    std::optional<std::string> secretFor(const std::string& identityKey) const;

    std::shared_ptr<UserDefaults> defaults_;
    NudgeSecretStore secrets_;
    mutable std::mutex secretsLock_;
    mutable std::map<std::string, std::string> knownSecrets_;  // guarded by secretsLock_
};

}  // namespace tarnwick
