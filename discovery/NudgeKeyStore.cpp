/*
 * Keeps each receiver's credential in two halves, the port in a JSON settings entry and the key in
 * a secret store, and joins them again on load. Keys that were read or saved are cached, so later
 * loads need no secret store call for them. Slow calls go to the read and change queues when these
 * exist and otherwise run on the caller's thread. One mutex guards the cache and the changes of
 * the settings entry, and it is not held during secret store calls or callbacks. A generation
 * number per receiver lets work begun before a forget notice that it is outdated.
 */
#include "discovery/NudgeKeyStore.hpp"

#include <cassert>
#include <nlohmann/json.hpp>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/NudgeDatagram.hpp"
#include "discovery/TxtRecord.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Locked.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {

namespace {
const Log& nudgeStoreLog() {
    static const Log log("nudge");
    return log;
}
}  // namespace

NudgeSecretStore NudgeSecretStore::inMemory() {
    // The three functions share this table through the pointer, so copies of the store see the
    // same entries and the table lives as long as any of them.
    auto table = std::make_shared<Locked<std::map<std::string, std::string>>>();
    NudgeSecretStore store;
    store.read = [table](const std::string& k) {
        return table->with([&](auto& t) -> std::optional<std::string> {
            auto it = t.find(k);
            if (it == t.end()) return std::nullopt;
            return it->second;
        });
    };
    store.write = [table](const std::string& k, const std::string& v) {
        table->with([&](auto& t) { t[k] = v; });
        return true;
    };
    store.remove = [table](const std::string& k) { table->with([&](auto& t) { t.erase(k); }); };
    return store;
}

NudgeSecretStore NudgeSecretStore::keychain(std::shared_ptr<PairingSecretStore> secrets) {
    auto account = [](const std::string& identityKey) { return "nudge:" + identityKey; };
    NudgeSecretStore store;
    store.read = [secrets, account](const std::string& k) -> std::optional<std::string> {
        try {
            auto data = secrets->read(account(k), true);
            if (!data) return std::nullopt;
            return stringOf(*data);
        } catch (const TarnwickError&) {
            // A failure looks the same as a missing item, so the store simply asks again at a
            // later load.
            return std::nullopt;
        }
    };
    store.write = [secrets, account](const std::string& k, const std::string& keyHex) {
        try {
            secrets->write(bytesOf(keyHex), account(k));
            return true;
        } catch (const TarnwickError&) {
            return false;
        }
    };
    store.remove = [secrets, account](const std::string& k) {
        try {
            secrets->remove(account(k));
        } catch (const TarnwickError& e) {
            // Removal has no result to hand back, so the log is the only trace of a failure.
            nudgeStoreLog().error("nudge: the key of a forgotten receiver stays in the keychain: {}", e.what());
        }
    };
    return store;
}

NudgeSecretStore NudgeSecretStore::systemKeychain() {
    return keychain(std::make_shared<KeychainSecretStore>("app.tarnwick.nudge", false));
}

bool isUsableNudgeCredential(const std::string& identityKey, const NudgeCredential& credential) {
    // The key must also decode, which means exactly 32 hexadecimal digits.
    return startsWith(identityKey, "service:") && credential.port >= 1 && credential.port <= 65535 &&
           nudgeKeyData(credential.keyHex).has_value();
}

NudgeKeyStore::NudgeKeyStore(std::shared_ptr<UserDefaults> defaults, NudgeSecretStore secrets,
                             NudgeKeychainQueues queues)
    : defaults_(std::move(defaults)), secrets_(std::move(secrets)), queues_(std::move(queues)) {}

std::map<std::string, int> NudgeKeyStore::loadPorts() const {
    std::map<std::string, int> out;
    auto data = defaults_->dataForKey(kNudgeReceiversKey);
    if (!data) return out;
    auto json = parseBoundedJson(*data);
    if (!json || !json->is_object()) return out;
    for (auto it = json->begin(); it != json->end(); ++it) {
        const auto& v = it.value();
        // One entry of the wrong shape makes the whole result empty, not partial.
        if (!v.is_object()) return {};
        auto port = v.find("port");
        if (port == v.end() || !port->is_number_integer()) return {};
        int64_t p = port->get<int64_t>();
        // Checked as 64 bits before narrowing, so a huge number cannot wrap into a valid port. The
        // 0 put in its place fails the range tests in load() and saveNow().
        out[it.key()] = (p < 0 || p > 70000) ? 0 : static_cast<int>(p);
    }
    return out;
}

