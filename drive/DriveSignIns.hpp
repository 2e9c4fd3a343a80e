#pragma once
// The sign-in the drive keeps per iMac: one account and its password, so
// that the iMac's folders mount without asking. Passwords travel only as
// SecretBytes and are never logged or written anywhere but the keychain.

#include <memory>
#include <optional>
#include <string>

#include "platform/SecretBytes.hpp"

namespace tarnwick {

class Keychain;

class DriveSignIns {
public:
    virtual ~DriveSignIns() = default;
    // The kept password when the kept account is exactly `account` and the
    // password is not empty.
    virtual std::optional<SecretBytes> keptPassword(const std::string& key, const std::string& account) = 0;
    // False, writing nothing, for an empty password or account.
    virtual bool keep(const SecretBytes& password, const std::string& key, const std::string& account) = 0;
    virtual void forget(const std::string& key) = 0;
    // Forgets only while the kept password is `password`.
    virtual void forgetIfPassword(const std::string& key, const SecretBytes& password) = 0;
};

class NoDriveSignIns final : public DriveSignIns {
public:
    std::optional<SecretBytes> keptPassword(const std::string&, const std::string&) override { return std::nullopt; }
    bool keep(const SecretBytes&, const std::string&, const std::string&) override { return false; }
    void forget(const std::string&) override {}
    void forgetIfPassword(const std::string&, const SecretBytes&) override {}
};

// One keychain item per iMac: service "app.tarnwick.imac-drive", account the
// iMac key, data the JSON {"account": …, "password": …}.
class KeychainDriveSignIns final : public DriveSignIns {
public:
    static constexpr const char* service = "app.tarnwick.imac-drive";
    explicit KeychainDriveSignIns(std::shared_ptr<Keychain> keychain);
    ~KeychainDriveSignIns() override;

    std::optional<SecretBytes> keptPassword(const std::string& key, const std::string& account) override;
    bool keep(const SecretBytes& password, const std::string& key, const std::string& account) override;
    void forget(const std::string& key) override;
    void forgetIfPassword(const std::string& key, const SecretBytes& password) override;

private:
    struct Locked;
    std::shared_ptr<Keychain> keychain_;
    std::unique_ptr<Locked> lock_;
};

}  // namespace tarnwick
