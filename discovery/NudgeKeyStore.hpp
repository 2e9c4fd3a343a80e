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
#include <set>
#include <string>

namespace tarnwick {

class DispatchQueue;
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

// Where a store makes its keychain calls. A keychain call may wait (for the
// Secret Service, or for the person at the keyring's prompt), so the app
// gives each kind a queue with a thread of its own: reads never queue behind
// a change that waits. Either may be empty: its calls then run at once on the
// caller's thread (tests).
struct NudgeKeychainQueues {
    std::shared_ptr<DispatchQueue> reads;    // quiet reads of keys not known yet
    std::shared_ptr<DispatchQueue> changes;  // writes and removals, in the order they were asked
};

// The app keeps one store (the nudge controller's) and every writer goes
// through it: it reads each receiver's keychain item once and keeps it until
// this store saves or forgets that receiver. An item that could not be read
// (missing, or the keychain failed) is asked for again at the next load.
// With keychain queues, no call waits for the keychain: what is known answers
// at once and the keychain follows on its queues; such a store is owned by a
// shared_ptr.
class NudgeKeyStore : public std::enable_shared_from_this<NudgeKeyStore> {
public:
    NudgeKeyStore(std::shared_ptr<UserDefaults> defaults, NudgeSecretStore secrets, NudgeKeychainQueues queues = {});

    // Told when a credential became known: a save wrote a new or changed one,
    // or a read on the read queue found one. On the thread that did it. Set
    // once, before the store is handed out.
    std::function<void()> onStored;

    // Stores the credential a receiver sent. Only "service:" keys are
    // accepted. True when it is stored (written now or already there
    // unchanged); with a change queue, true when it is taken: the keychain
    // write and the settings entry follow there, and a write the keychain
    // refuses leaves no entry. Other receivers' entries stay, even when their
    // keychain items cannot be read now.
    bool save(const std::string& identityKey, const std::optional<std::string>& keyHex, std::optional<int> port);
    // Usable credentials only. With a read queue, a receiver whose key is not
    // known yet is left out while its key is read there.
    std::map<std::string, NudgeCredential> load() const;
    // The credential of a Bonjour service instance name.
    std::optional<NudgeCredential> credential(const std::string& serviceName) const;
    // Forgets a receiver: its settings entry and its key at once, whatever
    // state the other entries are in, then its keychain item (on the change
    // queue, after every change asked before).
    void forget(const std::string& identityKey);

private:
    std::map<std::string, int> loadPorts() const;
    bool storePorts(const std::map<std::string, int>& ports);
    bool saveNow(const std::string& identityKey, const std::string& keyHex, int port, uint64_t generation);
    // The known key, else one read here (`readHere`, or without a read queue)
    // or asked for on the read queue (none now).
    std::optional<std::string> secretFor(const std::string& identityKey, bool readHere) const;
    std::optional<std::string> readSecret(const std::string& identityKey) const;
    void askForSecret(const std::string& identityKey) const;
    // Keeps a key read from the keychain unless the receiver was forgotten
    // since the read began or a save made its key known; true when it is new.
    bool remember(const std::string& identityKey, const std::string& keyHex, uint64_t generation) const;
    uint64_t generationOf(const std::string& identityKey) const;

    std::shared_ptr<UserDefaults> defaults_;
    NudgeSecretStore secrets_;
    NudgeKeychainQueues queues_;
    // Guards the three tables below and every change of the settings entry.
    mutable std::mutex secretsLock_;
    mutable std::map<std::string, std::string> knownSecrets_;
    mutable std::set<std::string> reading_;  // keys being read on the read queue
    // Moves on when a receiver is forgotten: a read or a save begun before
    // belongs to the forgotten receiver and leaves nothing known or stored.
    std::map<std::string, uint64_t> generations_;
};

}  // namespace tarnwick