bool NudgeKeyStore::storePorts(const std::map<std::string, int>& ports) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [k, p] : ports) json[k] = {{"port", p}};
    try {
        defaults_->set(kNudgeReceiversKey, DefaultsValue(bytesOf(jsonText(json))));
    } catch (const JsonError& e) {
        nudgeStoreLog().error("nudge: credentials not saved: {}", e.what());
        return false;
    }
    return true;
}

uint64_t NudgeKeyStore::generationOf(const std::string& identityKey) const {
    // Takes the mutex itself, and std::mutex is not recursive, so a caller must not hold it
    // already.
    std::lock_guard lock(secretsLock_);
    const auto it = generations_.find(identityKey);
    // Receivers never forgotten have no entry and count as generation 0.
    return it == generations_.end() ? 0 : it->second;
}

bool NudgeKeyStore::remember(const std::string& identityKey, const std::string& keyHex, uint64_t generation) const {
    std::lock_guard lock(secretsLock_);
    const auto it = generations_.find(identityKey);
    if ((it == generations_.end() ? 0 : it->second) != generation) return false;
    // emplace leaves an existing entry alone, so an older value read from the keychain cannot
    // replace one that a save has just put there.
    return knownSecrets_.emplace(identityKey, keyHex).second;
}

// From the keychain, on the calling thread.
std::optional<std::string> NudgeKeyStore::readSecret(const std::string& identityKey) const {
    // Taken before the read: if a forget moves the number from 0 to 1 meanwhile, remember() sees
    // the mismatch and drops the key. Taken afterwards, the forget would go unnoticed.
    const uint64_t generation = generationOf(identityKey);
    auto secret = secrets_.read ? secrets_.read(identityKey) : std::nullopt;
    if (secret) remember(identityKey, *secret, generation);
    return secret;
}

// On the read queue, one read per key at a time; the next load after a read
// that found nothing asks again.
void NudgeKeyStore::askForSecret(const std::string& identityKey) const {
    {
        std::lock_guard lock(secretsLock_);
        // A failed insert means a read for this receiver is already under way, and its result will
        // serve this request too.
        if (!reading_.insert(identityKey).second) return;
    }
    const uint64_t generation = generationOf(identityKey);
    assert(!weak_from_this().expired() && "a store with keychain queues is owned by a shared_ptr");
    // The weak pointer keeps a waiting job from prolonging the store's life; if the store is gone,
    // the read is skipped.
    queues_.reads->async([weak = weak_from_this(), identityKey, generation] {
        auto self = weak.lock();
        if (!self) return;
        auto secret = self->secrets_.read ? self->secrets_.read(identityKey) : std::nullopt;
        // Remembered before the mark in `reading_` is cleared, so a load in between finds either
        // the key or the mark and does not queue a second read.
        const bool found = secret && self->remember(identityKey, *secret, generation);
        {
            std::lock_guard lock(self->secretsLock_);
            self->reading_.erase(identityKey);
        }
        // Called with the mutex released, so the callback may call load(), which locks it. It is
        // not called when the key was already known.
        if (found && self->onStored) self->onStored();
    });
}

std::optional<std::string> NudgeKeyStore::secretFor(const std::string& identityKey, bool readHere) const {
    {
        std::lock_guard lock(secretsLock_);
        // The lock ends with this block because both paths below take it again.
        if (auto it = knownSecrets_.find(identityKey); it != knownSecrets_.end()) return it->second;
    }
    if (readHere || !queues_.reads) return readSecret(identityKey);
    askForSecret(identityKey);
    return std::nullopt;
}

std::map<std::string, NudgeCredential> NudgeKeyStore::load() const {
    std::map<std::string, NudgeCredential> out;
    for (const auto& [key, port] : loadPorts()) {
        if (!startsWith(key, "service:") || port < 1 || port > 65535) continue;  // no keychain read for these
        // With a read queue an unknown key comes back empty and its receiver is left out this
        // time; onStored tells when a further load will find it.
        auto secret = secretFor(key, false);
        if (!secret) continue;
        NudgeCredential c{*secret, port};
        if (isUsableNudgeCredential(key, c)) out[key] = c;
    }
    return out;
}

