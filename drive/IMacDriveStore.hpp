#pragma once
// Where the drive settings of each iMac live.

#include <memory>
#include <string>
#include <vector>

#include "drive/IMacDriveSettings.hpp"

namespace tarnwick {

class UserDefaults;

class IMacDriveStore {
public:
    virtual ~IMacDriveStore() = default;
    virtual IMacDriveSettings loadSettings(const std::string& key) = 0;
    virtual void saveSettings(const IMacDriveSettings& settings, const std::string& key) = 0;
    // The iMac keys with stored settings, in ascending order.
    virtual std::vector<std::string> storedKeys() = 0;
};

// The settings store over the app's user defaults: one data value per iMac
// under "app.tarnwick.preferences.imacDrive." and the iMac key.
class DefaultsDriveStore final : public IMacDriveStore {
public:
    static constexpr const char* keyPrefix = "app.tarnwick.preferences.imacDrive.";
    explicit DefaultsDriveStore(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}
    IMacDriveSettings loadSettings(const std::string& key) override;
    void saveSettings(const IMacDriveSettings& settings, const std::string& key) override;
    std::vector<std::string> storedKeys() override;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace tarnwick
