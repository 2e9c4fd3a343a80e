#include "discovery/NudgeKeyStore.hpp"

#include <nlohmann/json.hpp>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/NudgeDatagram.hpp"
#include "discovery/TxtRecord.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/Locked.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {

NudgeSecretStore NudgeSecretStore::inMemory() {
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
        } catch (const TarnwickError&) {
        }
    };
    return store;
}

NudgeSecretStore NudgeSecretStore::systemKeychain() {
    return keychain(std::make_shared<KeychainSecretStore>("app.tarnwick.nudge", false));
}

bool isUsableNudgeCredential(const std::string& identityKey, const NudgeCredential& credential) {
    return startsWith(identityKey, "service:") && credential.port >= 1 && credential.port <= 65535 &&
           nudgeKeyData(credential.keyHex).has_value();
}

NudgeKeyStore::NudgeKeyStore(std::shared_ptr<UserDefaults> defaults, NudgeSecretStore secrets)
    : defaults_(std::move(defaults)), secrets_(std::move(secrets)) {}

std::map<std::string, int> NudgeKeyStore::loadPorts() const {
    std::map<std::string, int> out;
    auto data = defaults_->dataForKey(kNudgeReceiversKey);
    if (!data) return out;
    auto json = parseBoundedJson(*data);
    if (!json || !json->is_object()) return out;
    for (auto it = json->begin(); it != json->end(); ++it) {
        const auto& v = it.value();
        if (!v.is_object()) return {};
        auto port = v.find("port");
        if (port == v.end() || !port->is_number_integer()) return {};
        int64_t p = port->get<int64_t>();
        out[it.key()] = (p < 0 || p > 70000) ? 0 : static_cast<int>(p);
    }
    return out;
}

bool NudgeKeyStore::storePorts(const std::map<std::string, int>& ports) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [k, p] : ports) json[k] = {{"port", p}};
    defaults_->set(kNudgeReceiversKey, DefaultsValue(bytesOf(json.dump())));
    return true;
}

std::map<std::string, NudgeCredential> NudgeKeyStore::load() const {
    std::map<std::string, NudgeCredential> out;
    for (const auto& [key, port] : loadPorts()) {
        auto secret = secrets_.read ? secrets_.read(key) : std::nullopt;
        if (!secret) continue;
        NudgeCredential c{*secret, port};
        if (isUsableNudgeCredential(key, c)) out[key] = c;
    }
    return out;
}

bool NudgeKeyStore::save(const std::string& identityKey, const std::optional<std::string>& keyHex,
                         std::optional<int> port) {
    if (!startsWith(identityKey, "service:") || identityKey.size() == 8) return false;
    if (!keyHex || !port || *port < 1 || *port > 65535 || !nudgeKeyData(*keyHex)) return false;
    auto current = load();
    auto it = current.find(identityKey);
    if (it != current.end() && it->second.keyHex == *keyHex && it->second.port == *port) return true;
    if (!secrets_.write || !secrets_.write(identityKey, *keyHex)) return false;
    // Entries that are no longer usable leave the stored table at this write.
    std::map<std::string, int> ports;
    for (const auto& [k, c] : current) ports[k] = c.port;
    ports[identityKey] = *port;
    return storePorts(ports);
}

std::optional<NudgeCredential> NudgeKeyStore::credential(const std::string& serviceName) const {
    auto all = load();
    auto it = all.find("service:" + shortHostName(serviceName));
    if (it == all.end()) return std::nullopt;
    return it->second;
}

void NudgeKeyStore::forget(const std::string& identityKey) {
    auto ports = loadPorts();
    if (ports.erase(identityKey) > 0) storePorts(ports);
    if (secrets_.remove) secrets_.remove(identityKey);
}

}  // namespace tarnwick