bool NudgeKeyStore::save(const std::string& identityKey, const std::optional<std::string>& keyHex,
                         std::optional<int> port) {
    // Eight is the length of "service:", so a prefix without a name is refused.
    if (!startsWith(identityKey, "service:") || identityKey.size() == 8) return false;
    if (!keyHex || !port || *port < 1 || *port > 65535 || !nudgeKeyData(*keyHex)) return false;
    // The identity key becomes a name in the JSON settings, and JSON text must be UTF-8. Refusing
    // it here comes before anything is written to the keychain.
    if (!isValidUTF8(identityKey)) {
        nudgeStoreLog().error("nudge: refused an identity key that is not UTF-8");
        return false;
    }
    // Taken when the save is asked for, not when the job runs, so a forget that comes between the
    // two makes the save outdated.
    const uint64_t generation = generationOf(identityKey);
    if (!queues_.changes) return saveNow(identityKey, *keyHex, *port, generation);
    assert(!weak_from_this().expired() && "a store with keychain queues is owned by a shared_ptr");
    queues_.changes->async([weak = weak_from_this(), identityKey, keyHex = *keyHex, port = *port, generation] {
        if (auto self = weak.lock()) self->saveNow(identityKey, keyHex, port, generation);
    });
    return true;
}

// On the change queue (or at once): the keychain first, then the settings
// entry, unless the receiver was forgotten meanwhile (its removal follows).
bool NudgeKeyStore::saveNow(const std::string& identityKey, const std::string& keyHex, int port,
                            uint64_t generation) {
    const auto stored = loadPorts();
    const auto storedPort = stored.find(identityKey);
    // An unchanged credential needs no write and no callback. Reading on this thread is fine here,
    // since on the change queue the caller is not waiting.
    if (storedPort != stored.end() && storedPort->second == port && secretFor(identityKey, true) == keyHex)
        return true;
    // Done before locking, because a keychain call may wait and would block every user of the
    // cache. On failure the settings entry is left as it was.
    if (!secrets_.write || !secrets_.write(identityKey, keyHex)) return false;
    {
        std::lock_guard lock(secretsLock_);
        const auto it = generations_.find(identityKey);
        // Checked under the same lock that forget() takes, so a forget falls either before this
        // test and stops the save, or after the settings are written and erases them.
        if ((it == generations_.end() ? 0 : it->second) != generation) return false;
        knownSecrets_[identityKey] = keyHex;
        // Every stored receiver keeps its port: one whose keychain item cannot
        // be read just now is still known. Only entries that can never be used leave.
        std::map<std::string, int> ports;
        // Read again under the lock: the table loaded at the top may have changed during the
        // keychain write.
        for (const auto& [k, p] : loadPorts()) {
            if (startsWith(k, "service:") && p >= 1 && p <= 65535) ports[k] = p;
        }
        ports[identityKey] = port;
        if (!storePorts(ports)) return false;
    }
    if (onStored) onStored();
    return true;
}

std::optional<NudgeCredential> NudgeKeyStore::credential(const std::string& serviceName) const {
    // Goes through load(), so it also asks for the unknown keys of other receivers, and it finds
    // nothing while the wanted key is still being read.
    auto all = load();
    auto it = all.find("service:" + shortHostName(serviceName));
    if (it == all.end()) return std::nullopt;
    return it->second;
}

void NudgeKeyStore::forget(const std::string& identityKey) {
    {
        std::lock_guard lock(secretsLock_);
        // Raised under the same lock as the two erasures, so a read or save in progress sees
        // either the old state in full or the new number.
        ++generations_[identityKey];
        knownSecrets_.erase(identityKey);
        // Works on the stored object itself, so a damaged entry of another
        // receiver cannot keep this one in the table.
        if (auto data = defaults_->dataForKey(kNudgeReceiversKey)) {
            auto json = parseBoundedJson(*data);
            // The settings are written back only if an entry was really removed.
            if (json && json->is_object() && json->erase(identityKey) > 0) {
                try {
                    defaults_->set(kNudgeReceiversKey, DefaultsValue(bytesOf(jsonText(*json))));
                } catch (const JsonError& e) {
                    nudgeStoreLog().error("nudge: credentials not saved: {}", e.what());
                }
            }
        }
    }
    if (!secrets_.remove) return;
    if (!queues_.changes) return secrets_.remove(identityKey);
    // Copies the function instead of a pointer to the store, so the removal still runs if the
    // store is destroyed first. It queues behind earlier saves and thus also removes a key that an
    // outdated save has just written.
    queues_.changes->async([remove = secrets_.remove, identityKey] { remove(identityKey); });
}

}  // namespace tarnwick
