/*
 * Keeps one account and password per key as a JSON object in a Keychain item, and hands the
 * password back only to a caller naming the same account. Reads go through readKept, which turns a
 * failed read or a malformed item into "nothing kept". Writes and removals hold one mutex, so a
 * removal that depends on the stored password cannot interleave with a write made through the same
 * object.
 */
#include <mutex>
#include <nlohmann/json.hpp>

#include "drive/DriveSignIns.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/Keychain.hpp"

namespace tarnwick {

struct KeychainDriveSignIns::Locked {
    std::mutex mutex;
};

namespace {

struct Kept {
    std::string account;
    SecretBytes password;
};

// Reads and decodes the item; every failure reads as no item.
std::optional<Kept> readKept(Keychain& keychain, const std::string& key) {
    std::optional<Bytes> data;
    try {
        data = keychain.read(KeychainDriveSignIns::service, key, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!data) return std::nullopt;
    // A text that does not parse comes back as a discarded value, which is no object, so it falls
    // through to an empty result like a missing field does.
    auto object = parseBoundedJsonOrDiscarded(*data);
    wipeBytes(*data);
    std::optional<Kept> kept;
    if (object.is_object() && object.contains("account") && object.contains("password") &&
        object["account"].is_string() && object["password"].is_string()) {
        // Taken by reference, so the wipe below overwrites the parsed object's own string and not
        // a copy of it.
        auto& password = object["password"].get_ref<std::string&>();
        kept = Kept{object["account"].get<std::string>(),
                    SecretBytes(ByteView(reinterpret_cast<const uint8_t*>(password.data()), password.size()))};
        wipeBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(password.data()), password.size()));
    }
    return kept;
}

}  // namespace

KeychainDriveSignIns::KeychainDriveSignIns(std::shared_ptr<Keychain> keychain)
    : keychain_(std::move(keychain)), lock_(std::make_unique<Locked>()) {}
// Defined here because destroying the unique_ptr needs the complete Locked type.
KeychainDriveSignIns::~KeychainDriveSignIns() = default;

std::optional<SecretBytes> KeychainDriveSignIns::keptPassword(const std::string& key, const std::string& account) {
    auto kept = readKept(*keychain_, key);
    if (!kept || kept->account != account || kept->password.empty()) return std::nullopt;
    return std::move(kept->password);
}

bool KeychainDriveSignIns::keep(const SecretBytes& password, const std::string& key, const std::string& account) {
    if (password.empty() || account.empty()) return false;
    std::string text(reinterpret_cast<const char*>(password.data()), password.size());
    nlohmann::json object = {{"account", account}, {"password", text}};
    wipeBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    std::string encoded;
    try {
        encoded = object.dump();
    } catch (const nlohmann::json::exception&) {
        return false;  // not UTF-8
    }
    auto& stored = object["password"].get_ref<std::string&>();
    wipeBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(stored.data()), stored.size()));
    bool written = true;
    {
        std::lock_guard guard(lock_->mutex);
        try {
            keychain_->write(service, key, ByteView(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()));
        } catch (const std::exception&) {
            // Noted instead of returned, so the encoded text is wiped after a failed write too.
            written = false;
        }
    }
    wipeBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(encoded.data()), encoded.size()));
    return written;
}

void KeychainDriveSignIns::forget(const std::string& key) {
    std::lock_guard guard(lock_->mutex);
    try {
        keychain_->remove(service, key);
    } catch (const std::exception&) {
    }
}

void KeychainDriveSignIns::forgetIfPassword(const std::string& key, const SecretBytes& password) {
    std::lock_guard guard(lock_->mutex);
    // Compared and removed under one lock, so a newer password from keep() is not removed by
    // mistake. readKept must not take this mutex: it is not recursive.
    const auto kept = readKept(*keychain_, key);
    if (!kept || !(kept->password == password)) return;
    try {
        keychain_->remove(service, key);
    } catch (const std::exception&) {
    }
}

}  // namespace tarnwick
